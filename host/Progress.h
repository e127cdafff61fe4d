#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// The progress line on standard error while a pass runs: the phase, a bar, the elapsed time and the speed
// as a multiple of real time, redrawn in place at most ten times a second:
//
//   Setting up tonal EQ ...   [##########··········]  48%   0:04   52.3x real time
//
// Silent when disabled (not a terminal, or --quiet). Host thread only.
class Progress
{
public:
  // `enabled` false makes every call do nothing.
  explicit Progress(bool enabled, std::FILE* out = stderr) : mEnabled(enabled), mOut(out) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Starts a pass that will process up to `totalSeconds` of audio; the clock starts now.
  void start(const std::string& phase, double totalSeconds);
  // A new phase name within the same pass (the clock and the total go on).
  void setPhase(const std::string& phase) { mPhase = phase; }
  // `doneSeconds` of audio processed so far.
  void update(double doneSeconds);
  // The pass ended early because its work is done: the bar ends full.
  void complete() { mComplete = true; }
  // Ends the line; the next output starts on a fresh line.
  void finish();

  // Seconds since start and the speed (audio seconds per wall-clock second) of the pass.
  double elapsed() const;

private:
  void draw(double doneSeconds);

  bool mEnabled;
  std::FILE* mOut;
  bool mDrawn = false;
  std::string mPhase;
  double mTotal = 0.0;
  double mLastDone = 0.0;
  bool mComplete = false;
  std::chrono::steady_clock::time_point mStart{};
  std::chrono::steady_clock::time_point mLastDraw{};
};

// True when the stream is a terminal.
bool isTerminal(std::FILE* stream);
