/*
 * Exercises the timer's two ways of ticking: Step runs the callback at once on the caller's
 * thread, while Start hands ticks to a thread of the timer's own until Stop or destruction. Ticks
 * counted from another thread are atomics, and each wait uses waitFor with a deadline, so a timer
 * that never ticks fails the test instead of hanging it.
 */
#include "platform/Timer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Waits (at most ten seconds, so a stuck timer fails instead of hanging) until `done` holds.
template <typename F> bool waitFor(F done)
{
  // The deadline comes from steady_clock, so changes to the wall clock can neither stretch nor cut
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
} // namespace

// With no thread started, two Steps give exactly two ticks, and both run on the test's own thread.
TEST(Timer, StepsRunTheTickOnTheCallingThread)
{
  std::thread::id tickThread;
  int ticks = 0;
  auto timer = Timer::Create(
      [&](Timer&)
      {
        ++ticks;
        tickThread = std::this_thread::get_id();
      },
      50);
  EXPECT_EQ(timer->GetIntervalMs(), 50);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_TRUE(timer->Step());
  EXPECT_TRUE(timer->Step());
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(timer->GetTickCount(), 2);
  EXPECT_EQ(tickThread, std::this_thread::get_id());
}

TEST(TimerConcurrency, StartedTimerTicksOnItsOwnThreadAndStopsCleanly)
{
  std::atomic<int> ticks{0};
  std::atomic<bool> onOtherThread{true};
  const auto caller = std::this_thread::get_id();
  auto timer = Timer::Create(
      [&](Timer&)
      {
        // Once one tick is seen on the caller's thread the flag stays false, so a single stray
        // tick is enough to fail the check at the end.
        onOtherThread = onOtherThread && std::this_thread::get_id() != caller;
        ++ticks;
      },
      1);
  ASSERT_TRUE(timer->Start());
  EXPECT_FALSE(timer->Start());
  // Step is refused while the started thread owns the ticks, so the callback never runs on two
  // threads at once.
  EXPECT_FALSE(timer->Step()); // one tick thread at a time
  EXPECT_TRUE(waitFor([&] { return ticks.load() >= 5; }));
  timer->Stop();
  const int stopped = ticks.load();
  // The 20 ms pause is twenty intervals of 1 ms, long enough for a tick that Stop failed to block
  // to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ticks.load(), stopped); // no tick after Stop returned
  EXPECT_TRUE(onOtherThread.load());
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_TRUE(timer->Step()); // stepping works again once stopped
}

// Stop has to return well before the 60000 ms interval ends, so the tick thread must be woken
// rather than left to finish its sleep.
TEST(TimerConcurrency, ALongIntervalDoesNotDelayStop)
{
  auto timer = Timer::Create([](Timer&) {}, 60000);
  ASSERT_TRUE(timer->Start());
  const auto start = std::chrono::steady_clock::now();
  timer->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The callback stops its own timer, so exactly one tick is expected; the destructor at the end of
// the scope must then join a thread that has already stopped itself.
TEST(TimerConcurrency, ATickMayStopItsOwnTimerAndTheDestructorJoins)
{
  std::atomic<int> ticks{0};
  {
    auto timer = Timer::Create(
        [&](Timer& t)
        {
          ++ticks;
          t.Stop();
        },
        1);
    ASSERT_TRUE(timer->Start());
    EXPECT_TRUE(waitFor([&] { return ticks.load() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ticks.load(), 1);
}

// Leaving the scope destroys a timer that is still running; after that the tick count must stay
// where it was.
TEST(TimerConcurrency, DestroyingARunningTimerStopsIt)
{
  std::atomic<int> ticks{0};
  {
    auto timer = Timer::Create([&](Timer&) { ++ticks; }, 1);
    timer->Start();
    EXPECT_TRUE(waitFor([&] { return ticks.load() >= 2; }));
  }
  const int after = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ticks.load(), after);
}
