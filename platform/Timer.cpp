#include "platform/Timer.h"

#include <chrono>

namespace
{
// The timer whose thread is the calling thread, if any: lets Stop know it was called from a tick without
// reading mThread, which the owner's thread writes.
thread_local const Timer* tTickingTimer = nullptr;
} // namespace

std::unique_ptr<Timer> Timer::Create(TickFunction tick, int intervalMs)
{
  return std::unique_ptr<Timer>(new Timer(std::move(tick), intervalMs));
}

Timer::Timer(TickFunction tick, int intervalMs) : mTick(std::move(tick)), mIntervalMs(intervalMs > 0 ? intervalMs : 1)
{
}

Timer::~Timer() { Stop(); }

bool Timer::Step()
{
  if (mRunning.load())
    return false;
  ++mTicks;
  if (mTick)
    mTick(*this);
  return true;
}

bool Timer::Start()
{
  if (mRunning.exchange(true))
    return false;
  {
    std::lock_guard lock(mMutex);
    mStopRequested = false;
  }
  mThread = std::thread([this] { run(); });
  return true;
}

void Timer::Stop()
{
  {
    std::lock_guard lock(mMutex);
    mStopRequested = true;
  }
  mWake.notify_all();
  // A tick that stops its own timer cannot wait for itself: the thread ends after the tick and is joined by
  // the next Stop from outside or by the destructor.
  if (tTickingTimer == this)
    return;
  if (!mThread.joinable())
    return;
  mThread.join();
  mRunning.store(false);
}

void Timer::run()
{
  tTickingTimer = this;
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(mIntervalMs);
  auto next = Clock::now() + interval;
  while (true)
  {
    {
      std::unique_lock lock(mMutex);
      if (mWake.wait_until(lock, next, [this] { return mStopRequested; }))
        return;
    }
    ++mTicks;
    if (mTick)
      mTick(*this);
    next += interval;
    const auto now = Clock::now();
    if (next < now) // a tick that overran skips the ticks it missed instead of bunching them up
      next = now + interval;
  }
}
