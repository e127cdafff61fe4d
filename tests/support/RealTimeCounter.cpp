/*
 * Adds up, prints and gathers the counts of the three per-thread counters that a RealTimeCounter
 * holds. counts() reads each counter's value since that counter was built, so it can be called any
 * number of times while the counter lives. Waits are stored by the index of LockWaitCounter::Wait,
 * and text() and brief() turn each index back into a kind to name it.
 */
#include "tests/support/RealTimeCounter.h"

#include <numeric>

// The start value std::size_t{0} makes accumulate sum in size_t rather than int.
std::size_t RealTimeCounts::allWaits() const { return std::accumulate(waits.begin(), waits.end(), std::size_t{0}); }

RealTimeCounts& RealTimeCounts::operator+=(const RealTimeCounts& other)
{
  newAllocations += other.newAllocations;
  cAllocations += other.cAllocations;
  for (std::size_t k = 0; k < waits.size(); ++k)
    waits[k] += other.waits[k];
  lockCalls += other.lockCalls;
  threadStarts += other.threadStarts;
  wakes += other.wakes;
  return *this;
}

std::string RealTimeCounts::text() const
{
  std::string out = std::to_string(allocations()) + " allocations";
  // The new and C split is shown only when at least one allocation was counted.
  if (allocations() > 0)
    out += " (" + std::to_string(newAllocations) + " new, " + std::to_string(cAllocations) + " C)";
  out += ", " + std::to_string(lockCalls) + " lock calls, " + std::to_string(allWaits()) + " waits";
  std::string kinds;
  // Kinds with a count of 0 are left out: with waits {1,0,0,0,0,0} the text ends in "1 waits (1 "
  // followed by NameOf(kLock) and ")".
  for (std::size_t k = 0; k < waits.size(); ++k)
    if (waits[k] > 0)
      kinds += (kinds.empty() ? "" : ", ") + std::to_string(waits[k]) + " " +
               LockWaitCounter::NameOf(static_cast<LockWaitCounter::Wait>(k));
  if (!kinds.empty())
    out += " (" + kinds + ")";
  out += ", " + std::to_string(threadStarts) + " thread starts, " + std::to_string(wakes) + " wakes";
  return out;
}

std::string RealTimeCounts::brief() const
{
  std::string out;
  // Adds "n what" and puts ", " only after the first part, so a result with every count at 0 gives
  // "".
  const auto add = [&](std::size_t n, const char* what)
  {
    if (n > 0)
      out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  add(newAllocations, "allocations (new)");
  add(cAllocations, "allocations (C)");
  add(lockCalls, "lock calls");
  for (std::size_t k = 0; k < waits.size(); ++k)
    add(waits[k], LockWaitCounter::NameOf(static_cast<LockWaitCounter::Wait>(k)));
  add(threadStarts, "thread starts");
  add(wakes, "wakes");
  return out;
}

RealTimeCounts RealTimeCounter::counts() const
{
  RealTimeCounts counts;
  counts.newAllocations = mAllocations.allocations();
  counts.cAllocations = mAllocations.cAllocations();
  for (std::size_t k = 0; k < counts.waits.size(); ++k)
    counts.waits[k] = mWaits.waits(static_cast<LockWaitCounter::Wait>(k));
  counts.lockCalls = mWaits.lockCalls();
  counts.threadStarts = mStarts.starts();
  counts.wakes = mWaits.wakes();
  return counts;
}

bool RealTimeCounter::available()
{
  // True only when all three counters count, since a clean() result means nothing when one kind
  // goes uncounted.
  return AllocationCounter::countsCAllocations() && LockWaitCounter::available() && ThreadStartCounter::available();
}
