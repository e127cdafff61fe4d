// The stress treatment through the built VST3 module, as a validator gives it: blocks at odd rates and sizes
// with parameter changes inside the process data, while the controller's parameters and the component's state
// change from other threads.
#include "public.sdk/source/common/memorystream.h"
#include "tests/vst3/Vst3TestHost.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

using namespace vst3test;

// Runs 30 combinations, with the controller and state threads working throughout: five rates,
// including fractional and extreme ones, times three maximum block sizes, times 32- and 64-bit
// samples.
TEST(Vst3StressConcurrency, BlocksWithAutomationWhileControllerAndStateChange)
{
  LoadedModule module(TARVEL_VST3_MODULE);
  ASSERT_EQ(module.error(), "");
  {
    // The processor and controller are both queried from the component itself, so the test needs a
    // plug-in whose controller lives on the same object; otherwise the ASSERT at the next check
    // stops the test.
    Ptr<IComponent> component = module.createComponent();
    ASSERT_NE(component, nullptr);
    Ptr<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    Ptr<IEditController> controller = query<IEditController>(component.get());
    ASSERT_TRUE(processor && controller);
    HostApplication host;
    ThreadRecordingHandler handler;
    // initialize must come before the handler is set, since the controller side is only ready once
    // the component is initialised.
    ASSERT_EQ(component->initialize(&host), kResultOk);
    controller->setComponentHandler(&handler);

    // Set-up and state are the host's main-thread calls: this lock keeps them apart, as one thread would.
    std::mutex hostThread;
    std::atomic<bool> stop{false};
    std::atomic<int> stateRounds{0}, controllerChanges{0};
    // Writes a random value in [0, 1) to one of parameters 0 to 4 every 200 µs and reads it back.
    // A NaN read back fails the range check too, since both comparisons are false for it.
    std::thread controllerThread(
        [&]
        {
          std::mt19937 random(3);
          std::uniform_real_distribution<double> value(0.0, 1.0);
          while (!stop)
          {
            const ParamID id = random() % 5;
            controller->setParamNormalized(id, value(random));
            if (!(controller->getParamNormalized(id) >= 0.0 && controller->getParamNormalized(id) <= 1.0))
              ADD_FAILURE() << "parameter " << id << " out of range";
            ++controllerChanges;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        });
    // Round-trips the component's own state under the host-thread lock, so it never overlaps
    // setupProcessing or setActive, only process calls.
    std::thread stateThread(
        [&]
        {
          while (!stop)
          {
            {
              std::lock_guard<std::mutex> lock(hostThread);
              Ptr<MemoryStream> stream(new MemoryStream());
              if (component->getState(stream.get()) != kResultOk)
                ADD_FAILURE() << "getState failed";
              // getState leaves the stream at its end; without the rewind setState and
              // setComponentState would read nothing.
              stream->seek(0, IBStream::kIBSeekSet, nullptr);
              if (component->setState(stream.get()) != kResultOk)
                ADD_FAILURE() << "setState refused its own state";
              stream->seek(0, IBStream::kIBSeekSet, nullptr);
              controller->setComponentState(stream.get());
            }
            ++stateRounds;
            // The sleep is outside the lock so the main thread can take it between rounds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        });

    // Fixed seeds keep each thread's sequence of choices the same from run to run; only their
    // interleaving varies.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    int blocks = 0;
    for (const double rate : {8000.0, 44100.5, 48001.0, 96000.0, 384000.0})
      for (const int32 maxBlock : {1, 64, 512})
        for (const int32 sampleSize : {kSample32, kSample64})
        {
          SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << maxBlock);
          {
            std::lock_guard<std::mutex> lock(hostThread);
            ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
            ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
            ASSERT_EQ(component->setActive(true), kResultOk);
            processor->setProcessing(true);
          }
          // Blocks of one frame cost a call each: fewer frames of them.
          const int toPlay = maxBlock == 1 ? 256 : 2048;
          // blocks counts every process call, including empty ones, and played counts frames.
          for (int played = 0; played < toPlay; ++blocks)
          {
            // A varying size up to the set-up's maximum, now and then 0 (a flush with parameter changes only).
            const int frames = static_cast<int>(random() % static_cast<unsigned>(maxBlock + 1));
            ParamChanges changes;
            // The change lands at a random offset inside the block, from 0 to frames − 1, or at 0
            // for an empty block, so no modulo by zero happens.
            changes.add(random() % 5, frames > 0 ? static_cast<int32>(random() % frames) : 0, value(random));
            // About one block in 50 sets bypass to 0 or 1.
            if (random() % 50 == 0)
              changes.add(kBypassId, 0, random() % 2);
            bool finite = true;
            if (sampleSize == kSample64)
            {
              // The fill value, 0.3·sin(played·0.01), stays within ±0.3, so any non-finite output
              // comes from the plug-in.
              Block<double> block(2, frames, 0.3 * std::sin(played * 0.01));
              block.data.inputParameterChanges = &changes;
              ASSERT_EQ(processor->process(block.data), kResultOk);
              for (const auto& ch : block.output)
                for (double v : ch)
                  finite = finite && std::isfinite(v);
            }
            else
            {
              Block<float> block(2, frames, 0.3f * static_cast<float>(std::sin(played * 0.01)));
              block.data.inputParameterChanges = &changes;
              ASSERT_EQ(processor->process(block.data), kResultOk);
              for (const auto& ch : block.output)
                for (float v : ch)
                  finite = finite && std::isfinite(v);
            }
            ASSERT_TRUE(finite) << "block " << blocks;
            // An empty block still advances by one. With maxBlock 1 and toPlay 256 this bounds the
            // loop at 256 blocks, however many zeros are drawn.
            played += std::max(frames, 1);
          }
          // Stops in the reverse order of the start, under the same lock as set-up.
          std::lock_guard<std::mutex> lock(hostThread);
          processor->setProcessing(false);
          component->setActive(false);
        }
    // Both threads test stop on each loop, so they finish their current round and return before
    // the joins.
    stop = true;
    controllerThread.join();
    stateThread.join();
    std::printf("vst3 stress: %d blocks, %d state rounds, %d controller changes, %d host notifications\n", blocks,
                stateRounds.load(), controllerChanges.load(), handler.edits() + handler.restarts());
    // Proves the state thread got the lock at least once between the combinations.
    EXPECT_GT(stateRounds.load(), 0);
    // The handler is a local, so it is detached before terminate and before it goes out of scope.
    controller->setComponentHandler(nullptr);
    component->terminate();
  }
}
