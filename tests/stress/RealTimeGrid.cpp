/*
 * Runs the real-time grid: it first learns one state for each distinct rate, then plays every cell
 * three times, each in a new instance driven by an AudioLoop, while a HostMainThread reads the
 * learning phase and a LatenessProbe samples the machine. Each block's share of its budget feeds
 * the run's median, p99.9 and worst, with the first block after activation kept apart. Each run is
 * printed as it ends.
 */
#include "tests/stress/RealTimeGrid.h"

#include "tests/stress/AudioLoop.h"
#include "tests/stress/HostMainThread.h"
#include "tests/stress/PlayClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>

namespace Stress
{
namespace
{
using Clock = std::chrono::steady_clock;

// The plug-in takes its spectra every 2048 frames: a block that crosses such a mark may hold that work.
constexpr std::int64_t kSpectrumFrames = 2048;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What a block did, as far as the host sees it: the learning phase it last read, the spectrum cadence, and
// anything counted inside the call.
std::string Describe(const AudioLoop::Block& block, LearningPhase phase)
{
  char text[256];
  std::snprintf(text, sizeof text, "%.2f ms, block %lld at %.2f s, %s", block.seconds * 1e3,
                static_cast<long long>(block.index), block.startSeconds, NameOf(phase));
  std::string out = text;
  // Integer division counts whole 2048-frame spans: start 2040 with 32 frames gives 2072/2048 = 1
  // against 0 and is flagged, while start 2048 with 32 frames gives 1 and 1 and is not.
  if ((block.startFrame + block.frames) / kSpectrumFrames != block.startFrame / kSpectrumFrames)
    out += ", at a 2048-frame mark";
  if (const std::string counted = block.counts.brief(); !counted.empty())
    out += ", " + counted;
  return out;
}

// A learned state for each rate: a fresh instance learns from the clip at 512-frame blocks.
std::vector<std::uint8_t> LearnedState(HostKind host, double rate, double speed)
{
  const std::unique_ptr<HostedPlugin> plugin = HostedPlugin::Make(host);
  constexpr int kBlock = 512;
  if (!plugin->Start(rate, kBlock))
    throw std::runtime_error("the plug-in refused " + std::to_string(rate) + " Hz");
  AudioLoop loop(*plugin, rate, kBlock, speed);
  std::vector<std::uint8_t> state;
  {
    HostMainThread main(*plugin, false);
    // Plays until the host main thread reads the idle phase or 120 s of music have gone by,
    // whichever comes first.
    while (main.Phase() != LearningPhase::kIdle && loop.PlayedSeconds() < 120.0)
      loop.Play();
    main.Post([&] { state = plugin->GetState(); });
    // Blocks keep playing until the main thread no longer reports itself busy with the posted
    // read.
    while (main.Busy())
      loop.Play();
  }
  plugin->Stop();
  // The saved state itself is checked, so a loop that reached the 120 s limit without becoming
  // idle fails here rather than handing on a state that is still learning.
  if (PhaseOf(state) != LearningPhase::kIdle)
    throw std::runtime_error("learning did not end within 120 s of music at " + std::to_string(rate) + " Hz");
  return state;
}

GridRun Run(const GridOptions& options, double rate, int blockSize, GridRunKind kind,
            const std::vector<std::uint8_t>& learned)
{
  GridRun run;
  run.rate = rate;
  run.blockSize = blockSize;
  run.kind = kind;
  const std::unique_ptr<HostedPlugin> plugin = HostedPlugin::Make(options.host);
  // A session's plug-in: its state restored and its parameters set before it is activated.
  if (kind != GridRunKind::kLearning && !plugin->SetState(learned))
    throw std::runtime_error("the plug-in refused its own learned state");
  // Only the +loudness run turns constant loudness on, and it does so before Start, so its first
  // block already plays with it.
  if (kind == GridRunKind::kRestoredLoudness)
    plugin->SetParameter(HostedPlugin::kConstantLoudness, 1.0);
  if (!plugin->Start(rate, blockSize))
    throw std::runtime_error("the plug-in refused " + std::to_string(rate) + " Hz, " + std::to_string(blockSize) +
                             " frames");

  AudioLoop loop(*plugin, rate, blockSize, options.speed);
  // Sized for every block of the span plus one: 24 s at 48 kHz in 32-frame blocks reserves 36001.
  const auto expected = static_cast<std::size_t>(options.seconds * rate / blockSize) + 1;
  std::vector<double> shares;
  shares.reserve(expected);
  // The probe spans the whole run, from before the first block until after the plug-in stops.
  LatenessProbe probe;
  const Clock::time_point start = Clock::now();
  // The first block after activation plays before the host's main thread starts reading the state.
  const AudioLoop::Block first = loop.Play();
  // Block 0 goes only into its own field, not into shares, so the median, p99.9 and worst cover
  // the blocks after it.
  run.block0 = first.share();
  run.counts += first.counts;
  {
    HostMainThread main(*plugin, false);
    while (loop.PlayedSeconds() < options.seconds)
    {
      // Checked before each block against the wall time since the first block; a run over the
      // limit keeps what it has measured and is marked as stopped early.
      if (Seconds(Clock::now() - start) > options.wallLimitSeconds)
      {
        run.stoppedEarly = true;
        break;
      }
      // The phase is read before the block plays, so Describe reports it as the host read it just
      // before that block.
      const LearningPhase phase = main.Phase();
      const AudioLoop::Block block = loop.Play();
      run.counts += block.counts;
      shares.push_back(block.share());
      // The comparison is strictly greater, so among equal shares the earliest block is the one
      // described.
      if (block.share() > run.worst)
      {
        run.worst = block.share();
        run.worstBlock = Describe(block, phase);
      }
    }
  }
  plugin->Stop();
  const std::vector<double> lateness = probe.Stop();
  run.blocks = loop.Blocks();
  run.playedSeconds = loop.PlayedSeconds();
  // Sorted once so that Quantile can index it; lateness already comes back sorted from Stop, so
  // its last value is the worst.
  std::sort(shares.begin(), shares.end());
  run.median = Quantile(shares, 0.5);
  run.p999 = Quantile(shares, 0.999);
  run.probeP999 = Quantile(lateness, 0.999);
  run.probeWorst = lateness.empty() ? 0.0 : lateness.back();
  return run;
}

std::string Percent(double share)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
  return text;
}

void PrintRun(std::FILE* out, const GridRun& run)
{
  // The fields line up under the header that RunGrid prints; probe lateness is shown in
  // milliseconds.
  std::fprintf(out, "%6.0f %6d  %-9s %8s %8s %8s %8s  %6.2f / %6.2f ms  worst: %s", run.rate, run.blockSize,
               NameOf(run.kind), Percent(run.block0).c_str(), Percent(run.median).c_str(), Percent(run.p999).c_str(),
               Percent(run.worst).c_str(), run.probeP999 * 1e3, run.probeWorst * 1e3, run.worstBlock.c_str());
  if (const std::string counted = run.counts.brief(); !counted.empty())
    std::fprintf(out, "; counted inside the calls: %s", counted.c_str());
  if (run.stoppedEarly)
    std::fprintf(out, " [stopped at the time limit after %.2f s of music]", run.playedSeconds);
  std::fprintf(out, "\n");
  std::fflush(out);
}
} // namespace

const char* NameOf(GridRunKind kind)
{
  switch (kind)
  {
  case GridRunKind::kLearning:
    return "learning";
  case GridRunKind::kRestored:
    return "restored";
  case GridRunKind::kRestoredLoudness:
    return "+loudness";
  }
  return "?";
}

GridOptions GridOptions::Short()
{
  GridOptions options;
  options.cells = {{44100.0, 64}, {48000.0, 32}};
  options.seconds = 8.0;
  options.wallLimitSeconds = 10.0;
  return options;
}

std::vector<GridCell> GridOptions::Cells(const std::vector<double>& rates, const std::vector<int>& blockSizes,
                                         const std::vector<GridCell>& extra)
{
  // The cells run rate by rate: the default options give 3 rates × 6 sizes = 18 cells, and the
  // one-frame cell makes 19.
  std::vector<GridCell> cells;
  for (const double rate : rates)
    for (const int size : blockSizes)
      cells.push_back({rate, size});
  cells.insert(cells.end(), extra.begin(), extra.end());
  return cells;
}

std::string GridRun::Name() const
{
  return std::to_string(static_cast<int>(rate)) + " Hz / " + std::to_string(blockSize) + ", " + NameOf(kind);
}

std::vector<GridRun> RunGrid(const GridOptions& options, std::FILE* out)
{
  std::map<double, std::vector<std::uint8_t>> learned;
  // One learned state per distinct rate, taken before any timed run; the default 19 cells need
  // three.
  for (const auto& [rate, size] : options.cells)
    if (!learned.count(rate))
    {
      if (out != nullptr)
        std::fprintf(out, "grid: learning a state at %.0f Hz to restore\n", rate), std::fflush(out);
      learned[rate] = LearnedState(options.host, rate, options.speed);
    }

  if (out != nullptr)
  {
    std::fprintf(out,
                 "grid: %s, %.0f s of the demo clip per run at up to %.0fx real time; each block's time inside the "
                 "plug-in's call as a share of its budget (its frames' duration); runs: learning from a fresh "
                 "instance, restored from a learned state, +loudness: restored with \"Constant loudness\" on; "
                 "probe: how late a thread sleeping 1 ms at a time woke (p99.9 / worst)\n",
                 NameOf(options.host), options.seconds, options.speed);
    std::fprintf(out, "%6s %6s  %-9s %8s %8s %8s %8s  %-20s\n", "rate", "block", "run", "block 0", "median", "p99.9",
                 "worst", "probe");
  }
  std::vector<GridRun> runs;
  for (const auto& [rate, size] : options.cells)
    for (const GridRunKind kind : {GridRunKind::kLearning, GridRunKind::kRestored, GridRunKind::kRestoredLoudness})
    {
      runs.push_back(Run(options, rate, size, kind, learned[rate]));
      if (out != nullptr)
        PrintRun(out, runs.back());
    }
  return runs;
}

std::string GridSummary(const std::vector<GridRun>& runs)
{
  if (runs.empty())
    return "no runs";
  // Picks the run with the largest value of the given field; max_element keeps the first of equal
  // values.
  const auto largest = [&](double GridRun::*field)
  {
    return *std::max_element(runs.begin(), runs.end(),
                             [&](const auto& a, const auto& b) { return a.*field < b.*field; });
  };
  const GridRun& block0 = largest(&GridRun::block0);
  const GridRun& p999 = largest(&GridRun::p999);
  const GridRun& worst = largest(&GridRun::worst);
  const GridRun& probe = largest(&GridRun::probeWorst);
  std::ostringstream text;
  text << "block 0 up to " << Percent(block0.block0) << " of the budget (" << block0.Name() << "), p99.9 up to "
       << Percent(p999.p999) << " (" << p999.Name() << "), worst " << Percent(worst.worst) << " (" << worst.Name()
       << ": " << worst.worstBlock << "); the probe woke up to " << probe.probeWorst * 1e3 << " ms late";
  return text.str();
}
} // namespace Stress
