#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A periodic timer for the editor's idle work. It ticks in one of two ways, never both:
//   - stepped: the thread that runs the editor's event loop calls Step every GetIntervalMs() (a GUI main
//     loop's timeout; tests and the command-line host step it by hand for exact, repeatable ticks);
//   - started: Start runs the ticks on a thread of the timer's own, which is then the editor thread.
// A new timer is neither; Stop ends a started one and waits for a running tick to finish, and the
// destructor stops it. Whoever started it stops it before anything the tick uses goes away; a timer is never
// destroyed from inside its own tick (a tick may Stop it, though).
//
// Threads: Create, Start, Stop and the destructor on the owner's thread; Step on the editor thread.
class Timer
{
public:
  using TickFunction = std::function<void(Timer&)>;

  static std::unique_ptr<Timer> Create(TickFunction tick, int intervalMs);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs one tick on the calling thread. Refused (false) while the timer runs its own thread.
  bool Step();
  // Starts the timer's own thread: the first tick one interval from now, then every interval (a late tick
  // does not make the next one early). Returns false when it was already running.
  bool Start();
  // Stops the thread and waits for it. From inside a tick it only asks the thread to end after that tick.
  void Stop();
  bool IsRunning() const { return mRunning.load(); }
  int GetIntervalMs() const { return mIntervalMs; }
  // Ticks so far, stepped or started.
  long GetTickCount() const { return mTicks.load(); }

private:
  Timer(TickFunction tick, int intervalMs);
  void run();

  TickFunction mTick;
  const int mIntervalMs;
  std::atomic<bool> mRunning{false};
  std::atomic<long> mTicks{0};
  std::mutex mMutex; // guards mStopRequested for the condition variable
  std::condition_variable mWake;
  bool mStopRequested = false;
  std::thread mThread;
};
