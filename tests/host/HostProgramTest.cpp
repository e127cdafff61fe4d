// The command-line host end to end: every case runs the built program (quillo-tarvel) on files made here
// and checks its exit code, its messages and the files it leaves.
#include "host/AudioFile.h"
#include "host/AverageLevels.h"
#include "tests/support/ShellText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct RunResult
{
  int code = -1;
  std::string out, err;
};

// Where the program's standard output goes: a file the test reads, a pipe whose reading end is closed before the
// program starts (so that every write to it fails at once, as after `| true`), or the full device.
enum class StandardOutput
{
  kFile,
  kClosedPipe,
  kFullDevice,
};

// How a run is made: the program's own log (--log, kept out of the files a case leaves) or the run's default
// one; a file size limit for the program (ulimit -f, in the shell's blocks); a signal sent once the output's
// temporary file holds `signalAfterBytes`; where standard output goes.
struct RunSetting
{
  bool ownLog = true;
  std::string fileSizeLimit;
  int signal = 0;
  std::uintmax_t signalAfterBytes = 0;
  StandardOutput standardOutput = StandardOutput::kFile;
};

RunSetting withDefaultLog()
{
  RunSetting setting;
  setting.ownLog = false;
  return setting;
}

RunSetting withFileSizeLimit(const std::string& blocks)
{
  RunSetting setting;
  setting.fileSizeLimit = blocks;
  return setting;
}

// The signal comes once 200 kB of output are written.
RunSetting withSignal(int signal)
{
  RunSetting setting;
  setting.signal = signal;
  setting.signalAfterBytes = 200000;
  return setting;
}

// Standard output that cannot take the summary. The run's default log is one of its results then, so that a case
// sees it is not kept either.
RunSetting withStandardOutput(StandardOutput where)
{
  RunSetting setting;
  setting.ownLog = false;
  setting.standardOutput = where;
  return setting;
}

// A folder of its own for each test, removed afterwards. The program runs with it as its working folder.
class HostProgram : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)))
        c = '-';
    mDir = fs::temp_directory_path() / ("tarvel-host-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(mDir);
    fs::create_directories(mDir);
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string path(const std::string& name) const { return (mDir / name).string(); }

  RunResult run(const std::vector<std::string>& args, const RunSetting& setting = {}) const
  {
    std::string command = "cd " + ShellQuote(mDir.string()) + " && ";
    if (!setting.fileSizeLimit.empty())
      command += "ulimit -f " + setting.fileSizeLimit + " && ";
    // exec: the signal goes to the program itself, not to the shell.
    command += "exec " + ShellQuote(TARVEL_HOST_PROGRAM);
    if (setting.ownLog)
      command += " --log " + ShellQuote(path("plugin.log"));
    for (const std::string& a : args)
      command += " " + ShellQuote(a);
    if (setting.standardOutput == StandardOutput::kFile)
      command += " >" + ShellQuote(path("stdout.txt"));
    else if (setting.standardOutput == StandardOutput::kFullDevice)
      command += " >/dev/full";
    command += " 2>" + ShellQuote(path("stderr.txt"));

    // Only the writing end is left, and only the program holds it.
    int closedPipe = -1;
    if (setting.standardOutput == StandardOutput::kClosedPipe)
    {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0)
      {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return {};
      }
      close(ends[0]);
      closedPipe = ends[1];
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
      if (closedPipe >= 0)
        dup2(closedPipe, STDOUT_FILENO);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (closedPipe >= 0)
      close(closedPipe);
    if (setting.signal != 0)
      signalOnceWriting(pid, setting);
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (setting.standardOutput == StandardOutput::kFile)
      result.out = ReadWholeFile(path("stdout.txt"));
    result.err = ReadWholeFile(path("stderr.txt"));
    return result;
  }

  // Sends the signal once a hidden temporary output file (".NAME.XXXXXX") has grown past the setting's size:
  // the render pass is writing then.
  void signalOnceWriting(pid_t pid, const RunSetting& setting) const
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0)
    {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(mDir, ec))
        if (entry.path().filename().string().starts_with(".out.") && entry.file_size(ec) >= setting.signalAfterBytes &&
            !ec)
        {
          kill(pid, setting.signal);
          return;
        }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ADD_FAILURE() << "the run ended before it wrote " << setting.signalAfterBytes << " bytes";
  }

  // Files the run left in the test folder, apart from the fixtures, the captured streams and the log.
  std::vector<std::string> leftovers(const std::vector<std::string>& fixtures) const
  {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(mDir))
    {
      const std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt" && name != "plugin.log" &&
          std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end())
        found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path mDir;
};

void writeFixture(const std::string& file, const AudioData& audio, int format) { writeAudioFile(file, audio, format); }

// Pink-ish noise (white noise through a one-pole low-pass) with a strong narrow resonance: a peaking
// filter of +12 dB and Q 8 at `resonanceHz`.
AudioData resonantNoise(int rate, int channels, double seconds, double resonanceHz)
{
  AudioData audio;
  audio.sampleRate = rate;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  audio.channels.assign(static_cast<std::size_t>(channels), std::vector<double>(frames));
  // RBJ peaking coefficients.
  const double a = std::pow(10.0, 12.0 / 40.0);
  const double w = 2.0 * std::numbers::pi * resonanceHz / rate;
  const double alpha = std::sin(w) / (2.0 * 8.0);
  const double b0 = 1 + alpha * a, b1 = -2 * std::cos(w), b2 = 1 - alpha * a;
  const double a0 = 1 + alpha / a, a1 = -2 * std::cos(w), a2 = 1 - alpha / a;
  std::mt19937 random(1234);
  std::normal_distribution<double> noise(0.0, 0.1);
  double low = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t i = 0; i < frames; ++i)
  {
    low = 0.9 * low + 0.1 * noise(random) * 3.0;
    const double x = low + 0.3 * noise(random);
    const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    for (auto& ch : audio.channels)
      ch[i] = y;
  }
  return audio;
}

nlohmann::json readJson(const std::string& file) { return nlohmann::json::parse(ReadWholeFile(file)); }

// The first frame at which two files differ in any bit of any sample (-1: none; the length for files of
// different shapes).
std::int64_t firstDifference(const AudioData& a, const AudioData& b)
{
  if (a.numChannels() != b.numChannels() || a.numFrames() != b.numFrames())
    return std::min(a.numFrames(), b.numFrames());
  for (std::int64_t i = 0; i < a.numFrames(); ++i)
    for (int ch = 0; ch < a.numChannels(); ++ch)
    {
      const double x = a.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
      const double y = b.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
      if (std::memcmp(&x, &y, sizeof x) != 0)
        return i;
    }
  return -1;
}

// The lag (within +-maxLag) at which `b` best matches `a`.
int bestLag(const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
  int best = 0;
  double bestSum = -std::numeric_limits<double>::infinity();
  for (int lag = -maxLag; lag <= maxLag; ++lag)
  {
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t>(maxLag); i + static_cast<std::size_t>(maxLag) < a.size(); ++i)
      sum += a[i] * b[static_cast<std::size_t>(static_cast<long>(i) + lag)];
    if (sum > bestSum)
    {
      bestSum = sum;
      best = lag;
    }
  }
  return best;
}

// A file's frame count and format word as libsndfile reads them (frames -1: it does not open).
SF_INFO fileInfo(const std::string& file)
{
  SF_INFO info{};
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
  if (!handle)
    info.frames = -1;
  else
    sf_close(handle);
  return info;
}

// Two sines, a stand-in for music where only the length matters.
AudioData chord(int rate, int channels, double seconds)
{
  AudioData audio;
  audio.sampleRate = rate;
  audio.channels.assign(static_cast<std::size_t>(channels),
                        std::vector<double>(static_cast<std::size_t>(std::lround(seconds * rate))));
  for (std::size_t i = 0; i < audio.channels[0].size(); ++i)
    for (auto& ch : audio.channels)
      ch[i] = 0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / rate) +
              0.2 * std::sin(2.0 * std::numbers::pi * 330.0 * static_cast<double>(i) / rate);
  return audio;
}
} // namespace

TEST_F(HostProgram, HelpListsEveryOption)
{
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* option : {"INPUT", "--output", "--block", "--learn-passes", "--corrective", "--tonal",
                             "--brightness", "--vshape", "--constant-loudness", "--bypass", "--state-in", "--state-out",
                             "--preset-in", "--preset-out", "--report", "--plot", "--quiet", "--log", "--editor"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(HostProgram, AResonanceGetsACutNearItAndALowerLevelThere)
{
  const AudioData input = resonantNoise(44100, 2, 12.0, 2500.0);
  writeFixture(path("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const RunResult r =
      run({path("in.wav"), "-o", path("out.wav"), "--report", path("report.json"), "--plot", path("plot.svg")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Learning finished"), std::string::npos) << r.out;

  const nlohmann::json report = readJson(path("report.json"));
  EXPECT_TRUE(report["learning"]["finished"].get<bool>());
  bool cutNear = false;
  for (const auto& band : report["bands"])
    if (band["role"] == "cut" && std::abs(band["hz"].get<int>() - 2500) <= 100 && band["gainDb"].get<double>() < -1.0)
      cutNear = true;
  EXPECT_TRUE(cutNear) << report["bands"].dump();

  const AudioData output = readAudioFile(path("out.wav"));
  ASSERT_EQ(output.numFrames(), input.numFrames());
  const AverageLevels in(input), out(output);
  EXPECT_LT(out.levelDb(2500.0), in.levelDb(2500.0) - 3.0);
  const std::string svg = ReadWholeFile(path("plot.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST_F(HostProgram, StateOutThenStateInRendersTheSameSamplesWithoutLearning)
{
  writeFixture(path("in.wav"), resonantNoise(48000, 2, 10.0, 1800.0), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const RunResult learned =
      run({path("in.wav"), "-o", path("a.wav"), "--state-out", path("a.state"), "--preset-out", path("a.fxp")});
  ASSERT_EQ(learned.code, 0) << learned.err;
  const RunResult fromState =
      run({path("in.wav"), "-o", path("b.wav"), "--state-in", path("a.state"), "--report", path("b.json")});
  ASSERT_EQ(fromState.code, 0) << fromState.err;
  const RunResult fromPreset = run({path("in.wav"), "-o", path("c.wav"), "--preset-in", path("a.fxp")});
  ASSERT_EQ(fromPreset.code, 0) << fromPreset.err;

  const AudioData a = readAudioFile(path("a.wav"));
  EXPECT_EQ(firstDifference(a, readAudioFile(path("b.wav"))), -1);
  EXPECT_EQ(firstDifference(a, readAudioFile(path("c.wav"))), -1);
  const nlohmann::json report = readJson(path("b.json"));
  EXPECT_EQ(report["learning"]["source"], "restored from state " + path("a.state"));
  EXPECT_EQ(report["learning"]["learnedSeconds"].get<double>(), 0.0);
  EXPECT_EQ(fromState.out.find("Learning finished"), std::string::npos);
}

// Mono and stereo at each rate: same rate, channels and length out, finite samples, and the output lined
// up with the input sample for sample (at 44.1 and 48 kHz the plug-in reports a latency of 5 samples, at
// 96 kHz none). The corrective and tonal amounts are 0 so the chain leaves the signal nearly as it is.
TEST_F(HostProgram, MonoAndStereoAtEachRateComeOutAlignedAndComplete)
{
  struct Case
  {
    int rate, channels, latency;
  };
  for (const Case c : {Case{44100, 1, 5}, Case{44100, 2, 5}, Case{48000, 1, 5}, Case{48000, 2, 5}, Case{96000, 1, 0},
                       Case{96000, 2, 0}})
  {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channel(s)");
    const AudioData input = resonantNoise(c.rate, c.channels, 3.0, 3000.0);
    writeFixture(path("in.flac"), input, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    const RunResult r = run({path("in.flac"), "-o", path("out.wav"), "--corrective", "0", "--tonal", "0",
                             "--learn-passes", "1", "--report", path("r.json")});
    ASSERT_EQ(r.code, 0) << r.err;
    const AudioData output = readAudioFile(path("out.wav"));
    EXPECT_EQ(output.sampleRate, c.rate);
    EXPECT_EQ(output.numChannels(), c.channels);
    ASSERT_EQ(output.numFrames(), input.numFrames());
    EXPECT_EQ(findNonFinite(output).count, 0);
    EXPECT_EQ(readJson(path("r.json"))["latencySamples"].get<int>(), c.latency);
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_EQ(
          bestLag(input.channels[static_cast<std::size_t>(ch)], output.channels[static_cast<std::size_t>(ch)], 16), 0);
  }
}

// "--bypass" gives the input back bit for bit at every rate libsndfile reads, 8 kHz to 384 kHz: the bypassed
// plug-in plays its input as late as its processed audio, by the latency it reports (5 samples at 48 kHz and
// below), which the host drops at the start and plays out at the end. A file of one frame stays that frame.
TEST_F(HostProgram, BypassGivesBackTheInputBitForBitAtEveryRate)
{
  struct Case
  {
    int rate, frames;
  };
  const Case cases[] = {{8000, 2000},   {11025, 2000},  {16000, 2000},  {22050, 2000}, {32000, 2000},
                        {44100, 2000},  {48000, 2000},  {88200, 2000},  {96000, 2000}, {176400, 2000},
                        {192000, 2000}, {352800, 2000}, {384000, 2000}, {44100, 1},    {96000, 1}};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> uniform(-0.5, 0.5);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.frames) + " frame(s)");
    AudioData input;
    input.sampleRate = c.rate;
    input.channels.assign(2, std::vector<double>(static_cast<std::size_t>(c.frames)));
    for (auto& channel : input.channels)
      for (double& sample : channel)
        sample = uniform(random);
    writeFixture(path("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const RunResult r = run({path("in.wav"), "-o", path("out.wav"), "--bypass", "--learn-passes", "1", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(firstDifference(readAudioFile(path("in.wav")), readAudioFile(path("out.wav"))), -1);
  }
}

// One table for what a user can get wrong or run into: every case checks the exit code, the message, the files
// the run leaves, that the input is untouched, and the output's frame count. Refusals come before any work
// and leave nothing; a run ended by a signal, a failed write or a summary that standard output cannot take leaves
// nothing either, and no message names a temporary file.
TEST_F(HostProgram, EveryCaseGivesItsExitCodeMessageFilesAndFrameCount)
{
  // Fixtures.
  writeFixture(path("in.wav"), resonantNoise(44100, 2, 2.0, 1000.0), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  fs::create_symlink("in.wav", mDir / "link.wav");
  fs::create_hard_link(mDir / "in.wav", mDir / "hard.wav");
  AudioData tone = resonantNoise(44100, 2, 1.0, 1000.0);
  AudioData three = tone;
  three.channels.push_back(three.channels[0]);
  writeFixture(path("three.wav"), three, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  AudioData none = tone;
  for (auto& ch : none.channels)
    ch.clear();
  writeFixture(path("none.wav"), none, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::ofstream(path("empty.wav")).close();
  std::ofstream(path("text.wav")) << "this is not audio, only text that looks nothing like a header\n";
  fs::create_directories(mDir / "folder.wav");
  ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0600), 0);
  const auto writeBytes = [](const std::string& file, const std::string& bytes)
  { std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())); };
  writeBytes(path("bad.state"), std::string("\x05\0\0\0{oops", 9));
  writeBytes(path("short.state"), std::string("\x40\0\0\0{\"params\":[]}", 17));
  writeBytes(path("foreign.fxp"), std::string("CcnK\0\0\0\x40"
                                              "FPCh\0\0\0\x01"
                                              "abcd",
                                              20));
  // Debian's libsndfile reads and writes MPEG layer III.
  writeFixture(path("in.mp3"), chord(44100, 2, 3.0), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  // sox writes IMA ADPCM in blocks of its own size; libsndfile's blocks would pad the length differently.
  writeFixture(path("pcm16.wav"), resonantNoise(44100, 2, 3.3, 1000.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(std::system((ShellQuote(TARVEL_SOX) + " " + ShellQuote(path("pcm16.wav")) + " -e ima-adpcm " +
                         ShellQuote(path("adpcm.wav")))
                            .c_str()),
            0);
  writeFixture(path("long.wav"), resonantNoise(44100, 1, 90.0, 1000.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeFixture(path("short.wav"), chord(44100, 2, 0.1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeFixture(path("tiny.wav"), chord(8000, 1, 0.5), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::vector<std::string> fixtures = {"in.wav",      "link.wav", "hard.wav",   "three.wav", "none.wav",
                                             "empty.wav",   "text.wav", "folder.wav", "bad.state", "short.state",
                                             "foreign.fxp", "in.mp3",   "pcm16.wav",  "adpcm.wav", "long.wav",
                                             "short.wav",   "tiny.wav", "pipe.wav"};

  // Failing cases also ask for a state and a picture, which must not be left either.
  const std::vector<std::string> extras = {"--state-out", "out.state", "--plot", "out.svg"};
  struct Case
  {
    const char* what;
    std::vector<std::string> args; // the input first
    int code;
    const char* message; // on standard error, or on standard output for a run that succeeds
    std::vector<std::string> left = {};
    // The file whose frame count must equal the input's.
    const char* output = nullptr;
    RunSetting setting = {};
  };
  const std::string absoluteIn = path("in.wav");
  const std::vector<Case> cases = {
      // The output (or any result) is the input file itself.
      {"output named as the input", {"in.wav", "-o", absoluteIn}, 2, "is the input file itself"},
      {"output named by a relative path", {absoluteIn, "-o", "./in.wav"}, 2, "is the input file itself"},
      {"output through a symbolic link", {"in.wav", "-o", "link.wav"}, 2, "is the input file itself"},
      {"output through a hard link", {"in.wav", "-o", "hard.wav"}, 2, "is the input file itself"},
      {"report named as the input", {"in.wav", "--report", "in.wav"}, 2, "writing the report there would replace it"},
      {"log named as the input",
       {"in.wav", "--log", "in.wav"},
       2,
       "the log would overwrite it",
       {},
       nullptr,
       withDefaultLog()},
      // Any input libsndfile reads; the output keeps the frame count, with an encoding its container holds.
      {"MP3 input, default output and log beside it",
       {"in.mp3"},
       0,
       "log       in-tarvel.log",
       {"in-tarvel.log", "in-tarvel.wav"},
       "in-tarvel.wav",
       withDefaultLog()},
      {"MP3 input to FLAC", {"in.mp3", "-o", "out.flac"}, 0, "output    out.flac", {"out.flac"}, "out.flac"},
      {"IMA ADPCM input keeps its frame count", {"adpcm.wav", "-o", "out.wav"}, 0, "output", {"out.wav"}, "out.wav"},
      {"unknown output format", {"in.wav", "-o", "out.xyz"}, 2, "unknown output format '.xyz'"},
      // Signals end a run as Ctrl-C does.
      {"SIGINT",
       {"long.wav", "-o", "out.wav"},
       5,
       "interrupted by SIGINT; no file written",
       {},
       nullptr,
       withSignal(SIGINT)},
      {"SIGTERM", {"long.wav", "-o", "out.wav"}, 5, "interrupted by SIGTERM", {}, nullptr, withSignal(SIGTERM)},
      {"SIGHUP", {"long.wav", "-o", "out.wav"}, 5, "interrupted by SIGHUP", {}, nullptr, withSignal(SIGHUP)},
      {"SIGQUIT", {"long.wav", "-o", "out.wav"}, 5, "interrupted by SIGQUIT", {}, nullptr, withSignal(SIGQUIT)},
      {"SIGPIPE", {"long.wav", "-o", "out.wav"}, 5, "interrupted by SIGPIPE", {}, nullptr, withSignal(SIGPIPE)},
      // The summary goes out before the results are renamed into place: one that cannot be written keeps none,
      // and the closed pipe's SIGPIPE reads as what it is, not as an interruption.
      {"closed pipe as standard output",
       {"in.wav", "-o", "out.wav", "--report", "out.json", "--preset-out", "out.fxp"},
       4,
       "quillo-tarvel: error: standard output: the summary could not be written (Broken pipe); no result file was "
       "kept",
       {},
       nullptr,
       withStandardOutput(StandardOutput::kClosedPipe)},
      {"full device as standard output",
       {"in.wav", "-o", "out.wav", "--report", "out.json", "--preset-out", "out.fxp"},
       4,
       "quillo-tarvel: error: standard output: the summary could not be written (No space left on device); no "
       "result file was kept",
       {},
       nullptr,
       withStandardOutput(StandardOutput::kFullDevice)},
      // Option values that are no finite numbers.
      {"NaN brightness", {"in.wav", "--brightness", "nan"}, 2, "--brightness: 'nan' is not a finite number"},
      {"negative NaN brightness", {"in.wav", "--brightness", "-nan"}, 2, "--brightness: '-nan' is not a finite"},
      {"infinite tonal amount", {"in.wav", "--tonal", "inf"}, 2, "--tonal: 'inf' is not a finite number"},
      {"corrective out of range", {"in.wav", "--corrective", "300"}, 2, "--corrective"},
      // Full disks and file size limits: the user's path and the system's reason.
      {"output over the file size limit",
       {"long.wav", "-o", "out.wav"},
       4,
       "out.wav: write failed (File too large)",
       {},
       nullptr,
       withFileSizeLimit("1000")},
      {"picture over the file size limit",
       {"tiny.wav", "-o", "out.wav"},
       4,
       "out.svg: write failed (File too large)",
       {},
       nullptr,
       withFileSizeLimit("30")},
      {"too short for loudness",
       {"short.wav", "-o", "out.wav"},
       0,
       "Loudness  input too short to measure, output too short to measure",
       {"out.wav"},
       "out.wav"},
      // Inputs and results that cannot be used.
      {"missing input", {"nothing.wav"}, 3, "nothing.wav: no such file"},
      {"a folder as input", {"folder.wav"}, 3, "is a folder"},
      {"a pipe as input", {"pipe.wav"}, 3, "is not a file (a pipe or a device)"},
      {"not audio", {"text.wav"}, 3, "not an audio file libsndfile can read"},
      {"empty file", {"empty.wav"}, 3, "the file is empty"},
      {"no frames", {"none.wav"}, 3, "holds no audio"},
      {"three channels", {"three.wav"}, 3, "supported are mono and stereo"},
      {"output folder missing",
       {"in.wav", "-o", "no/such/folder/out.wav"},
       4,
       "no/such/folder/out.wav: cannot be written (No such file or directory)"},
      {"output is a folder", {"in.wav", "-o", "folder.wav"}, 4, "is a folder"},
      {"report cannot be written", {"in.wav", "--report", "no/report.json"}, 4, "cannot be written"},
      {"state that does not parse", {"in.wav", "--state-in", "bad.state"}, 3, "not a QuilloTarvel state"},
      {"state of the wrong length", {"in.wav", "--state-in", "short.state"}, 3, "length field"},
      {"missing state", {"in.wav", "--state-in", "none.state"}, 3, "cannot read the state file"},
      {"foreign preset", {"in.wav", "--preset-in", "foreign.fxp"}, 3, "not a QuilloTarvel preset"},
      {"state and preset together", {"in.wav", "--state-in", "bad.state", "--preset-in", "foreign.fxp"}, 2, "excludes"},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string input = path(fs::path(c.args[0]).filename().string());
    // Only a file is read here: opening the pipe would wait for a writer.
    const bool file = fs::is_regular_file(input);
    const std::string before = file ? ReadWholeFile(input) : "";
    const SF_INFO inputInfo = file ? fileInfo(input) : SF_INFO{};
    std::vector<std::string> args = c.args;
    if (c.code != 0)
      args.insert(args.end(), extras.begin(), extras.end());
    if (std::find(args.begin(), args.end(), "-o") == args.end() && c.code != 0)
      args.insert(args.end(), {"-o", "out.wav"});
    args.push_back("-q");

    const RunResult r = run(args, c.setting);
    EXPECT_EQ(r.code, c.code) << r.err;
    const std::string& text = c.code == 0 ? r.out : r.err;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(r.err.find("/."), std::string::npos) << "a temporary name in the message: " << r.err;
    std::vector<std::string> left = c.left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(leftovers(fixtures), left);
    if (file)
    {
      EXPECT_EQ(ReadWholeFile(input), before) << "the input was changed";
    }
    if (c.output)
    {
      const SF_INFO info = fileInfo(path(c.output));
      EXPECT_EQ(info.frames, inputInfo.frames);
      // An encoding that pads its length (IMA ADPCM) gives way to 24-bit PCM.
      EXPECT_NE(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_IMA_ADPCM);
    }
    for (const std::string& name : leftovers(fixtures))
      fs::remove_all(mDir / name);
  }
}

// The demo's first line goes out before any work: a standard output that cannot take it ends the demo there, with
// standard output's own message, and no result is reserved in the demo's folder.
TEST_F(HostProgram, TheDemoStopsAtItsFirstLineWhenStandardOutputCannotTakeIt)
{
  struct Case
  {
    const char* what;
    StandardOutput standardOutput;
    std::string reason;
  };
  for (const Case& c : {Case{"closed pipe", StandardOutput::kClosedPipe, "Broken pipe"},
                        Case{"full device", StandardOutput::kFullDevice, "No space left on device"}})
  {
    SCOPED_TRACE(c.what);
    const RunResult r = run({"-q"}, withStandardOutput(c.standardOutput));
    if (r.err.find("the built-in demo clip was not built") != std::string::npos)
      GTEST_SKIP() << r.err;
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("standard output: the demo's first line could not be written (" + c.reason +
                         "); nothing was processed"),
              std::string::npos)
        << r.err;
    std::vector<std::string> left;
    std::error_code noFolder;
    for (const auto& entry : fs::directory_iterator(mDir / "quillotarvel-demo", noFolder))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    fs::remove_all(mDir / "quillotarvel-demo");
  }
}

TEST_F(HostProgram, NonFiniteSamplesInAFloatFileAreProcessedAndReported)
{
  AudioData input = resonantNoise(44100, 1, 2.0, 1000.0);
  input.channels[0][22050] = std::numeric_limits<double>::quiet_NaN();
  input.channels[0][22051] = std::numeric_limits<double>::infinity();
  writeFixture(path("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const RunResult r = run({path("in.wav"), "-o", path("out.wav"), "--learn-passes", "1", "--report", path("r.json")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Warning: "), std::string::npos) << r.out;
  const nlohmann::json report = readJson(path("r.json"));
  ASSERT_GE(report["warnings"].size(), 1u);
  const std::string warning = report["warnings"][0];
  EXPECT_NE(warning.find("2 non-finite sample(s)"), std::string::npos) << warning;
  EXPECT_NE(warning.find("the first at 0.500 s"), std::string::npos) << warning;
  EXPECT_TRUE(fs::exists(path("out.wav")));
}

// The learner's worker computes while an offline host could feed far faster than real time: rendering offline,
// the block that hands it a run waits for it, so runs on one file learn in the same number of blocks and print
// the same figure.
TEST_F(HostProgram, RunsOnOneFilePrintTheSameLearningFigure)
{
  writeFixture(path("in.wav"), resonantNoise(44100, 2, 12.0, 2500.0), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::vector<std::string> figures;
  for (int i = 0; i < 3; ++i)
  {
    const RunResult r = run({"in.wav", "-o", "out.wav", "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto at = r.out.find("Learning finished after ");
    ASSERT_NE(at, std::string::npos) << r.out;
    figures.push_back(r.out.substr(at, r.out.find('\n', at) - at));
  }
  EXPECT_EQ(figures[1], figures[0]);
  EXPECT_EQ(figures[2], figures[0]);
}
