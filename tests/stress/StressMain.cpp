// The long form of the stress run and the real-time benchmark:
//
//   tarvel_stress [minutes] [--frames N] [--quiet-threads]
//       repeats the whole grid of rates, host blocks and inputs with new random choices until the time is up,
//       then prints the figures; exits 1 on a fault.
//   tarvel_stress --grid [--short] [--host vst3|driver] [--seconds S] [--speed X] [--cell RATE/FRAMES]...
//       the real-time grid (RealTimeGrid.h): every rate and block size through the built VST3 module (or the
//       host driver), learning, restored and restored with "Constant loudness" on, each block's time as a share
//       of its budget; --short plays two cells briefly and prints one summary line; --cell plays only the cells
//       it names (44100/1, 96000/32: a cell that failed, again, or under a profiler). Timings, not pass marks:
//       run it in the optimised build without sanitizers. --bench is the same as --grid.
#include "tests/stress/RealTimeGrid.h"
#include "tests/stress/StressRun.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The plug-in prints its own diagnostic lines (the learner's progress) on standard output, dozens per run: the
// grid keeps standard output for its table and lets those go to /dev/null.
std::FILE* TakeStandardOutput()
{
  std::fflush(stdout);
  const int table = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  if (table < 0 || null < 0)
    return stdout;
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  return ::fdopen(table, "w");
}

int RunGrid(bool shortForm, const Stress::GridOptions& options)
{
  std::FILE* out = TakeStandardOutput();
  try
  {
    const std::vector<Stress::GridRun> runs = Stress::RunGrid(options, shortForm ? nullptr : out);
    std::fprintf(out, "grid%s: %s\n", shortForm ? " (short)" : "", Stress::GridSummary(runs).c_str());
    std::fflush(out);
    return 0;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "grid: %s\n", e.what());
    return 1;
  }
}
} // namespace

int main(int argc, char** argv)
{
  Stress::Options options = Stress::Options::Short();
  double minutes = 0.0;
  int frames = 8192;
  bool grid = false, shortGrid = false;
  Stress::GridOptions gridOptions;
  double seconds = 0.0, speed = 0.0;
  std::vector<Stress::GridCell> cells;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--frames" && hasValue)
      frames = std::atoi(argv[++i]);
    else if (arg == "--grid" || arg == "--bench")
      grid = true;
    else if (arg == "--short")
      shortGrid = grid = true;
    else if (arg == "--host" && hasValue)
    {
      const std::string host = argv[++i];
      if (host != "vst3" && host != "driver")
      {
        std::fprintf(stderr, "stress: --host takes 'vst3' or 'driver', not '%s'\n", host.c_str());
        return 2;
      }
      gridOptions.host = host == "vst3" ? Stress::HostKind::kVst3Module : Stress::HostKind::kHostDriver;
    }
    else if (arg == "--seconds" && hasValue)
      seconds = std::atof(argv[++i]);
    else if (arg == "--speed" && hasValue)
      speed = std::atof(argv[++i]);
    else if (arg == "--cell" && hasValue)
    {
      const std::string cell = argv[++i];
      const auto slash = cell.find('/');
      const double rate = std::atof(cell.substr(0, slash).c_str());
      const int blockSize = slash == std::string::npos ? 0 : std::atoi(cell.c_str() + slash + 1);
      if (rate <= 0.0 || blockSize <= 0)
      {
        std::fprintf(stderr, "stress: --cell takes RATE/FRAMES (44100/64), not '%s'\n", cell.c_str());
        return 2;
      }
      cells.push_back({rate, blockSize});
    }
    else if (arg == "--quiet-threads")
      options.automation = false;
    else if (!arg.empty() && arg[0] != '-')
      minutes = std::atof(arg.c_str());
    else
    {
      std::fprintf(stderr, "stress: unknown option '%s'\n", arg.c_str());
      return 2;
    }
  }

  if (grid)
  {
    if (shortGrid)
    {
      const Stress::HostKind host = gridOptions.host;
      gridOptions = Stress::GridOptions::Short();
      gridOptions.host = host;
    }
    if (seconds > 0.0)
      gridOptions.seconds = seconds;
    if (speed > 0.0)
      gridOptions.speed = speed;
    if (!cells.empty())
      gridOptions.cells = cells;
    return RunGrid(shortGrid, gridOptions);
  }

  options.framesPerInput = frames;
  options.duration = std::chrono::seconds(static_cast<long long>(minutes * 60.0));
  options.seed = static_cast<std::uint32_t>(std::time(nullptr));
  std::printf("stress: seed %u, %.1f minutes\n", options.seed, minutes);
  std::fflush(stdout);
  const Stress::Figures figures = Stress::Run(options);
  std::printf("stress: %s\n", figures.Summary().c_str());
  for (const std::string& fault : figures.faults)
    std::printf("stress: fault: %s\n", fault.c_str());
  return figures.faults.empty() ? 0 : 1;
}
