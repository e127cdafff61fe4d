// The command-line host (quillo-tarvel) as a user runs it, on files made with sox in a folder of their own:
//
//   BM_HostRenderAgainstSoxChain  ratio: the program's time on a 120-s stereo 44.1 kHz 16-bit WAV with a learned
//                                 state (--state-in: the render pass, reading and writing the files) / sox with
//                                 a chain of 12 equalisers on the same file into the same format. Three runs of
//                                 each, taken in turns; the best of each counts.
//   BM_HostPeakMemory20MinAgainst2Min  ratio: the program's peak resident memory on a 20-minute stereo file / on a
//                                 2-minute one, each learning and rendering. The long file is the short one ten
//                                 times over, so that the learner records the same audio in both runs (its
//                                 recording grows until the loudness settles, at most 600 s at 44.1 kHz).
//
// Each figure comes from whole program runs, timed and measured as /usr/bin/time would (wait4's resource usage).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct RunUsage
{
  double seconds = 0.0;
  double peakMegabytes = 0.0;
};

// Runs a program with its output streams silenced; throws when it fails.
RunUsage runProgram(const std::vector<std::string>& args)
{
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0)
  {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  RunUsage result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed");
  return result;
}

// A folder of its own, removed afterwards.
struct Folder
{
  explicit Folder(const std::string& name) : path(fs::temp_directory_path() / (name + "-" + std::to_string(getpid())))
  {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::string operator/(const std::string& file) const { return (path / file).string(); }
  fs::path path;
};

// Pink noise with a resonance at 2.5 kHz and a slow swell, so that learning has something to find and the
// loudness takes a while to settle; sox's repeatable mode makes the same file every time.
void makeInput(const std::string& file, int seconds)
{
  runProgram({TARVEL_SOX,  "-R",      "-n",  "-r", "44100", "-c",
              "2",         "-b",      "16",  file, "synth", std::to_string(seconds),
              "pinknoise", "tremolo", "0.2", "40", "vol",   "0.5",
              "equalizer", "2500",    "8q",  "+12"});
}

void BM_HostRenderAgainstSoxChain(benchmark::State& state)
{
  const Folder folder("tarvel-host-bench");
  const std::string in = folder / "in.wav", learned = folder / "learned.state";
  makeInput(in, 120);
  runProgram({TARVEL_HOST_PROGRAM, in, "-o", folder / "learned.wav", "-q", "--state-out", learned});

  std::vector<std::string> sox = {TARVEL_SOX, in, folder / "sox.wav"};
  for (const char* hz : {"60", "120", "250", "500", "1000", "1500", "2000", "3000", "4000", "6000", "8000", "12000"})
    sox.insert(sox.end(), {"equalizer", hz, "1q", "-2"});
  const std::vector<std::string> ours = {TARVEL_HOST_PROGRAM, in,     "-o", folder / "ours.wav", "-q",
                                         "--state-in",        learned};

  double bestSox = 1e9, bestOurs = 1e9;
  for (auto _ : state)
    for (int i = 0; i < 3; ++i)
    {
      bestSox = std::min(bestSox, runProgram(sox).seconds);
      bestOurs = std::min(bestOurs, runProgram(ours).seconds);
    }
  state.counters["sox_s"] = bestSox;
  state.counters["ours_s"] = bestOurs;
  state.counters["ratio"] = bestOurs / bestSox;
}
BENCHMARK(BM_HostRenderAgainstSoxChain)->Iterations(1)->Unit(benchmark::kSecond);

void BM_HostPeakMemory20MinAgainst2Min(benchmark::State& state)
{
  const Folder folder("tarvel-host-memory-bench");
  const std::string shortIn = folder / "2min.wav", longIn = folder / "20min.wav";
  makeInput(shortIn, 120);
  runProgram({TARVEL_SOX, shortIn, longIn, "repeat", "9"});

  double shortPeak = 0.0, longPeak = 0.0;
  for (auto _ : state)
  {
    shortPeak = runProgram({TARVEL_HOST_PROGRAM, shortIn, "-o", folder / "2min-out.wav", "-q"}).peakMegabytes;
    longPeak = runProgram({TARVEL_HOST_PROGRAM, longIn, "-o", folder / "20min-out.wav", "-q"}).peakMegabytes;
  }
  state.counters["rss_2min_MB"] = shortPeak;
  state.counters["rss_20min_MB"] = longPeak;
  state.counters["ratio"] = longPeak / shortPeak;
}
BENCHMARK(BM_HostPeakMemory20MinAgainst2Min)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
