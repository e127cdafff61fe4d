#pragma once

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "tests/vst3/ModuleLibrary.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The host's side of the VST3 interfaces, as small as the tests need: objects live on the test's stack, so
// their reference counts are not kept.
namespace vst3test
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// The plug-in's class identifier as the factory reports it (on Windows in the COM layout of a GUID, elsewhere
// all four words big-endian), and the id of the controller's own bypass.
#if defined(_WIN32)
const uint8_t kClassIdBytes[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                   0x51, 0x75, 0x4C, 0x6F, 0x6A, 0x74, 0x44, 0x78};
#else
const uint8_t kClassIdBytes[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                   0x51, 0x75, 0x4C, 0x6F, 0x6A, 0x74, 0x44, 0x78};
#endif
constexpr ParamID kBypassId = 65536;

// An interface pointer that releases its reference when it goes.
template <typename T> struct Released
{
  void operator()(T* p) const
  {
    if (p)
      p->release();
  }
};
template <typename T> using Ptr = std::unique_ptr<T, Released<T>>;

template <typename I> Ptr<I> query(FUnknown* object)
{
  void* obj = nullptr;
  if (object->queryInterface(I::iid.toTUID(), &obj) != kResultOk)
    return Ptr<I>();
  return Ptr<I>(static_cast<I*>(obj));
}

template <typename Interface> class StackObject : public Interface
{
public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, Interface::iid.toTUID()))
    {
      *obj = static_cast<Interface*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
};

class HostApplication final : public StackObject<IHostApplication>
{
public:
  tresult PLUGIN_API getName(String128 name) override
  {
    const char text[] = "QuilloTarvel tests";
    for (std::size_t i = 0; i < sizeof(text); ++i)
      name[i] = static_cast<TChar>(text[i]);
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(TUID /*cid*/, TUID /*iid*/, void** obj) override
  {
    *obj = nullptr;
    return kResultFalse;
  }
};

#if SMTG_OS_LINUX
// A host that also offers its run loop (Linux::IRunLoop) through its context, as Linux hosts may: a timer the
// plug-in registers runs when the test calls fire, on the test's thread (the host's UI thread here).
class RunLoopHostApplication final : public IHostApplication, public Linux::IRunLoop
{
public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
  {
    if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, IHostApplication::iid.toTUID()))
      *obj = static_cast<IHostApplication*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid.toTUID()))
      *obj = static_cast<Linux::IRunLoop*>(this);
    else
    {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API getName(String128 name) override
  {
    name[0] = 0;
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(TUID /*cid*/, TUID /*iid*/, void** obj) override
  {
    *obj = nullptr;
    return kResultFalse;
  }
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override
  {
    return kNotImplemented;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
  {
    timer = handler;
    interval = milliseconds;
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
  {
    if (handler != timer)
      return kInvalidArgument;
    timer = nullptr;
    return kResultOk;
  }
  void fire()
  {
    if (timer)
      timer->onTimer();
  }
  Linux::ITimerHandler* timer = nullptr;
  Linux::TimerInterval interval = 0;
};
#endif

class ComponentHandler final : public StackObject<IComponentHandler>
{
public:
  tresult PLUGIN_API beginEdit(ParamID id) override
  {
    edits.push_back("begin " + std::to_string(id));
    return kResultOk;
  }
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
  {
    edits.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(ParamID id) override
  {
    edits.push_back("end " + std::to_string(id));
    return kResultOk;
  }
  tresult PLUGIN_API restartComponent(int32 flags) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    restarts.push_back(flags);
    restartThreads.push_back(std::this_thread::get_id());
    return kResultOk;
  }
  std::vector<std::string> edits;
  std::vector<int32> restarts;
  // The thread of each restart request.
  std::vector<std::thread::id> restartThreads;
  std::mutex mutex;
};

class ParamQueue final : public StackObject<IParamValueQueue>
{
public:
  explicit ParamQueue(ParamID id) : mId(id) {}
  ParamID PLUGIN_API getParameterId() override { return mId; }
  int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
  tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
  {
    if (index < 0 || index >= getPointCount())
      return kInvalidArgument;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override
  {
    index = getPointCount();
    points.emplace_back(sampleOffset, value);
    return kResultOk;
  }
  std::vector<std::pair<int32, ParamValue>> points;

private:
  ParamID mId;
};

class ParamChanges final : public StackObject<IParameterChanges>
{
public:
  // Adds a point to the queue of `id` (made on first use).
  void add(ParamID id, int32 offset, ParamValue value)
  {
    for (auto& queue : queues)
      if (queue.getParameterId() == id)
      {
        queue.points.emplace_back(offset, value);
        return;
      }
    queues.emplace_back(id);
    queues.back().points.emplace_back(offset, value);
  }
  int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
  {
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
  {
    index = getParameterCount();
    queues.emplace_back(id);
    return &queues.back();
  }
  std::vector<ParamQueue> queues;
};

// A block of audio in one precision, with its bus buffers and process data.
template <typename T> struct Block
{
  Block(int channels, int frames, T value = T(0.25))
      : input(static_cast<std::size_t>(channels), std::vector<T>(static_cast<std::size_t>(frames), value)),
        output(static_cast<std::size_t>(channels), std::vector<T>(static_cast<std::size_t>(frames), T(7)))
  {
    for (auto& ch : input)
      inPtrs.push_back(ch.data());
    for (auto& ch : output)
      outPtrs.push_back(ch.data());
    inBus.numChannels = channels;
    outBus.numChannels = channels;
    if constexpr (sizeof(T) == 8)
    {
      inBus.channelBuffers64 = reinterpret_cast<Sample64**>(inPtrs.data());
      outBus.channelBuffers64 = reinterpret_cast<Sample64**>(outPtrs.data());
    }
    else
    {
      inBus.channelBuffers32 = reinterpret_cast<Sample32**>(inPtrs.data());
      outBus.channelBuffers32 = reinterpret_cast<Sample32**>(outPtrs.data());
    }
    data.symbolicSampleSize = sizeof(T) == 8 ? kSample64 : kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
  std::vector<std::vector<T>> input, output;
  std::vector<T*> inPtrs, outPtrs;
  AudioBusBuffers inBus, outBus;
  ProcessData data;
};

// A component handler for plug-in calls from several threads, the audio thread among them: it counts every call,
// and the restart requests made inside process() on the audio thread (which a VST3 host expects on its main
// thread), without allocating or locking, so that it adds nothing to what is counted inside process(). The host
// marks its process() calls with enterProcess and leaveProcess.
class ThreadRecordingHandler final : public StackObject<IComponentHandler>
{
public:
  tresult PLUGIN_API beginEdit(ParamID) override { return edit(); }
  tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return edit(); }
  tresult PLUGIN_API endEdit(ParamID) override { return edit(); }
  tresult PLUGIN_API restartComponent(int32) override
  {
    ++mRestarts;
    if (mProcessThread.load() == std::this_thread::get_id())
      ++mRestartsInProcess;
    return kResultOk;
  }

  // Audio thread, around each process() call.
  void enterProcess() { mProcessThread.store(std::this_thread::get_id()); }
  void leaveProcess() { mProcessThread.store(std::thread::id()); }

  int edits() const { return mEdits.load(); }
  int restarts() const { return mRestarts.load(); }
  int restartsInProcess() const { return mRestartsInProcess.load(); }

private:
  tresult edit()
  {
    ++mEdits;
    return kResultOk;
  }
  std::atomic<int> mEdits{0};
  std::atomic<int> mRestarts{0};
  std::atomic<int> mRestartsInProcess{0};
  std::atomic<std::thread::id> mProcessThread{};
};

// The built module as a host loads it: the library, its entry hook and the factory; when it goes, the factory
// is released, the exit hook called and the library unloaded. error() says what failed (empty when it loaded).
class LoadedModule
{
public:
  explicit LoadedModule(const char* path) : mLibrary(path)
  {
    if (!mLibrary.loaded())
    {
      mError = mLibrary.error();
      return;
    }
    const auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(mLibrary.symbol("GetPluginFactory"));
    if (getFactory == nullptr || !mLibrary.hasHooks())
      mError = std::string(path) + " lacks a VST3 entry point";
    else if (!(mEntered = mLibrary.enter()))
      mError = "the module's entry hook failed";
    else if (mFactory.reset(getFactory()); mFactory == nullptr)
      mError = "GetPluginFactory gave no factory";
  }
  ~LoadedModule()
  {
    mFactory.reset();
    if (mEntered)
      mLibrary.exit();
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& error() const { return mError; }
  IPluginFactory* factory() const { return mFactory.get(); }
  // A new instance of the plug-in's class as its component; null when the module or the factory failed.
  Ptr<IComponent> createComponent() const
  {
    void* obj = nullptr;
    if (mFactory == nullptr || mFactory->createInstance(reinterpret_cast<const char*>(kClassIdBytes),
                                                        IComponent::iid.toTUID(), &obj) != kResultOk)
      return Ptr<IComponent>();
    return Ptr<IComponent>(static_cast<IComponent*>(obj));
  }

private:
  ModuleLibrary mLibrary;
  bool mEntered = false;
  Ptr<IPluginFactory> mFactory;
  std::string mError;
};

inline std::string ascii(const TChar* text)
{
  std::string out;
  for (int i = 0; i < 128 && text[i] != 0; ++i)
    out += static_cast<char>(text[i]);
  return out;
}
} // namespace vst3test
