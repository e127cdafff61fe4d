/*
 * start() resets the state of a pass and first ends any line the previous pass left open; update()
 * records the position and redraws at most once per kRedrawInterval; finish() redraws at the last
 * recorded position and ends the line. mDrawn links them: the first update always draws, and
 * finish() writes nothing when nothing was drawn.
 */
#include "host/Progress.h"

#include <algorithm>
#include <unistd.h>

namespace
{
constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
} // namespace

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void Progress::start(const std::string& phase, double totalSeconds)
{
  finish();
  mPhase = phase;
  mTotal = totalSeconds;
  mStart = std::chrono::steady_clock::now();
  // Back at the clock's epoch, so the first redraw after a restart is never held back.
  mLastDraw = {};
  mLastDone = 0.0;
  mComplete = false;
}

double Progress::elapsed() const
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
}

void Progress::update(double doneSeconds)
{
  if (!mEnabled)
    return;
  mLastDone = doneSeconds;
  const auto now = std::chrono::steady_clock::now();
  // The interval counts only once a line is on screen; the first update draws at once.
  if (mDrawn && now - mLastDraw < kRedrawInterval)
    return;
  mLastDraw = now;
  draw(doneSeconds);
}

void Progress::draw(double doneSeconds)
{
  // A completed pass shows full and an unknown total shows empty; 12 s done of 48 s gives 0.25.
  const double fraction = mComplete ? 1.0 : mTotal > 0.0 ? std::clamp(doneSeconds / mTotal, 0.0, 1.0) : 0.0;
  // Rounds to the nearest cell: 0.25 × 24 gives 6 of the 24 filled.
  const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  const double seconds = elapsed();
  const int whole = static_cast<int>(seconds);
  // For example 30 s of audio in 2 s of wall-clock time gives 15.0x.
  const double speed = seconds > 0.0 ? doneSeconds / seconds : 0.0;
  // \r and clear-to-end-of-line redraw the one line in place.
  std::fprintf(mOut, "\r%-30s [%s] %3d%%  %d:%02d  %6.1fx real time\x1b[K", mPhase.c_str(), bar.c_str(),
               static_cast<int>(fraction * 100.0), whole / 60, whole % 60, speed);
  std::fflush(mOut);
  mDrawn = true;
}

void Progress::finish()
{
  if (!mEnabled || !mDrawn)
    return;
  // The line ends showing where the pass ended, not the last redraw before it.
  draw(mLastDone);
  std::fputc('\n', mOut);
  std::fflush(mOut);
  mDrawn = false;
}
