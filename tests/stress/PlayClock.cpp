/*
 * Paces audio loops against the steady clock and samples the machine's wake-up lateness on a
 * thread of its own. Pace waits for a due time and then advances it by the block's duration; the
 * probe records until Stop joins its thread and sorts the results.
 */
#include "tests/stress/PlayClock.h"

#include <algorithm>
#include <cmath>

namespace Stress
{
namespace
{
constexpr auto kLongestCatchUp = std::chrono::milliseconds(20);
constexpr auto kProbeNap = std::chrono::milliseconds(1);
} // namespace

// At 48 kHz and 12x this is 1/576000 s per frame, so a 32-frame block moves the due time on by
// about 55.6 µs.
Pacer::Pacer(double rate, double speed) : mSecondsPerFrame(1.0 / (rate * speed)), mDue(Clock::now()) {}

void Pacer::Pace(int frames)
{
  const Clock::time_point now = Clock::now();
  if (now < mDue)
    std::this_thread::sleep_until(mDue);
  else if (now - mDue > kLongestCatchUp)
    mDue = now;
  mDue += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames * mSecondsPerFrame));
}

LatenessProbe::LatenessProbe()
    : mThread(
          [this]
          {
            mLateness.reserve(1 << 16);
            while (!mStop.load())
            {
              const auto before = std::chrono::steady_clock::now();
              std::this_thread::sleep_for(kProbeNap);
              mLateness.push_back(
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - before - kProbeNap).count());
            }
          })
{
}

LatenessProbe::~LatenessProbe() { Stop(); }

std::vector<double> LatenessProbe::Stop()
{
  mStop = true;
  if (mThread.joinable())
    mThread.join();
  std::sort(mLateness.begin(), mLateness.end());
  return mLateness;
}

double Quantile(const std::vector<double>& sorted, double q)
{
  if (sorted.empty())
    return 0.0;
  // For 5 values and q 0.5, ceil(2.5) = 3, less 1, gives index 2, the middle one; q 0 gives index
  // 0 and q 1 the last.
  const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size()))) - (q > 0.0 ? 1 : 0);
  return sorted[std::min(i, sorted.size() - 1)];
}
} // namespace Stress
