#include "plugin/QuilloTarvel.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/RealTimeCounter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::vector<std::vector<double>> Noise(int channels, int frames, unsigned seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-0.3, 0.3);
  std::vector<std::vector<double>> audio(static_cast<std::size_t>(channels),
                                         std::vector<double>(static_cast<std::size_t>(frames)));
  for (auto& channel : audio)
    for (double& v : channel)
      v = uniform(random);
  return audio;
}
} // namespace

// Destroying an instance while its learner's worker measures the bands waits for the worker, then releases
// everything (the thread sanitizer and the address sanitizer see any use after release).
TEST(PluginConcurrency, DestroyingDuringTheLearnersMeasurementJoinsItsWorker)
{
  auto driver = std::make_unique<HostDriver>(&QuilloTarvelProbe::Create);
  driver->SetChannels(2, 2);
  driver->SetupProcessing(44100, 512);
  BalanceLearner& learner = *QuilloTarvelProbe::Of(*driver).mLearner;
  ASSERT_TRUE(learner.loadRecording(Noise(2, 44100 * 8, 7)));
  ASSERT_TRUE(learner.startRun());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (learner.getStage() != LearnStage::Measuring && learner.getStage() != LearnStage::Finished &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(learner.getStage(), LearnStage::Measuring) << "the worker finished before it could be caught measuring";
  driver.reset();
}

// Two instances created at the same moment on two threads are made one after the other, both complete.
TEST(PluginConcurrency, TwoInstancesCreatedAtOnceAreBothComplete)
{
  std::atomic<int> ready{0};
  std::unique_ptr<Plugin> made[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = std::thread(
        [&, t]
        {
          ready.fetch_add(1);
          while (ready.load() < 2)
            std::this_thread::yield();
          made[t].reset(CreatePluginInstance(InstanceInfo{}));
        });
  for (auto& thread : threads)
    thread.join();
  for (auto& plugin : made)
  {
    ASSERT_NE(plugin, nullptr);
    auto& p = static_cast<QuilloTarvelProbe&>(static_cast<QuilloTarvel&>(*plugin));
    EXPECT_EQ(p.NParams(), 6);
    EXPECT_EQ(p.NPresets(), 1);
    EXPECT_TRUE(p.mLearnHarmonics.load());
    for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
    {
      ASSERT_NE(p.mBands[i], nullptr);
      EXPECT_EQ(p.mBands[i]->isEnabled(), i >= 34);
    }
  }
  EXPECT_NE(made[0].get(), made[1].get());
  EXPECT_NE(static_cast<QuilloTarvelProbe&>(static_cast<QuilloTarvel&>(*made[0])).mLearner.get(),
            static_cast<QuilloTarvelProbe&>(static_cast<QuilloTarvel&>(*made[1])).mLearner.get());
}

// Learning restarts and state reads from other threads while the audio thread plays: every change runs
// between two blocks, and the audio keeps coming out finite.
TEST(PluginConcurrency, ChangesFromOtherThreadsRunBetweenBlocks)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000, 256);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  IByteChunk state;
  ASSERT_TRUE(driver.GetState(state));

  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::atomic<bool> finite{true};
  std::thread audio(
      [&]
      {
        const auto noise = Noise(2, 256, 3);
        std::vector<double> ol(256), orr(256);
        const double* in[2] = {noise[0].data(), noise[1].data()};
        double* out[2] = {ol.data(), orr.data()};
        while (!stop.load())
        {
          driver.Process(in, out, 256);
          blocks.fetch_add(1);
          for (double v : ol)
            if (!std::isfinite(v))
              finite.store(false);
        }
      });
  while (blocks.load() < 20)
    std::this_thread::yield();
  for (int round = 0; round < 20; ++round)
  {
    p.RestartLearning();
    const long before = blocks.load();
    while (blocks.load() < before + 3)
      std::this_thread::yield();
    if (round % 4 == 0)
      p.StopLearning();
    if (round % 5 == 0)
    {
      EXPECT_GT(driver.SetState(state), 0);
    }
  }
  stop.store(true);
  audio.join();
  EXPECT_TRUE(finite.load());
}

// A change that meets a running block waits for it on its own thread: the audio thread neither waits for the
// change nor wakes it when its block ends (a mutex's unlock would, with a system call), and a block that meets a
// change passes through. 32-frame blocks against changes that each take a few hundred microseconds.
TEST(PluginConcurrency, AChangeNeverMakesTheAudioThreadWaitOrWake)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetRenderingOffline(false);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000, 32);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  p.StopLearning();

  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  RealTimeCounts counts; // audio thread until joined
  std::thread audio(
      [&]
      {
        const auto noise = Noise(2, 32, 5);
        std::vector<double> ol(32), orr(32);
        const double* in[2] = {noise[0].data(), noise[1].data()};
        double* out[2] = {ol.data(), orr.data()};
        while (!stop.load())
        {
          {
            RealTimeCounter counter;
            driver.Process(in, out, 32);
            counts += counter.counts();
          }
          blocks.fetch_add(1);
        }
      });
  while (blocks.load() < 20)
    std::this_thread::yield();
  int changes = 0;
  for (int round = 0; round < 300; ++round)
    p.RunBetweenBlocks(
        [&]
        {
          ++changes;
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
          while (std::chrono::steady_clock::now() < until)
          {
          }
        });
  stop.store(true);
  audio.join();
  EXPECT_EQ(changes, 300);
  if (RealTimeCounter::available())
  {
    EXPECT_TRUE(counts.clean()) << counts.text() << " over " << blocks.load() << " blocks";
  }
}
