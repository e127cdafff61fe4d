#pragma once

#include "tests/stress/HostedPlugin.h"

#include <cstdio>
#include <string>
#include <vector>

// The real-time benchmark: the plug-in hosted from the outside (the built VST3 module by default) plays the
// music clip at each rate and host block size three times, for the same span of music in every run: learning
// from a fresh instance, restored from a state it learned, and restored with "Constant loudness" on. Each block's time
// inside the plug-in's call is taken as a share of its real-time budget (the duration of its frames); each run reports
// its first block after activation, the median, the 99.9th percentile and the worst of the others with what that block
// did, beside how late a thread sleeping 1 ms at a time woke up over the same span (the machine's own hold-ups).
//
//   const auto runs = Stress::RunGrid(Stress::GridOptions{}, stdout);
//   std::printf("%s\n", Stress::GridSummary(runs).c_str());
//
// Timings, not pass marks: run it in the optimised build without sanitizers, on a quiet machine.
namespace Stress
{
struct GridCell
{
  double rate;
  int blockSize;
};

struct GridOptions
{
  HostKind host = HostKind::kVst3Module;
  // 44.1, 48 and 96 kHz with blocks of 32 to 1024 frames, and blocks of one frame at 44.1 kHz.
  std::vector<GridCell> cells = Cells({44100.0, 48000.0, 96000.0}, {32, 64, 128, 256, 512, 1024}, {{44100.0, 1}});
  // Music per run, in seconds: enough for a learning run to end on the clip (15 to 20 s).
  double seconds = 24.0;
  // At most this many times real time, so that the plug-in's own threads keep up as in a host.
  double speed = 12.0;
  // A run whose blocks take longer than this (wall clock) stops early and says so.
  double wallLimitSeconds = 20.0;

  // Two cells (44.1 kHz / 64 and 48 kHz / 32) and a short span: the test script's form.
  static GridOptions Short();
  // Every rate with every block size, then the extra cells.
  static std::vector<GridCell> Cells(const std::vector<double>& rates, const std::vector<int>& blockSizes,
                                     const std::vector<GridCell>& extra = {});
};

enum class GridRunKind
{
  kLearning,         // a fresh instance, which learns from its first audio
  kRestored,         // an instance restored from a learned state
  kRestoredLoudness, // the same with "Constant loudness" on
};
const char* NameOf(GridRunKind kind);

struct GridRun
{
  double rate = 0.0;
  int blockSize = 0;
  GridRunKind kind = GridRunKind::kLearning;
  std::int64_t blocks = 0;
  double playedSeconds = 0.0;
  bool stoppedEarly = false;
  // Shares of the block's budget.
  double block0 = 0.0;
  double median = 0.0;
  double p999 = 0.0;
  double worst = 0.0;
  std::string worstBlock; // what the worst block did
  // Lateness of the sleeping probe, in seconds.
  double probeP999 = 0.0;
  double probeWorst = 0.0;
  // Counted inside the calls, over the run.
  RealTimeCounts counts;

  std::string Name() const;
};

// Runs the grid, printing a header, a line for each run as it ends and the progress of the preparation to
// `out` (nothing when null). Throws std::runtime_error when the plug-in cannot be hosted.
std::vector<GridRun> RunGrid(const GridOptions& options, std::FILE* out);
// One line: the largest block 0, p99.9 and worst share over the runs, where, and the probe's worst lateness.
std::string GridSummary(const std::vector<GridRun>& runs);
} // namespace Stress
