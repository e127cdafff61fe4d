#pragma once

#include "tests/stress/HostedPlugin.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// The host's main thread beside an audio loop, as a DAW runs one. On every tick (20 ms) it ticks the plug-in's
// editor timer, when it opened the editor, and reads the plug-in's state, which tells the learning phase from
// the outside (a host's autosave reads it the same way); between ticks it carries out the calls posted to it,
// such as a state read or a message from the page. The reads reach the plug-in while blocks run, as a host's
// do.
//
//   Stress::HostMainThread main(*plugin, /*openEditor*/ true);
//   main.Post([&] { plugin->SetState(state); });
//   while (main.Busy()) { ... play a block ... }
//
// Construct and destroy it on the thread that owns the plug-in; the plug-in must outlive it.
namespace Stress
{
class HostMainThread
{
public:
  HostMainThread(HostedPlugin& plugin, bool openEditor, std::chrono::milliseconds tick = std::chrono::milliseconds(20));
  // Carries out what was posted, closes the editor and ends the thread.
  ~HostMainThread();
  HostMainThread(const HostMainThread&) = delete;
  HostMainThread& operator=(const HostMainThread&) = delete;

  // The phase the latest state read found, and how many reads there were. A read counted after Busy() turned
  // false began after the posted calls were done.
  LearningPhase Phase() const { return mPhase.load(); }
  std::int64_t Reads() const { return mReads.load(); }

  // Runs `call` on this thread at its next turn. Any thread.
  void Post(std::function<void()> call);
  // A posted call has not finished yet.
  bool Busy() const;

private:
  void Run(bool openEditor, std::chrono::milliseconds tick);

  HostedPlugin& mPlugin;
  std::atomic<LearningPhase> mPhase{LearningPhase::kUnknown};
  std::atomic<std::int64_t> mReads{0};
  mutable std::mutex mMutex;
  std::condition_variable mWake;
  std::function<void()> mPosted; // under mMutex
  bool mRunningPosted = false;   // under mMutex
  bool mStop = false;            // under mMutex
  std::thread mThread;
};
} // namespace Stress
