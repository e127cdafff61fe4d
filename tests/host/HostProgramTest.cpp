// The command-line host end to end: every case runs the built program (quillo-tarvel) on files made here
// and checks its exit code, its messages and the files it leaves.
#include "host/AudioFile.h"
#include "host/AverageLevels.h"
#include "tests/support/ShellText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct RunResult
{
  int code = -1;
  std::string out, err;
};

// A folder of its own for each test, removed afterwards.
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

  RunResult run(const std::vector<std::string>& args) const
  {
    std::string command = ShellQuote(TARVEL_HOST_PROGRAM) + " --log " + ShellQuote(path("plugin.log"));
    for (const std::string& a : args)
      command += " " + ShellQuote(a);
    command += " >" + ShellQuote(path("stdout.txt")) + " 2>" + ShellQuote(path("stderr.txt"));
    const int status = std::system(command.c_str());
    RunResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWholeFile(path("stdout.txt"));
    result.err = ReadWholeFile(path("stderr.txt"));
    return result;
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

TEST_F(HostProgram, EveryErrorGivesItsMessageANonZeroExitAndNoOutputFile)
{
  // Fixtures.
  AudioData tone = resonantNoise(44100, 2, 1.0, 1000.0);
  writeFixture(path("good.wav"), tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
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
  const auto writeBytes = [](const std::string& file, const std::string& bytes)
  { std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())); };
  writeBytes(path("bad.state"), std::string("\x05\0\0\0{oops", 9));
  writeBytes(path("short.state"), std::string("\x40\0\0\0{\"params\":[]}", 17));
  writeBytes(path("foreign.fxp"), std::string("CcnK\0\0\0\x40"
                                              "FPCh\0\0\0\x01"
                                              "abcd",
                                              20));
  const std::vector<std::string> fixtures = {"good.wav",   "three.wav", "none.wav",    "empty.wav",  "text.wav",
                                             "folder.wav", "bad.state", "short.state", "foreign.fxp"};

  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"missing input", {path("nothing.wav")}, "no such file"},
      {"a folder as input", {path("folder.wav")}, "is a folder"},
      {"not audio", {path("text.wav")}, "not an audio file libsndfile can read"},
      {"empty file", {path("empty.wav")}, "the file is empty"},
      {"no frames", {path("none.wav")}, "holds no audio"},
      {"three channels", {path("three.wav")}, "supported are mono and stereo"},
      {"output folder missing", {path("good.wav"), "-o", path("no/such/folder/out.wav")}, "cannot be written"},
      {"output is a folder", {path("good.wav"), "-o", path("folder.wav")}, "is a folder"},
      {"unknown output format", {path("good.wav"), "-o", path("out.mp3")}, "unknown output format"},
      {"report cannot be written", {path("good.wav"), "--report", path("no/report.json")}, "cannot be written"},
      {"state that does not parse", {path("good.wav"), "--state-in", path("bad.state")}, "not a QuilloTarvel state"},
      {"state of the wrong length", {path("good.wav"), "--state-in", path("short.state")}, "length field"},
      {"missing state", {path("good.wav"), "--state-in", path("none.state")}, "cannot read the state file"},
      {"foreign preset", {path("good.wav"), "--preset-in", path("foreign.fxp")}, "not a QuilloTarvel preset"},
      {"corrective out of range", {path("good.wav"), "--corrective", "300"}, "--corrective"},
      {"state and preset together",
       {path("good.wav"), "--state-in", path("bad.state"), "--preset-in", path("foreign.fxp")},
       "excludes"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    const bool hasOutput = std::find(args.begin(), args.end(), "-o") != args.end();
    if (!hasOutput)
      args.insert(args.end(), {"-o", path("out.wav")});
    args.insert(args.end(), {"--state-out", path("out.state"), "--plot", path("out.svg")});
    const RunResult r = run(args);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(fixtures), std::vector<std::string>{}) << "a result or temporary file was left";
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
