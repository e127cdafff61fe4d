// The module loaded, used and unloaded again and again, as a validator's repeated runs and a host's plug-in
// scans do: every round must come to its end. A thread that waits forever when an instance or the module
// goes (a lost wake-up of a semaphore once did that under Wine) shows as a round that does not finish in time.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/Vst3TestHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace vst3test;

namespace
{
constexpr int kRounds = 30;
// Far more than a round takes (well under a second, also under Wine): only a hang runs out of it.
constexpr auto kRoundLimit = std::chrono::seconds(60);

// One instance through its life: made, set up, six seconds of noise at 48 kHz (the harmonic phase and into
// the balance phase's recording), stopped, released. Null when all went well, else what failed.
const char* useInstance(IPluginFactory& factory, HostApplication& host, std::minstd_rand& noise)
{
  void* obj = nullptr;
  if (factory.createInstance(reinterpret_cast<const char*>(kClassIdBytes), IComponent::iid.toTUID(), &obj) != kResultOk)
    return "createInstance";
  Ptr<IComponent> component(static_cast<IComponent*>(obj));
  auto processor = query<IAudioProcessor>(component.get());
  if (!processor || component->initialize(&host) != kResultOk)
    return "initialize";
  ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
  if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk ||
      processor->setProcessing(true) != kResultOk)
    return "start";
  std::uniform_real_distribution<float> level(-0.25f, 0.25f);
  Block<float> block(2, 512);
  for (int i = 0; i < 6 * 48000 / 512; ++i)
  {
    for (auto& channel : block.input)
      for (float& sample : channel)
        sample = level(noise);
    if (processor->process(block.data) != kResultOk)
      return "process";
  }
  processor->setProcessing(false);
  component->setActive(false);
  component->terminate();
  return nullptr;
}

// One round: the module loaded, two instances side by side, the factory released, the module unloaded.
const char* runRound(std::minstd_rand& noise)
{
  ModuleLibrary library(TARVEL_VST3_MODULE);
  const auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(library.symbol("GetPluginFactory"));
  if (!library.loaded() || getFactory == nullptr || !library.enter())
    return "load";
  {
    Ptr<IPluginFactory> factory(getFactory());
    if (!factory)
      return "GetPluginFactory";
    HostApplication host;
    const char* failed[2] = {};
    std::thread second([&] { failed[1] = useInstance(*factory, host, noise); });
    std::minstd_rand ownNoise(7);
    failed[0] = useInstance(*factory, host, ownNoise);
    second.join();
    if (failed[0] || failed[1])
      return failed[0] ? failed[0] : failed[1];
  }
  return library.exit() ? nullptr : "exit";
}
} // namespace

TEST(Vst3ModuleShutdown, LoadProcessUnloadEndsEveryRound)
{
  std::atomic<int> finished{0};
  std::atomic<const char*> failure{nullptr};
  std::thread rounds(
      [&]
      {
        std::minstd_rand noise(1);
        for (int i = 0; i < kRounds && !failure; ++i)
        {
          failure = runRound(noise);
          if (!failure)
            ++finished;
        }
      });

  // A hung round cannot be joined: the program reports it and ends at once.
  int seen = 0;
  auto deadline = std::chrono::steady_clock::now() + kRoundLimit;
  while (finished < kRounds && !failure)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (finished != seen)
    {
      seen = finished;
      deadline = std::chrono::steady_clock::now() + kRoundLimit;
    }
    else if (std::chrono::steady_clock::now() > deadline)
    {
      std::fprintf(stderr, "round %d of %d did not end within %lld s: a thread waits forever\n", seen + 1, kRounds,
                   static_cast<long long>(kRoundLimit.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
  }
  rounds.join();
  EXPECT_EQ(failure.load(), nullptr) << failure.load();
  EXPECT_EQ(finished, kRounds);
}
