// The long form of the stress run: tarvel_stress [minutes] [--bench] [--frames N] [--quiet-threads]. Repeats the whole
// grid of rates, host blocks and inputs with new random choices until the time is up, then prints the figures; exits 1
// on a fault.
// --bench times every block against its real-time budget and reports the worst share (run it in an
// optimised build without sanitizers for a meaningful figure).
#include "tests/stress/StressRun.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

int main(int argc, char** argv)
{
  Stress::Options options = Stress::Options::Short();
  double minutes = 0.0;
  int frames = 8192;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (arg == "--bench")
      options.timeBlocks = true;
    else if (arg == "--quiet-threads")
      options.automation = false;
    else
      minutes = std::atof(arg.c_str());
  }
  options.framesPerInput = frames;
  options.duration = std::chrono::seconds(static_cast<long long>(minutes * 60.0));
  options.seed = static_cast<std::uint32_t>(std::time(nullptr));
  std::printf("stress: seed %u, %.1f minutes%s\n", options.seed, minutes, options.timeBlocks ? ", timing blocks" : "");
  std::fflush(stdout);
  const Stress::Figures figures = Stress::Run(options);
  std::printf("stress: %s\n", figures.Summary().c_str());
  const auto printWorst = [](const std::map<int, double>& shares, const char* condition)
  {
    for (const auto& [size, share] : shares)
      std::printf("stress: worst block of %s frames%s: %.1f %% of its budget\n",
                  size == Stress::kVaryingBlocks ? "varying" : std::to_string(size).c_str(), condition, share * 100.0);
  };
  printWorst(figures.worstShareBySize, "");
  printWorst(figures.worstShareBySizeConstantLoudness, " with constant loudness on");
  for (const std::string& fault : figures.faults)
    std::printf("stress: fault: %s\n", fault.c_str());
  return figures.faults.empty() ? 0 : 1;
}
