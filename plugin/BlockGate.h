#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Keeps changes from other threads and the audio block apart without the audio thread ever waiting or
// entering the kernel:
//
//     // audio thread                          // any other thread
//     if (!gate.tryEnter()) { passThrough(); }  gate.hold();     // waits for a running block to end
//     ...                                        change();        // no block starts meanwhile
//     gate.leave();                              gate.release();
//
// The two sides meet on two atomic flags (each raises its own, then looks at the other's; sequentially
// consistent, so at least one of them sees the other): a block that finds a change held skips its work, and a
// change that finds a block running spins until it ends. A mutex would do the same, but the audio thread's
// unlock of a mutex that a change is waiting for wakes the changer with a system call. Changes among
// themselves queue on an ordinary recursive mutex that the audio thread never touches; a change may hold the
// gate again from inside (a user-preset load reads a state chunk).
//
// Threads: tryEnter, leave and Entered: audio thread only (entries may nest: the inner ones always pass).
// hold, release and Held: any other thread, never the audio thread. blockRunning: any thread.
class BlockGate
{
public:
  // Audio thread: whether the block may run; false while a change is held. Real-time safe.
  bool tryEnter()
  {
    if (mEnterDepth > 0)
    {
      ++mEnterDepth;
      return true;
    }
    mBlockRunning.store(true);
    if (mChangeHeld.load())
    {
      mBlockRunning.store(false, std::memory_order_release);
      return false;
    }
    mEnterDepth = 1;
    return true;
  }
  // Audio thread: ends an entry that tryEnter granted. Real-time safe.
  void leave()
  {
    if (--mEnterDepth == 0)
      mBlockRunning.store(false, std::memory_order_release);
  }
  // Whether a block is inside the gate: true on the audio thread inside a block, false at the host's reset.
  bool blockRunning() const { return mBlockRunning.load(std::memory_order_relaxed); }

  // Any thread but the audio thread: waits for a running block to end and keeps the next ones out.
  void hold()
  {
    mChanges.lock();
    if (mHoldDepth++ > 0)
      return;
    mChangeHeld.store(true);
    // A block lasts at most a few milliseconds: yield first, then sleep briefly so that a changer on a busy
    // machine does not take the audio thread's core.
    for (int spins = 0; mBlockRunning.load(); ++spins)
    {
      if (spins < 64)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void release()
  {
    if (--mHoldDepth == 0)
      mChangeHeld.store(false, std::memory_order_release);
    mChanges.unlock();
  }

  // hold() for a scope (any thread but the audio thread).
  class Held
  {
  public:
    explicit Held(BlockGate& gate) : mGate(gate) { mGate.hold(); }
    ~Held() { mGate.release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    BlockGate& mGate;
  };
  // Leaves at the end of its scope an entry that tryEnter granted (audio thread).
  class Entered
  {
  public:
    explicit Entered(BlockGate& gate) : mGate(gate) {}
    ~Entered() { mGate.leave(); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

  private:
    BlockGate& mGate;
  };

private:
  std::atomic<bool> mBlockRunning{false};
  std::atomic<bool> mChangeHeld{false};
  int mEnterDepth = 0;           // audio thread
  int mHoldDepth = 0;            // under mChanges
  std::recursive_mutex mChanges; // changes queue here; never the audio thread
};
