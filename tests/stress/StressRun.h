#pragma once

#include <chrono>
#include <cstdint>
#include <map>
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
  // Benchmark mode: the audio thread times each block against its real-time budget.
  bool timeBlocks = false;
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
  // Benchmark mode: the largest share of its real-time budget that one block used, and where.
  double worstBlockShare = 0.0;
  double worstBlockSeconds = 0.0;
  std::string worstBlock;
  // The same for each host block size (kVaryingBlocks for the varying one); the blocks that ran with "Constant
  // loudness" on go to the second map: each of its two meters then reads the short-term loudness over a 3 s
  // window, a cost that grows with the rate and not with the block (about 4 ms a read at 384 kHz). A block of one
  // frame has a budget of microseconds, into which neither that nor the spectra every 2048 samples fit.
  std::map<int, double> worstShareBySize;
  std::map<int, double> worstShareBySizeConstantLoudness;
  // Benchmark mode: the latest that a probe thread, sleeping 1 ms at a time through the run, woke up. A block
  // is held up as long when the machine does not run the audio thread (a loaded or virtual machine), so no
  // block's worst can be told apart from below this.
  double worstProbeDelaySeconds = 0.0;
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
