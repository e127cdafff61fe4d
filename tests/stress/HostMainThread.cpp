/*
 * Runs one thread that opens the editor if asked and then loops. A posted call runs first, with
 * the mutex released. Otherwise the thread sleeps until the next tick or a wake-up, ticks the
 * editor, and reads the state's phase. The loop ends only once stop is set and no call is pending,
 * so a call posted before destruction still runs before the editor closes.
 */
#include "tests/stress/HostMainThread.h"

#include <stdexcept>

namespace Stress
{
HostMainThread::HostMainThread(HostedPlugin& plugin, bool openEditor, std::chrono::milliseconds tick)
    : mPlugin(plugin), mThread([this, openEditor, tick] { Run(openEditor, tick); })
{
}

HostMainThread::~HostMainThread()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mWake.notify_all();
  mThread.join();
}

void HostMainThread::Post(std::function<void()> call)
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // There is one slot. Because Run empties the slot before running the call, a new call may be
    // posted while the previous one is still running.
    if (mPosted)
      throw std::logic_error("HostMainThread: one call at a time");
    mPosted = std::move(call);
  }
  mWake.notify_all();
}

bool HostMainThread::Busy() const
{
  std::lock_guard<std::mutex> lock(mMutex);
  return mPosted != nullptr || mRunningPosted;
}

void HostMainThread::Run(bool openEditor, std::chrono::milliseconds tick)
{
  if (openEditor)
    mPlugin.OpenEditor();
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mStop || mPosted)
  {
    if (mPosted)
    {
      const std::function<void()> call = std::move(mPosted);
      mPosted = nullptr;
      // Keeps Busy() true while the call runs with the mutex unlocked.
      mRunningPosted = true;
      lock.unlock();
      call();
      lock.lock();
      mRunningPosted = false;
      continue;
    }
    // A true predicate means a stop or a post arrived, so the loop goes back to handle it. A false
    // predicate means the tick time was reached.
    if (mWake.wait_until(lock, next, [this] { return mStop || mPosted != nullptr; }))
      continue;
    lock.unlock();
    if (openEditor)
      mPlugin.TickEditor();
    mPhase = PhaseOf(mPlugin.GetState());
    ++mReads;
    // Measured from after the read, so ticks are at least `tick` apart and drift by the time each
    // tick's work takes.
    next = std::chrono::steady_clock::now() + tick;
    lock.lock();
  }
  lock.unlock();
  if (openEditor)
    mPlugin.CloseEditor();
}
} // namespace Stress
