#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Keeping time in the real-time runs: a pacer that holds an audio loop to a multiple of real time, and a probe
// that measures the machine's own hold-ups.
namespace Stress
{
// Holds a loop of blocks to at most `speed` times real time, as a host's audio callbacks are held to real time,
// so that the plug-in's own threads (its learner's) keep up as they would in a host. Sleeps before a block
// whose time has not come; a loop that fell behind by more than 20 ms starts again from now instead of
// catching up in a burst.
class Pacer
{
public:
  Pacer(double rate, double speed);
  // Call before each block of `frames`.
  void Pace(int frames);

private:
  using Clock = std::chrono::steady_clock;
  double mSecondsPerFrame;
  Clock::time_point mDue;
};

// A thread that sleeps 1 ms at a time and measures how late it wakes up, from construction to Stop: how long
// the machine held up a thread that asked to run (a loaded or virtual machine does). A block's worst time can
// not be told apart from the plug-in's own cost below this.
class LatenessProbe
{
public:
  LatenessProbe();
  ~LatenessProbe();
  LatenessProbe(const LatenessProbe&) = delete;
  LatenessProbe& operator=(const LatenessProbe&) = delete;

  // Ends the probe; the lateness of each wake-up in seconds, sorted.
  std::vector<double> Stop();

private:
  std::atomic<bool> mStop{false};
  std::vector<double> mLateness; // the probe thread's until Stop
  std::thread mThread;
};

// The value at fraction `q` (0 to 1) of sorted values (0 for none).
double Quantile(const std::vector<double>& sorted, double q);
} // namespace Stress
