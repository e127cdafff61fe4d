/*
 * Provides the two HostedPlugin backends that HostedPlugin::Make chooses between. DriverPlugin
 * wraps the in-process HostDriver with a web view that discards everything. ModulePlugin, built
 * only when TARVEL_VST3_MODULE is defined, loads the built VST3 module and drives its component,
 * processor and controller. Both apply a block's BlockChange just before processing and return
 * RealTimeCounts from a RealTimeCounter that spans the call. PhaseOf decodes the state bytes
 * either backend returns into a LearningPhase, and the NameOf overloads give printable names for
 * host kinds and phases.
 */
#include "tests/stress/HostedPlugin.h"

#include "platform/Base64.h"
#include "platform/HostDriver.h"
#include "platform/webview/WebViewHost.h"
#include "plugin/QuilloTarvel.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#ifdef TARVEL_VST3_MODULE
#include "public.sdk/source/common/memorystream.h"
#include "tests/vst3/Vst3TestHost.h"
#endif

namespace Stress
{
namespace
{
// A web view that shows nothing and keeps nothing: the editor runs as with a real one, and a long run does not
// gather its page calls.
class DiscardingWebViewHost final : public WebViewHost
{
public:
  // Hands back the parent as the editor's handle; no window is made.
  WindowHandle OpenEditor(WindowHandle parent) override { return parent; }
  void CloseEditor() override {}
  void EvaluateJavaScript(std::string_view) override {}
  void LoadHTML(std::string_view) override {}
  void SetWebViewBounds(WindowRect, float) override {}
  bool WaitsForPageReady() const override { return false; }
};

// The in-process host driver around the plug-in made by the instance factory, as the command-line host runs it.
class DriverPlugin final : public HostedPlugin
{
public:
  DriverPlugin() : mDriver(&CreatePluginInstance)
  {
    // The driver renders offline by default, where the block does the analysis itself: a host that keeps
    // real time runs the real-time path.
    mDriver.SetRenderingOffline(false);
    mDriver.SetChannels(2, 2);
    // The web view host is set here, before any OpenEditor call can use it.
    mDriver.GetPlugin().SetWebViewHost(std::make_unique<DiscardingWebViewHost>());
  }

  HostKind Kind() const override { return HostKind::kHostDriver; }

  bool Start(double rate, int maxBlock) override { return mDriver.SetupProcessing(rate, maxBlock); }
  void Stop() override { mDriver.SetActive(false); }

  std::vector<std::uint8_t> GetState() override
  {
    IByteChunk chunk;
    // On failure an empty vector is returned, which PhaseOf reads as kUnknown because it is
    // shorter than the length field.
    if (!mDriver.GetState(chunk))
      return {};
    return {chunk.GetData(), chunk.GetData() + chunk.Size()};
  }
  bool SetState(const std::vector<std::uint8_t>& state) override
  {
    IByteChunk chunk;
    chunk.PutBytes(state.data(), static_cast<int>(state.size()));
    // Only a positive result from the driver counts as success.
    return mDriver.SetState(chunk) > 0;
  }
  void SetParameter(int index, double normalized) override { mDriver.SetParameter(index, normalized); }
  bool Bypassed() const override { return mDriver.GetBypass(); }

  bool HasEditor() const override { return true; }
  void OpenEditor() override
  {
    mDriver.OpenEditor(&mParentWindow);
    // The discarding web view never loads a page, so the load notice is given here right after
    // opening.
    mDriver.GetPlugin().OnWebContentLoaded();
  }
  void TickEditor() override { mDriver.StepTimer(1); }
  void SendPageMessage(int tag, const std::string& data) override
  {
    // For example, tag 3 with data "hi" gives
    // {"msg":"SAMFUI","msgTag":3,"ctrlTag":-1,"data":"aGk="}; the data is always Base64-encoded.
    const std::string message = R"({"msg":"SAMFUI","msgTag":)" + std::to_string(tag) + R"(,"ctrlTag":-1,"data":")" +
                                Base64Encode(data.data(), data.size()) + R"("})";
    mDriver.GetPlugin().DispatchPageMessage(message.c_str());
  }
  void CloseEditor() override { mDriver.CloseEditor(); }

  RealTimeCounts Process(const float* const* inputs, float* const* outputs, int frames, BlockChange change) override
  {
    // Made before the change is applied, so the counts cover the bypass or parameter call as well
    // as the block.
    RealTimeCounter counter;
    // A change that comes with the block reaches the plug-in on the audio thread, just before the block.
    if (change.index == kHostBypass)
      mDriver.SetBypass(change.value > 0.5);
    else if (change.index >= 0)
      mDriver.SetParameter(change.index, change.value, 0);
    mDriver.Process(inputs, outputs, frames);
    return counter.counts();
  }

private:
  HostDriver mDriver;
  int mParentWindow = 0;
};

#ifdef TARVEL_VST3_MODULE
using namespace vst3test;
// Because the host-bypass index equals the module's bypass parameter id, ModulePlugin can send
// bypass as an ordinary parameter change.
static_assert(HostedPlugin::kHostBypass == kBypassId);

// One parameter change with a block: the process data's parameter changes with one queue of one point.
class OneChange final : public StackObject<IParameterChanges>
{
public:
  void set(ParamID id, ParamValue value) { mQueue.set(id, value); }
  int32 PLUGIN_API getParameterCount() override { return 1; }
  // Only index 0 exists, matching the count of one.
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override { return index == 0 ? &mQueue : nullptr; }
  // The host's changes are read-only to the plug-in: adding a queue yields none.
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
  class Queue final : public StackObject<IParamValueQueue>
  {
  public:
    void set(ParamID id, ParamValue value)
    {
      mId = id;
      mValue = value;
    }
    ParamID PLUGIN_API getParameterId() override { return mId; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    // The single point sits at sample offset 0, so the value applies from the block's first
    // sample; any other index is rejected.
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
      if (index != 0)
        return kInvalidArgument;
      sampleOffset = 0;
      value = mValue;
      return kResultOk;
    }
    // Adding a point is refused for the same reason as adding a queue.
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

  private:
    ParamID mId = 0;
    ParamValue mValue = 0.0;
  };
  Queue mQueue;
};

// The built module, loaded and driven as a VST3 host drives it.
class ModulePlugin final : public HostedPlugin
{
public:
  // Throws if the module fails to load, makes no component, lacks either interface, or fails to
  // initialize, so a constructed object always has all three pointers.
  ModulePlugin() : mModule(TARVEL_VST3_MODULE)
  {
    if (!mModule.error().empty())
      throw std::runtime_error("cannot load " + std::string(TARVEL_VST3_MODULE) + ": " + mModule.error());
    mComponent = mModule.createComponent();
    if (mComponent == nullptr)
      throw std::runtime_error("the VST3 module made no instance");
    mProcessor = query<IAudioProcessor>(mComponent.get());
    mController = query<IEditController>(mComponent.get());
    if (mProcessor == nullptr || mController == nullptr || mComponent->initialize(&mHost) != kResultOk)
      throw std::runtime_error("the VST3 instance lacks its processor or controller");
    // Installed before processing starts so that RestartRequests and RestartRequestsInProcess can
    // read what the handler recorded.
    mController->setComponentHandler(&mHandler);
    mInputBus.numChannels = 2;
    mOutputBus.numChannels = 2;
    // One stereo bus in and one out, with 32-bit samples; the buffer pointers are filled in on
    // each Process call.
    mData.symbolicSampleSize = kSample32;
    mData.numInputs = 1;
    mData.numOutputs = 1;
    mData.inputs = &mInputBus;
    mData.outputs = &mOutputBus;
  }
  ~ModulePlugin() override
  {
    // Processing is stopped and the handler detached before terminate, and the controller and
    // processor are released before the component they were queried from.
    Stop();
    mController->setComponentHandler(nullptr);
    mComponent->terminate();
    mController.reset();
    mProcessor.reset();
    mComponent.reset();
  }

  HostKind Kind() const override { return HostKind::kVst3Module; }

  bool Start(double rate, int maxBlock) override
  {
    // The && chain stops at the first failing step, and mActive is true only when setup,
    // activation and processing all succeed.
    ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
    mActive = mProcessor->setupProcessing(setup) == kResultOk && mComponent->setActive(true) == kResultOk &&
              mProcessor->setProcessing(true) == kResultOk;
    return mActive;
  }
  void Stop() override
  {
    // Returns at once when not active, so the destructor can always call it, even after a failed
    // or missing Start.
    if (!mActive)
      return;
    mProcessor->setProcessing(false);
    mComponent->setActive(false);
    mActive = false;
  }

  std::vector<std::uint8_t> GetState() override
  {
    Ptr<MemoryStream> stream(new MemoryStream());
    if (mComponent->getState(stream.get()) != kResultOk)
      return {};
    // The copy covers the stream's full size, starting at its first byte.
    const auto* data = reinterpret_cast<const std::uint8_t*>(stream->getData());
    return {data, data + stream->getSize()};
  }
  bool SetState(const std::vector<std::uint8_t>& state) override
  {
    Ptr<MemoryStream> stream(new MemoryStream());
    int32 written = 0;
    stream->write(const_cast<std::uint8_t*>(state.data()), static_cast<int32>(state.size()), &written);
    // Rewound after writing so the component reads from the start, and rewound again before the
    // controller reads the same bytes.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    // A host hands the controller the same state after the component.
    const bool read = mComponent->setState(stream.get()) == kResultOk;
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    mController->setComponentState(stream.get());
    // Only the component's result is returned; the controller's is ignored.
    return read;
  }
  void SetParameter(int index, double normalized) override
  {
    mController->setParamNormalized(static_cast<ParamID>(index), normalized);
  }
  // Bypass is read from the controller's bypass parameter, with values above 0.5 counting as on.
  bool Bypassed() const override { return mController->getParamNormalized(kBypassId) > 0.5; }

  RealTimeCounts Process(const float* const* inputs, float* const* outputs, int frames, BlockChange change) override
  {
    // The VST3 buffer fields are not const, hence the casts; when processing in place both buses
    // point at the same arrays.
    mInputBus.channelBuffers32 = const_cast<float**>(inputs);
    mOutputBus.channelBuffers32 = const_cast<float**>(outputs);
    mData.numSamples = frames;
    if (change.index >= 0)
      mChange.set(static_cast<ParamID>(change.index), change.value);
    // With no change the pointer is null, so the previous block's change is not sent again.
    mData.inputParameterChanges = change.index >= 0 ? &mChange : nullptr;
    // Bracketing process() lets the handler tell restarts requested during processing from other
    // restarts. Unlike DriverPlugin, the counter here spans only the process call.
    mHandler.enterProcess();
    RealTimeCounts counts;
    {
      RealTimeCounter counter;
      mProcessor->process(mData);
      counts = counter.counts();
    }
    mHandler.leaveProcess();
    return counts;
  }

  int RestartRequests() const override { return mHandler.restarts(); }
  int RestartRequestsInProcess() const override { return mHandler.restartsInProcess(); }

private:
  LoadedModule mModule;
  HostApplication mHost;
  ThreadRecordingHandler mHandler;
  Ptr<IComponent> mComponent;
  Ptr<IAudioProcessor> mProcessor;
  Ptr<IEditController> mController;
  bool mActive = false;
  AudioBusBuffers mInputBus{};
  AudioBusBuffers mOutputBus{};
  ProcessData mData{};
  OneChange mChange;
};
#endif
} // namespace

const char* NameOf(HostKind kind)
{
  switch (kind)
  {
  case HostKind::kVst3Module:
    return "VST3 module";
  case HostKind::kHostDriver:
    return "host driver";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::unique_ptr<HostedPlugin> HostedPlugin::Make(HostKind kind)
{
  // Any kind other than the host driver gives the module, or throws when the build has none.
  if (kind == HostKind::kHostDriver)
    return std::make_unique<DriverPlugin>();
#ifdef TARVEL_VST3_MODULE
  return std::make_unique<ModulePlugin>();
#else
  throw std::runtime_error("this build has no VST3 module");
#endif
}

const char* NameOf(LearningPhase phase)
{
  switch (phase)
  {
  case LearningPhase::kHarmonic:
    return "harmonic phase";
  case LearningPhase::kBalance:
    return "balance phase";
  case LearningPhase::kIdle:
    return "learned";
  case LearningPhase::kUnknown:
    return "phase not read yet";
  }
  return "?";
}

LearningPhase PhaseOf(const std::vector<std::uint8_t>& state)
{
  // A 32-bit length, then the state's JSON text (the VST3 state adds the bypass after it).
  std::int32_t length = 0;
  // With fewer than 4 bytes there is no length field to read.
  if (state.size() < sizeof length)
    return LearningPhase::kUnknown;
  // memcpy reads the length without an unaligned access, in the machine's byte order.
  std::memcpy(&length, state.data(), sizeof length);
  // The length must be positive and fit in the bytes that follow; a 10-byte state allows at most
  // 6. The subtraction cannot wrap because of the size check above.
  if (length <= 0 || static_cast<std::size_t>(length) > state.size() - sizeof length)
    return LearningPhase::kUnknown;
  const auto* text = reinterpret_cast<const char*>(state.data() + sizeof length);
  // Without exceptions, bad JSON gives a value that is not an object, which the next check turns
  // into kUnknown.
  const nlohmann::json root = nlohmann::json::parse(text, text + length, nullptr, /*allow_exceptions*/ false);
  if (!root.is_object() || !root.contains("learningState") || !root["learningState"].is_object())
    return LearningPhase::kUnknown;
  const nlohmann::json& learning = root["learningState"];
  // A missing flag counts as false.
  const bool harmonic = learning.value("mLearnHarmonics", false);
  const bool balance = learning.value("mLearnBalance", false);
  // The harmonic flag wins when both are set; with neither set the phase is kIdle.
  return harmonic ? LearningPhase::kHarmonic : balance ? LearningPhase::kBalance : LearningPhase::kIdle;
}
} // namespace Stress
