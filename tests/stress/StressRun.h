#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The validator-grade stress run: the plug-in inside the in-process host driver, set up at many rates and host
// block sizes, with one and two channels and a channel-count change in the middle of each stream, fed every
// kind of input, while three more threads change parameters as the host does, work the editor and read and
// restore the state. The audio thread checks every block (finite output for finite input, no allocation; waits
// for a lock are counted) and
// a watchdog aborts the process when any thread stops making progress.
//
//   Stress::Options options = Stress::Options::Short();
//   Stress::Figures figures = Stress::Run(options);
//   EXPECT_TRUE(figures.faults.empty());
//
// Calling thread: any; the run starts and joins its own threads. It sets XDG_DATA_HOME to a fresh folder
// once, so that preferences and user presets stay out of the user's own folder.
namespace Stress
{
enum class Input
{
  kSilence,
  kNoise,
  kSines,
  kDenormals,
  kFullScaleSquare,
  kDC,
  kNonFinite, // noise with a few NaN and infinite samples
};
const char* NameOf(Input input);

// A host block size of 0 stands for a size that varies each block (from 0 to twice the set-up size).
inline constexpr int kVaryingBlocks = 0;

struct Options
{
  std::vector<double> rates;
  std::vector<int> blockSizes;
  std::vector<Input> inputs;
  // When positive, each rate plays only this many of the block sizes, taken in turn from rate to rate, so
  // that every size still plays at several rates (the sanitizer builds' short form).
  int blockSizesPerRate = 0;
  // Frames of each input kind in each combination (at least one host block of each is always played).
  int framesPerInput = 4096;
  // The host, editor and state threads run beside the audio thread.
  bool automation = true;
  // A thread that makes no progress for this long aborts the process.
  std::chrono::seconds watchdog{300};
  // When positive, the run starts over with new random choices until this much time has passed.
  std::chrono::seconds duration{0};
  std::uint32_t seed = 1;

  // Every rate, host block and input kind, briefly: the form the test suite runs.
  static Options Short();
};

struct Figures
{
  std::int64_t blocks = 0;
  std::int64_t frames = 0;
  std::int64_t combinations = 0;
  std::int64_t passes = 0; // whole passes over the rates
  std::int64_t parameterChanges = 0;
  std::int64_t stateReads = 0;  // state chunks restored while blocks ran
  std::int64_t stateWrites = 0; // state chunks written while blocks ran
  std::int64_t editorCycles = 0;
  std::int64_t userPresets = 0;
  std::int64_t pageMessages = 0; // editor ticks with a message from the page
  std::int64_t learningRestarts = 0;
  std::int64_t latencyChecks = 0;
  std::int64_t lockWaits = 0; // waits in blocks for a lock another thread held
  std::string firstLockWait;
  // One line for each fault found (empty when the run is clean); at most a few of each kind.
  std::vector<std::string> faults;

  std::string Summary() const;
};

Figures Run(const Options& options);

// Points XDG_DATA_HOME at a fresh folder of this process (once), so that preferences and user presets of a
// run stay out of the user's own folder.
void UseOwnDataFolder();

// The delay of an impulse through a fresh instance at `rate` (the first moment of its response, in frames:
// the delay of a low tone) and the latency the host was told. Learning is stopped first.
struct LatencyMeasurement
{
  double measured = -1.0;
  int reported = -1;
};
LatencyMeasurement MeasureLatency(double rate);
} // namespace Stress
