// A VST3 host's view of the built module: it loads QuilloTarvel.vst3 as a host does and goes through the
// factory, the interfaces, processing, parameters and state as a host and a validator do.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/Vst3TestHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace vst3test;

namespace
{
using GetFactoryProc = IPluginFactory* (*)();

// The module, loaded once for all tests of this file.
struct Module
{
  ModuleLibrary library{TARVEL_VST3_MODULE};
  GetFactoryProc getFactory = reinterpret_cast<GetFactoryProc>(library.symbol("GetPluginFactory"));

  bool loaded() const { return library.loaded() && getFactory != nullptr && library.hasHooks(); }
};

Module& module()
{
  static Module m;
  return m;
}

// One plug-in instance as a host holds it: the component and the interfaces it offers.
struct Instance
{
  explicit Instance(IPluginFactory* factory)
  {
    void* obj = nullptr;
    result = factory->createInstance(reinterpret_cast<const char*>(kClassIdBytes), IComponent::iid.toTUID(), &obj);
    component.reset(static_cast<IComponent*>(obj));
    if (component)
    {
      processor = query<IAudioProcessor>(component.get());
      controller = query<IEditController>(component.get());
    }
  }
  bool start(double rate, int32 sampleSize, int32 maxBlock = 512)
  {
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
    return processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
           processor->setProcessing(true) == kResultOk;
  }
  void stop()
  {
    processor->setProcessing(false);
    component->setActive(false);
  }
  tresult result = kResultFalse;
  Ptr<IComponent> component;
  Ptr<IAudioProcessor> processor;
  Ptr<IEditController> controller;
};

// A parameter change that a block carries: applied by the first block that starts at `frame` or later.
struct Change
{
  std::int64_t frame;
  ParamID id;
  ParamValue value;
};

// Plays `input` (one vector per channel) through a started instance in host blocks whose lengths cycle through
// `blockLengths`, each block carrying the changes that are due, and returns the output.
template <typename T>
std::vector<std::vector<T>> play(Instance& instance, const std::vector<std::vector<T>>& input,
                                 const std::vector<int>& blockLengths, const std::vector<Change>& changes = {})
{
  const auto channels = static_cast<int>(input.size());
  const auto frames = static_cast<std::int64_t>(input[0].size());
  std::vector<std::vector<T>> output(input.size());
  std::size_t nextChange = 0;
  for (std::int64_t start = 0, b = 0; start < frames; ++b)
  {
    const int length = static_cast<int>(
        std::min<std::int64_t>(blockLengths[static_cast<std::size_t>(b) % blockLengths.size()], frames - start));
    Block<T> block(channels, length);
    for (std::size_t ch = 0; ch < input.size(); ++ch)
      std::copy_n(input[ch].begin() + start, length, block.input[ch].begin());
    ParamChanges carried;
    for (; nextChange < changes.size() && changes[nextChange].frame <= start; ++nextChange)
      carried.add(changes[nextChange].id, 0, changes[nextChange].value);
    block.data.inputParameterChanges = &carried;
    EXPECT_EQ(instance.processor->process(block.data), kResultOk);
    for (std::size_t ch = 0; ch < input.size(); ++ch)
      output[ch].insert(output[ch].end(), block.output[ch].begin(), block.output[ch].end());
    start += length;
  }
  return output;
}

// `channels` channels of uniform noise (each its own), `frames` long.
template <typename T> std::vector<std::vector<T>> noise(int channels, int frames)
{
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(-0.5, 0.5);
  std::vector<std::vector<T>> signal(static_cast<std::size_t>(channels));
  for (auto& channel : signal)
    for (int i = 0; i < frames; ++i)
      channel.push_back(static_cast<T>(uniform(random)));
  return signal;
}

// The first frame at which `output` is not `input` delayed by `latency` frames (silence before the input's
// start), compared bit for bit; -1 when there is none.
template <typename T>
std::int64_t firstFrameNotDelayed(const std::vector<std::vector<T>>& input, const std::vector<std::vector<T>>& output,
                                  int latency)
{
  for (std::size_t i = 0; i < input[0].size(); ++i)
    for (std::size_t ch = 0; ch < input.size(); ++ch)
    {
      const T due = i >= static_cast<std::size_t>(latency) ? input[ch][i - static_cast<std::size_t>(latency)] : T(0);
      if (std::memcmp(&output[ch][i], &due, sizeof(T)) != 0)
        return static_cast<std::int64_t>(i);
    }
  return -1;
}

// The index of the sample of largest magnitude.
std::int64_t peakAt(const std::vector<double>& signal)
{
  return std::max_element(signal.begin(), signal.end(),
                          [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
         signal.begin();
}

// The delay (frames) of a sine of `period` frames in `output` against sin(2 pi n / period) at the input, measured
// over [from, from + length), a whole number of periods.
double sineDelay(const std::vector<float>& output, int period, std::int64_t from, int length)
{
  const double w = 2.0 * std::numbers::pi / period;
  double s = 0.0, c = 0.0;
  for (std::int64_t n = from; n < from + length; ++n)
  {
    s += output[static_cast<std::size_t>(n)] * std::sin(w * static_cast<double>(n));
    c += output[static_cast<std::size_t>(n)] * std::cos(w * static_cast<double>(n));
  }
  // A sin(w (n - d)) = A (sin(wn) cos(wd) - cos(wn) sin(wd)).
  return std::atan2(-c, s) / w;
}

template <typename T> bool finite(const Block<T>& block)
{
  for (const auto& ch : block.output)
    for (T v : ch)
      if (!std::isfinite(static_cast<double>(v)))
        return false;
  return true;
}

class Vst3Module : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(module().loaded()) << module().library.error();
    ASSERT_TRUE(module().library.enter());
    factory.reset(module().getFactory());
    ASSERT_NE(factory, nullptr);
  }
  void TearDown() override
  {
    factory.reset();
    EXPECT_TRUE(module().library.exit());
  }
  Ptr<IPluginFactory> factory;
  HostApplication host;
  ComponentHandler handler;
};
} // namespace

TEST_F(Vst3Module, ExportsOnlyTheEntryPoints)
{
  // Everything inside the module stays hidden, also what its libraries define.
  for (const char* name : {"_Z18CreateVst3InstancePv", "_Z20CreatePluginInstanceRK12InstanceInfo",
                           "_ZN10HostDriver7ProcessEPKPKfPKPfi", "_ZN9Steinberg14FUnknownPrivate9atomicAddERii"})
    EXPECT_EQ(module().library.symbol(name), nullptr) << name;
}

TEST_F(Vst3Module, FactoryDescribesTheMakerAndOneClass)
{
  Ptr<IPluginFactory> second(module().getFactory());
  EXPECT_EQ(second.get(), factory.get()); // the same factory, with a reference of its own

  PFactoryInfo info;
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Quillo");
  EXPECT_EQ(info.flags, 16);
  ASSERT_EQ(factory->countClasses(), 1);

  auto factory2 = query<IPluginFactory2>(factory.get());
  auto factory3 = query<IPluginFactory3>(factory.get());
  ASSERT_TRUE(factory2 && factory3);
  PClassInfo2 classInfo;
  ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), kResultOk);
  EXPECT_EQ(std::memcmp(classInfo.cid, kClassIdBytes, 16), 0);
  EXPECT_EQ(classInfo.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(classInfo.category, "Audio Module Class");
  EXPECT_STREQ(classInfo.name, "QuilloTarvel");
  EXPECT_EQ(classInfo.classFlags, 2u);
  EXPECT_STREQ(classInfo.subCategories, "Fx|Equalizer");
  EXPECT_STREQ(classInfo.vendor, "");
  EXPECT_STREQ(classInfo.version, "1.0.2");
  EXPECT_STREQ(classInfo.sdkVersion, "VST 3.7.12");

  PClassInfoW wide;
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
  EXPECT_EQ(ascii(wide.name), "QuilloTarvel");
  EXPECT_EQ(ascii(wide.version), "1.0.2");
  PClassInfo basic;
  EXPECT_EQ(factory->getClassInfo(1, &basic), kInvalidArgument);
  ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
  EXPECT_EQ(std::memcmp(basic.cid, kClassIdBytes, 16), 0);
}

TEST_F(Vst3Module, AFactoryReleasedCompletelyIsMadeAfreshWithTheClassOnce)
{
  factory.reset();
  factory.reset(module().getFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->countClasses(), 1);
  Instance instance(factory.get());
  EXPECT_EQ(instance.result, kResultOk);
}

TEST_F(Vst3Module, InstanceAnswersEveryInterfaceOfASingleComponentEffect)
{
  Instance instance(factory.get());
  ASSERT_EQ(instance.result, kResultOk);
  ASSERT_TRUE(instance.component && instance.processor && instance.controller);
  auto unknown = query<FUnknown>(instance.component.get());
  auto base = query<IPluginBase>(instance.controller.get());
  ASSERT_TRUE(unknown && base);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(base.get())); // one pointer for both roles
  EXPECT_TRUE(query<IProcessContextRequirements>(instance.processor.get()));
  EXPECT_EQ(query<IProcessContextRequirements>(instance.processor.get())->getProcessContextRequirements(), 0u);
  EXPECT_FALSE(query<IPluginFactory>(instance.component.get()));

  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(kClassIdBytes), IPluginFactory::iid.toTUID(), &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
  TUID otherClass = {};
  EXPECT_NE(factory->createInstance(reinterpret_cast<const char*>(otherClass), IComponent::iid.toTUID(), &obj),
            kResultOk);

  TUID controllerId;
  EXPECT_EQ(instance.component->getControllerClassId(controllerId), kResultFalse);
  EXPECT_EQ(instance.component->initialize(&host), kResultOk);
  EXPECT_EQ(instance.controller->initialize(&host), kResultOk);  // the same object again
  EXPECT_EQ(instance.controller->createView("editor"), nullptr); // no editor view in this module
  EXPECT_EQ(instance.component->terminate(), kResultOk);
  EXPECT_EQ(instance.component->terminate(), kResultOk);
}

TEST_F(Vst3Module, BusesAreMonoOrStereo)
{
  Instance instance(factory.get());
  ASSERT_EQ(instance.component->initialize(&host), kResultOk);
  EXPECT_EQ(instance.component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(instance.component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 0);
  BusInfo bus;
  ASSERT_EQ(instance.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
  EXPECT_EQ(bus.channelCount, 2);
  EXPECT_EQ(bus.busType, kMain);
  EXPECT_EQ(instance.component->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);

  struct Case
  {
    SpeakerArrangement in, out;
    tresult result;
    SpeakerArrangement afterwards;
  };
  const Case cases[] = {
      {SpeakerArr::kMono, SpeakerArr::kMono, kResultTrue, SpeakerArr::kMono},
      {SpeakerArr::kMono, SpeakerArr::kStereo, kResultFalse, SpeakerArr::kMono},
      {SpeakerArr::k51, SpeakerArr::k51, kResultFalse, SpeakerArr::kMono},
      {SpeakerArr::kStereo, SpeakerArr::kStereo, kResultTrue, SpeakerArr::kStereo},
      {SpeakerArr::kEmpty, SpeakerArr::kStereo, kResultFalse, SpeakerArr::kStereo},
  };
  for (const Case& c : cases)
  {
    SpeakerArrangement in = c.in, out = c.out;
    EXPECT_EQ(instance.processor->setBusArrangements(&in, 1, &out, 1), c.result) << c.in << " " << c.out;
    SpeakerArrangement reported = 0;
    ASSERT_EQ(instance.processor->getBusArrangement(kOutput, 0, reported), kResultOk);
    EXPECT_EQ(reported, c.afterwards);
  }
  EXPECT_EQ(instance.processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(instance.processor->canProcessSampleSize(7), kResultFalse);
  instance.component->terminate();
}

TEST_F(Vst3Module, ProcessesFloatAndDoubleBlocksAtAnyRate)
{
  Instance instance(factory.get());
  ASSERT_EQ(instance.component->initialize(&host), kResultOk);
  for (double rate : {44100.0, 48000.0, 96000.0, 1234.5678, 384000.0})
    for (int32 size : {kSample32, kSample64})
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << (size == kSample64 ? 64 : 32) << " bit");
      ASSERT_TRUE(instance.start(rate, size));
      for (int i = 0; i < 3; ++i)
      {
        if (size == kSample64)
        {
          Block<double> block(2, 512);
          ASSERT_EQ(instance.processor->process(block.data), kResultOk);
          EXPECT_TRUE(finite(block));
        }
        else
        {
          Block<float> block(2, 512);
          ASSERT_EQ(instance.processor->process(block.data), kResultOk);
          EXPECT_TRUE(finite(block));
        }
      }
      // Flush calls: no samples, then no buses at all, both with a parameter change.
      ParamChanges changes;
      changes.add(2, 0, 0.75);
      Block<float> empty(2, 0);
      empty.data.inputParameterChanges = &changes;
      EXPECT_EQ(instance.processor->process(empty.data), kResultOk);
      ProcessData bare;
      bare.symbolicSampleSize = size;
      bare.numSamples = 64;
      bare.inputParameterChanges = &changes;
      EXPECT_EQ(instance.processor->process(bare), kResultOk);
      EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(2), 0.75);
      instance.stop();
    }
  // Set-ups a host must not get away with, and blocks longer than the set-up's maximum.
  const ProcessSetup refused[] = {{kRealtime, kSample32, 0, 48000.0},
                                  {kRealtime, kSample32, 512, 0.0},
                                  {kRealtime, kSample32, 512, std::nan("")},
                                  {kRealtime, 7, 512, 48000.0}};
  for (ProcessSetup setup : refused)
    EXPECT_EQ(instance.processor->setupProcessing(setup), kResultFalse);
  ASSERT_TRUE(instance.start(44100.0, kSample32, 64));
  Block<float> longBlock(2, 1000);
  EXPECT_EQ(instance.processor->process(longBlock.data), kResultOk);
  EXPECT_TRUE(finite(longBlock));
  instance.stop();

  // A mono arrangement processes with one channel each way; input and output may share memory.
  SpeakerArrangement mono = SpeakerArr::kMono;
  ASSERT_EQ(instance.processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
  ASSERT_TRUE(instance.start(48000.0, kSample32));
  Block<float> block(1, 256);
  block.outPtrs[0] = block.inPtrs[0];
  EXPECT_EQ(instance.processor->process(block.data), kResultOk);
  instance.stop();
  instance.component->terminate();
}

TEST_F(Vst3Module, ParametersAsTheHostSeesThem)
{
  Instance instance(factory.get());
  ASSERT_EQ(instance.component->initialize(&host), kResultOk);
  IEditController& controller = *instance.controller;
  ASSERT_EQ(controller.getParameterCount(), 7);

  struct Expected
  {
    ParamID id;
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultValue;
    int32 flags;
  };
  const Expected expected[] = {
      {kBypassId, "Bypass", "", 1, 0.0, 0x10009},
      {0, "Corrective EQ", "%", 0, 0.5, 1},
      {1, "Tonal Shaping", "%", 0, 0.5, 1},
      {2, "Brightness", "%", 0, 0.5, 1},
      {3, "VShape", "%", 0, 0.5, 1},
      {4, "Constant loudness", "", 1, 0.0, 1},
      {5, "Bypass", "", 1, 0.0, 1},
  };
  int bypassParams = 0;
  for (int32 i = 0; i < 7; ++i)
  {
    ParameterInfo info;
    ASSERT_EQ(controller.getParameterInfo(i, info), kResultOk);
    const Expected& e = expected[i];
    EXPECT_EQ(info.id, e.id) << i;
    EXPECT_EQ(ascii(info.title), e.title) << i;
    EXPECT_EQ(ascii(info.units), e.units) << i;
    EXPECT_EQ(info.stepCount, e.stepCount) << i;
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, e.defaultValue) << i;
    EXPECT_EQ(info.flags, e.flags) << i;
    EXPECT_EQ(info.unitId, 0) << i;
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(info.id), e.defaultValue) << i;
    bypassParams += (info.flags & ParameterInfo::kIsBypass) != 0;
  }
  EXPECT_EQ(bypassParams, 1);
  ParameterInfo info;
  EXPECT_EQ(controller.getParameterInfo(7, info), kInvalidArgument);

  String128 text;
  ASSERT_EQ(controller.getParamStringByValue(2, 0.75, text), kResultOk);
  EXPECT_EQ(ascii(text), "50");
  ASSERT_EQ(controller.getParamStringByValue(4, 1.0, text), kResultOk);
  EXPECT_EQ(ascii(text), "on");
  ASSERT_EQ(controller.getParamStringByValue(kBypassId, 0.0, text), kResultOk);
  EXPECT_EQ(ascii(text), "off");
  ParamValue value = -1;
  TChar typed[] = {'-', '5', '0', 0};
  ASSERT_EQ(controller.getParamValueByString(3, typed, value), kResultOk);
  EXPECT_DOUBLE_EQ(value, 0.25);
  EXPECT_DOUBLE_EQ(controller.normalizedParamToPlain(0, 0.25), 50.0);
  EXPECT_DOUBLE_EQ(controller.plainParamToNormalized(0, 150.0), 0.75);

  // A scan over every parameter: each value's text reads back as the same plain value.
  for (int32 i = 0; i < 7; ++i)
  {
    ASSERT_EQ(controller.getParameterInfo(i, info), kResultOk);
    for (int step = 0; step <= 10; ++step)
    {
      const double normalized = step / 10.0;
      ASSERT_EQ(controller.getParamStringByValue(info.id, normalized, text), kResultOk);
      ParamValue back = -1;
      ASSERT_EQ(controller.getParamValueByString(info.id, text, back), kResultOk) << ascii(text);
      EXPECT_NEAR(controller.normalizedParamToPlain(info.id, back),
                  controller.normalizedParamToPlain(info.id, normalized), info.stepCount > 0 ? 0.0 : 0.5)
          << info.id << " " << ascii(text);
    }
  }

  EXPECT_EQ(controller.setParamNormalized(1, 0.25), kResultOk);
  EXPECT_DOUBLE_EQ(controller.getParamNormalized(1), 0.25);
  EXPECT_EQ(controller.setParamNormalized(99, 0.25), kInvalidArgument);
  instance.component->terminate();
}

TEST_F(Vst3Module, ParameterChangesArriveWithTheBlockAndBypassFollowsItsParameter)
{
  Instance instance(factory.get());
  ASSERT_EQ(instance.component->initialize(&host), kResultOk);
  ASSERT_TRUE(instance.start(48000.0, kSample32));
  ParamChanges changes;
  changes.add(0, 0, 0.1);
  changes.add(0, 100, 0.9); // every point is read; the last one stands
  changes.add(3, 17, 0.25);
  changes.add(kBypassId, 300, 1.0);
  Block<float> block(2, 512);
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(instance.processor->process(block.data), kResultOk);
  EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(0), 0.9);
  EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(3), 0.25);
  EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);

  // Bypassed, the input passes through unchanged but as late as the processed audio: 5 samples at 48 kHz, the
  // first of them the end of the block before.
  ASSERT_EQ(instance.processor->getLatencySamples(), 5u);
  Block<float> bypassed(2, 512, 0.125f);
  ASSERT_EQ(instance.processor->process(bypassed.data), kResultOk);
  std::vector<float> delayed(512, 0.125f);
  std::fill_n(delayed.begin(), 5, 0.25f);
  EXPECT_EQ(bypassed.output[0], delayed);
  EXPECT_EQ(bypassed.output[1], delayed);
  instance.stop();
  instance.component->terminate();
}

// Bypassed, the module plays its input exactly as late as its processed audio: delayed by the latency it reports
// (5 samples at 44.1 and 48 kHz, none at 96 kHz), bit for bit, whether the host's bypass, the plug-in's own "Bypass"
// or a restored state with "Bypass" on switched it; in host blocks of several lengths, 32 and 64 bits.
TEST_F(Vst3Module, BypassedAudioIsTheInputDelayedByTheReportedLatency)
{
  enum class Way
  {
    kHostBypass,
    kBypassParameter,
    kRestoredState,
  };
  // The state of an instance with "Bypass" on, as a host saved it.
  Ptr<MemoryStream> bypassedState(new MemoryStream());
  {
    Instance maker(factory.get());
    ASSERT_EQ(maker.component->initialize(&host), kResultOk);
    ASSERT_EQ(maker.controller->setParamNormalized(5, 1.0), kResultOk);
    ASSERT_EQ(maker.component->getState(bypassedState.get()), kResultOk);
    maker.component->terminate();
  }
  for (const double rate : {44100.0, 48000.0, 96000.0})
    for (const Way way : {Way::kHostBypass, Way::kBypassParameter, Way::kRestoredState})
      for (const int32 size : {kSample32, kSample64})
      {
        SCOPED_TRACE(testing::Message() << rate << " Hz, "
                                        << (way == Way::kHostBypass        ? "host's bypass"
                                            : way == Way::kBypassParameter ? "\"Bypass\" parameter"
                                                                           : "restored state")
                                        << ", " << (size == kSample64 ? 64 : 32) << " bit");
        Instance instance(factory.get());
        ASSERT_EQ(instance.component->initialize(&host), kResultOk);
        std::vector<Change> changes;
        if (way == Way::kRestoredState)
        {
          bypassedState->seek(0, IBStream::kIBSeekSet, nullptr);
          ASSERT_EQ(instance.component->setState(bypassedState.get()), kResultOk);
          bypassedState->seek(0, IBStream::kIBSeekSet, nullptr);
          ASSERT_EQ(instance.controller->setComponentState(bypassedState.get()), kResultOk);
          ASSERT_DOUBLE_EQ(instance.controller->getParamNormalized(5), 1.0);
        }
        else
          changes.push_back({0, way == Way::kHostBypass ? kBypassId : ParamID(5), 1.0});
        ASSERT_TRUE(instance.start(rate, size));
        const int latency = static_cast<int>(instance.processor->getLatencySamples());
        EXPECT_EQ(latency, rate <= 48000.0 ? 5 : 0);
        const std::vector<int> blockLengths = {512, 100, 1, 3, 333};
        if (size == kSample64)
        {
          const auto input = noise<double>(2, 4000);
          EXPECT_EQ(firstFrameNotDelayed(input, play(instance, input, blockLengths, changes), latency), -1);
        }
        else
        {
          const auto input = noise<float>(2, 4000);
          EXPECT_EQ(firstFrameNotDelayed(input, play(instance, input, blockLengths, changes), latency), -1);
        }
        EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);
        instance.stop();
        instance.component->terminate();
      }
}

// With nothing learned to hear (both learned amounts at 0), the processed path is the oversampler's filters and
// flat bands: an impulse comes out within a sample of where the bypassed one does, at the reported latency.
TEST_F(Vst3Module, ProcessedImpulsePeaksWithinASampleOfTheBypassedOne)
{
  for (const double rate : {44100.0, 48000.0, 96000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    Instance instance(factory.get());
    ASSERT_EQ(instance.component->initialize(&host), kResultOk);
    ASSERT_TRUE(instance.start(rate, kSample64));
    const auto latency = static_cast<std::int64_t>(instance.processor->getLatencySamples());
    std::vector<std::vector<double>> impulse(2, std::vector<double>(4096, 0.0));
    impulse[0][1000] = impulse[1][1000] = 0.5;
    const auto processed = play(instance, impulse, {512}, {{0, 0, 0.0}, {0, 1, 0.0}});
    const auto bypassed = play(instance, impulse, {512}, {{0, kBypassId, 1.0}});
    EXPECT_EQ(peakAt(bypassed[0]), 1000 + latency);
    EXPECT_LE(std::abs(peakAt(processed[0]) - peakAt(bypassed[0])), 1) << "processed peak at " << peakAt(processed[0]);
    EXPECT_LE(std::abs(peakAt(processed[1]) - peakAt(bypassed[1])), 1) << "processed peak at " << peakAt(processed[1]);
    instance.stop();
    instance.component->terminate();
  }
}

// Bypass switched on and off during playback, by the host's bypass or by the plug-in's "Bypass", moves nothing in
// time: a tone keeps its delay, the reported latency, on both sides of each switch. Switching into bypass, the dry
// audio goes on where the processed audio left off. Switching back, the chain's filters still hold the audio from
// before the bypass (which is why the bypass here lasts no whole number of the tone's periods) and never heard the
// latency's worth of frames before the switch: a click that rings out within about 140 frames, after which the tone
// is measured.
TEST_F(Vst3Module, BypassSwitchedDuringPlaybackMovesNothingInTime)
{
  constexpr int kPeriod = 48;   // a tone of rate / 48: 918.75 Hz at 44.1 kHz, 2 kHz at 96 kHz
  constexpr int kWindow = 2016; // 42 periods
  constexpr std::int64_t kOn = 512 * 12, kOff = 512 * 23, kSettle = 256;
  for (const double rate : {44100.0, 48000.0, 96000.0})
    for (const ParamID bypassId : {kBypassId, ParamID(5)})
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, bypass through parameter " << bypassId);
      Instance instance(factory.get());
      ASSERT_EQ(instance.component->initialize(&host), kResultOk);
      ASSERT_TRUE(instance.start(rate, kSample32));
      const double latency = instance.processor->getLatencySamples();
      std::vector<std::vector<float>> tone(2, std::vector<float>(512 * 36));
      for (std::size_t n = 0; n < tone[0].size(); ++n)
        tone[0][n] = tone[1][n] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * static_cast<double>(n) / kPeriod));
      const auto output =
          play(instance, tone, {512}, {{0, 0, 0.0}, {0, 1, 0.0}, {kOn, bypassId, 1.0}, {kOff, bypassId, 0.0}});
      const double processedBefore = sineDelay(output[0], kPeriod, kOn - kWindow, kWindow);
      const double bypassedAfter = sineDelay(output[0], kPeriod, kOn, kWindow);
      const double bypassedBefore = sineDelay(output[0], kPeriod, kOff - kWindow, kWindow);
      const double processedAfter = sineDelay(output[0], kPeriod, kOff + kSettle, kWindow);
      EXPECT_NEAR(bypassedAfter, processedBefore, 0.1) << "switching bypass on";
      EXPECT_NEAR(processedAfter, bypassedBefore, 0.1) << "switching bypass off";
      for (const double delay : {processedBefore, bypassedAfter, bypassedBefore, processedAfter})
        EXPECT_NEAR(delay, latency, 0.1);
      // The dry audio is exact from the switch on.
      for (std::int64_t n = kOn; n < kOff; ++n)
        ASSERT_EQ(output[0][static_cast<std::size_t>(n)],
                  tone[0][static_cast<std::size_t>(n) - static_cast<std::size_t>(latency)])
            << n;
      instance.stop();
      instance.component->terminate();
    }
}

// The latency follows the rate the host sets up, and the host hears of each change from the set-up and
// activation calls on its own thread, before any block: never from process on the audio thread.
TEST_F(Vst3Module, LatencyChangesAreAnnouncedWithARestartOnTheHostsThread)
{
  Instance instance(factory.get());
  ASSERT_EQ(instance.component->initialize(&host), kResultOk);
  ASSERT_EQ(instance.controller->setComponentHandler(&handler), kResultOk);

  // At 48 kHz and below the chain runs at twice the rate and reports 5 samples; above, none.
  const struct
  {
    double rate;
    uint32 latency;
  } steps[] = {{44100.0, 5}, {96000.0, 0}, {48000.0, 5}};
  std::size_t restarts = 0;
  for (const auto& step : steps)
  {
    ASSERT_TRUE(instance.start(step.rate, kSample32));
    EXPECT_EQ(instance.processor->getLatencySamples(), step.latency) << step.rate;
    ASSERT_GT(handler.restarts.size(), restarts) << step.rate;
    for (; restarts < handler.restarts.size(); ++restarts)
    {
      EXPECT_EQ(handler.restarts[restarts], kLatencyChanged);
      EXPECT_EQ(handler.restartThreads[restarts], std::this_thread::get_id());
    }
    std::thread audio(
        [&]
        {
          Block<float> block(2, 512);
          for (int b = 0; b < 8; ++b)
            EXPECT_EQ(instance.processor->process(block.data), kResultOk);
        });
    audio.join();
    instance.controller->getParameterCount();
    EXPECT_EQ(handler.restarts.size(), restarts) << "a block announced a change";
    instance.stop();
  }
  instance.component->terminate();
}

TEST_F(Vst3Module, StateRoundTripsWithTheBypassBehindTheChunk)
{
  Instance first(factory.get());
  ASSERT_EQ(first.component->initialize(&host), kResultOk);
  ASSERT_TRUE(first.start(44100.0, kSample64));
  ParamChanges changes;
  changes.add(2, 0, 0.8);
  changes.add(4, 0, 1.0);
  changes.add(kBypassId, 0, 1.0);
  Block<double> block(2, 256);
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(first.processor->process(block.data), kResultOk);
  first.stop();

  Ptr<MemoryStream> stream(new MemoryStream());
  ASSERT_EQ(first.component->getState(stream.get()), kResultOk);
  // The plug-in's chunk, then the bypass state as an int32: with the host's bypass off the state differs only
  // in that last int32.
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream->getData());
  const auto size = static_cast<std::size_t>(stream->getSize());
  ASSERT_GT(size, 4u);
  int32 bypass = 0;
  std::memcpy(&bypass, bytes + size - 4, 4);
  EXPECT_EQ(bypass, 1);
  ASSERT_EQ(first.controller->setParamNormalized(kBypassId, 0.0), kResultOk);
  Ptr<MemoryStream> unbypassed(new MemoryStream());
  ASSERT_EQ(first.component->getState(unbypassed.get()), kResultOk);
  ASSERT_EQ(static_cast<std::size_t>(unbypassed->getSize()), size);
  EXPECT_EQ(std::memcmp(unbypassed->getData(), bytes, size - 4), 0);
  std::memcpy(&bypass, unbypassed->getData() + size - 4, 4);
  EXPECT_EQ(bypass, 0);
  ASSERT_EQ(first.controller->setParamNormalized(kBypassId, 1.0), kResultOk);

  Instance second(factory.get());
  ASSERT_EQ(second.component->initialize(&host), kResultOk);
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(second.component->setState(stream.get()), kResultOk);
  stream->seek(0, IBStream::kIBSeekSet, nullptr);
  ASSERT_EQ(second.controller->setComponentState(stream.get()), kResultOk);
  for (ParamID id : {ParamID(0), ParamID(2), ParamID(4), ParamID(5), kBypassId})
    EXPECT_DOUBLE_EQ(second.controller->getParamNormalized(id), first.controller->getParamNormalized(id)) << id;
  EXPECT_DOUBLE_EQ(second.controller->getParamNormalized(kBypassId), 1.0);

  // Empty and cut streams restore nothing and break nothing.
  Ptr<MemoryStream> empty(new MemoryStream());
  EXPECT_EQ(second.component->setState(empty.get()), kResultOk);
  EXPECT_DOUBLE_EQ(second.controller->getParamNormalized(kBypassId), 1.0);
  EXPECT_EQ(second.component->setState(nullptr), kInvalidArgument);
  // A cut stream goes to the plug-in's reader like any other (which falls back on what it can read); the
  // bypass int32 behind it is missing and so not applied.
  Ptr<MemoryStream> cut(new MemoryStream(const_cast<uint8_t*>(bytes), 3));
  EXPECT_NE(second.component->setState(cut.get()), kInvalidArgument);
  first.component->terminate();
  second.component->terminate();
}

TEST_F(Vst3Module, ManyInstancesLiveSideBySide)
{
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 6; ++i)
  {
    instances.push_back(std::make_unique<Instance>(factory.get()));
    ASSERT_EQ(instances.back()->result, kResultOk);
    ASSERT_EQ(instances.back()->component->initialize(&host), kResultOk);
    ASSERT_TRUE(instances.back()->start(i % 2 ? 48000.0 : 96000.0, kSample32));
  }
  for (int round = 0; round < 2; ++round)
    for (auto& instance : instances)
    {
      Block<float> block(2, 512);
      ASSERT_EQ(instance->processor->process(block.data), kResultOk);
      EXPECT_TRUE(finite(block));
    }
  for (auto& instance : instances)
  {
    instance->stop();
    instance->component->terminate();
  }
}

TEST_F(Vst3Module, ConcurrencyFactoryAndInstancesFromSeveralThreads)
{
  // Hosts scan and create from several threads at once: each gets a working factory with the one class.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [&]
        {
          Ptr<IPluginFactory> own(module().getFactory());
          if (!own || own->countClasses() != 1)
            return;
          Instance instance(own.get());
          if (instance.result == kResultOk && instance.start(48000.0, kSample32))
          {
            Block<float> block(2, 256);
            if (instance.processor->process(block.data) == kResultOk && finite(block))
              good.fetch_add(1);
            instance.stop();
          }
        });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(good.load(), 4);
}
