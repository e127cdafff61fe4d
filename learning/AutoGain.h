#pragma once

#include <array>
#include <cstdint>
#include <ebur128.h>
#include <mutex>
#include <vector>

// Loudness meters after EBU R 128 (measured by libebur128) and the smoothed gain that would bring the
// measured stream to a target loudness.
//
// Order of use: construct; setNumChannels; prepare(rate); setGate (and setTargetLoudness when the gain is
// used); then process once per block and getLoudness whenever wanted. A change of rate or channel count
// repeats prepare and setNumChannels followed by resetGain.
//
// Threads: addFrames and reset hold mMutex (addFrames only tries it: a block that meets a reset, which
// discards the history it would join, is dropped instead of waited for); everything else runs on the
// owner's thread without it. prepare, init, reset and resetGain allocate (the measuring states and the
// buffers); process never does: it waits on no lock, makes no system call and costs O(block), whatever
// the block's length and however often the loudness is read.
//
// No meter has a virtual destructor: owners destroy a meter through its own type (the base destructor is
// protected, the two leaf meters are final).
class AutoGainBase
{
public:
  AutoGainBase() = default;
  AutoGainBase(const AutoGainBase&) = delete;
  AutoGainBase& operator=(const AutoGainBase&) = delete;

  // Current loudness in LUFS.
  virtual double getLoudness();
  // Feeds `frames` samples of each of the first mNumChannels channels to the measurement.
  virtual void addFrames(const double* const* channels, int32_t frames) = 0;
  // Creates the measuring states for mNumChannels channels at `sampleRate` (Hz).
  virtual void init(int32_t sampleRate) = 0;
  // Discards all measurement history (re-creates the states at mSampleRate).
  virtual void reset() = 0;

  // Rate in Hz; computes the smoothing coefficients (time constant 0.6 s), creates the states, resets the gain.
  void prepare(int32_t sampleRate);
  void resetGain();

  void setNumChannels(int32_t numChannels) { mNumChannels = numChannels; }
  void setGate(double gateLUFS) { mGate = gateLUFS; }
  // Stores the target (LUFS) and updates mTargetGain from the current loudness without feeding audio.
  void setTargetLoudness(double targetLUFS);
  void setFreeze(bool freeze) { mFreeze = freeze; }
  void setApplyGain(bool apply) { mApplyGain = apply; }

  // The loudness (LUFS) the last process or setTargetLoudness read: getLoudness without reading the
  // measurement again.
  double getLastLoudness() const { return mLoudness; }
  double getOutputGain() const { return mOutputGain; }
  double getTargetGain() const { return mTargetGain; }
  int32_t getNumChannels() const { return mNumChannels; }
  int32_t getSampleRate() const { return mSampleRate; }

  // Feeds one block, reads the loudness, updates and smooths the gain and, with mApplyGain, scales the
  // first mNumChannels channels in place. Real-time safe once prepared.
  void process(double* const* channels, int32_t frames);
  // process over a whole set of channel vectors; the frame count is the first channel's length (the
  // shortest of the measured channels when they differ). Does nothing when fewer than mNumChannels
  // channels are given.
  void processVector(std::vector<std::vector<double>> channels);

protected:
  ~AutoGainBase() = default;

  // Loudness the gain aims at; owners that never use the gain leave it at the broadcast reference.
  double mTargetLoudness = -23.0;
  double mLoudness = -120.0;
  double mTargetGain = 1.0;
  double mUpdateLoudness = -100.0;
  double mGate = -120.0;
  int32_t mNumChannels = 0;
  int32_t mSampleRate = 44100;
  std::mutex mMutex;
  double mSmoothedGain = 0.0;
  int32_t mSmootherRate = 0;
  double mRiseCoefficient = 0.0;
  double mFallCoefficient = 0.0;
  bool mFreeze = false;
  bool mFrozen = false;
  bool mApplyGain = false;
  double mOutputGain = 1.0;
  // The channel count the measuring states were made for (set by init). The measurement feeds and reads
  // this many channels until the next init or reset, whatever setNumChannels has stored since: a state
  // made for two channels reads two values per frame.
  int32_t mStateChannels = 0;

private:
  // Steps 2 to 4 of process: read the loudness, the freeze test, the update. False when the freeze latched.
  bool updateTargetGain();
};

// Measures through libebur128: one state in the normal mode, one per channel (at most kMaxStates) in the
// dual-mono mode. Library return codes are not looked at; a read that fails keeps its starting value.
//
// A block is given to the library in pieces of at most the interleave buffer's length (made by init), so a
// block of any length is measured without allocating. Where the mode measures short-term loudness, the
// meter also keeps the 3 s window itself, as a ring of the energies of its short segments (10 ms at the
// usual rates; see shortTermSegmentFrames): each segment's energy is read from the library
// (ebur128_loudness_window) the moment it completes, and the short-term reading is the mean of the ring.
// The library's own short-term read sums all 3 s of audio at every call; this costs one segment's sum
// per segment, so a block of one frame costs O(1) amortised. The reading is that of the window ending at
// the last completed segment (at most one segment, 10 ms, behind the newest frame) and is the same
// whatever the blocks the stream came in.
class AutoGainLUFS : public AutoGainBase
{
public:
  static constexpr int kMaxStates = 7;
  // Frames interleaved and given to the library in one call, unless reserveBlock asks for more.
  static constexpr int32_t kPieceFrames = 1024;

  AutoGainLUFS() = default;
  ~AutoGainLUFS();

  void addFrames(const double* const* channels, int32_t frames) override;
  void init(int32_t sampleRate) override;
  void reset() override;

  // Takes effect at the next init or reset, like setNumChannels: until then the meter keeps feeding and
  // reading its states the way they were made.
  void setDualMono(bool dualMono) { mDualMono = dualMono; }
  // Histogram mode (libebur128's EBUR128_MODE_HISTOGRAM), taking effect at the next init or reset: the
  // gated loudness is kept as a histogram of 0.1 LU bins made when the states are created, instead of a
  // list of blocks that grows by one allocation every 100 ms. Readings stay within 0.05 LU; reading the
  // integrated loudness costs the same however long the measurement has run.
  void setHistogram(bool histogram)
  {
    mMode = histogram ? (mMode | EBUR128_MODE_HISTOGRAM) : (mMode & ~EBUR128_MODE_HISTOGRAM);
  }
  double getChannelLoudness(int channel) const;
  bool hasState() const { return mStates[0] != nullptr; }
  // Lets blocks of up to maxFrames frames of maxChannels channels reach the library in one call (longer
  // ones go in pieces). Owner's thread; allocates.
  void reserveBlock(int32_t maxFrames, int32_t maxChannels);
  // The short-term window's segment length in frames at `sampleRate`: the shortest of 10, 20, 25, 40, 50 or
  // 100 ms that is a whole number of frames (10 ms at every rate that is a multiple of 100 Hz), else the
  // frames in 10 ms rounded down; 0 below 100 Hz. The window is 3 s of such segments.
  static int32_t shortTermSegmentFrames(int32_t sampleRate);

protected:
  explicit AutoGainLUFS(int32_t mode) : mMode(mode) {}
  void releaseStates();
  // Channels that own a state of their own in the dual-mono mode (as the states were made).
  int32_t dualMonoChannels() const;
  // States made by init: 1 in the normal mode, dualMonoChannels() in the dual-mono mode.
  int32_t stateCount() const { return mStateDualMono ? dualMonoChannels() : 1; }
  // Gating blocks (400 ms, one every 100 ms) the library has completed since init: the integrated
  // loudness changes only when this count does.
  int64_t completedGatingBlocks() const;
  // The short-term loudness of state `s` as of the last completed segment (no state: -100).
  double shortTermLoudness(int32_t s) const;

  int32_t mMode = 1;
  std::array<ebur128_state*, kMaxStates> mStates{};
  bool mDualMono = false;
  std::array<double, kMaxStates> mChannelLoudness{};
  std::vector<double> mInterleaved;
  // The mode the current states were made with (by init); addFrames and getLoudness use it, never the
  // pending setting.
  bool mStateDualMono = false;
  // Rate the states were made at, and frames given to each since init.
  int32_t mStateRate = 0;
  int64_t mFramesFed = 0;
  // The integrated meter's last read: completedGatingBlocks then (-1: none since init) and its answer.
  int64_t mReadAtGatingBlocks = -1;
  double mGatedReading = -70.0;

private:
  // Gives `frames` frames from `offset` of each measured channel to the states.
  void feedPiece(const double* const* channels, int32_t offset, int32_t frames);
  // Reads the energy of the segment that has just completed into each state's ring.
  void completeSegment();

  // The short-term window (modes with short-term loudness): segment length (frames and ms), segments in
  // 3 s, frames of the current segment fed so far, the ring's next slot, and per state its ring of
  // segment energies and the loudness of the window they make.
  int32_t mSegmentFrames = 0;
  int32_t mSegmentMs = 0;
  int32_t mWindowSegments = 0;
  int32_t mSegmentFill = 0;
  std::size_t mNextSegment = 0;
  std::array<std::vector<double>, kMaxStates> mSegmentEnergies;
  std::array<double, kMaxStates> mShortTermLoudness{};
};

// Integrated (gated) loudness; never below -70 LUFS, which is also what it reads before its first
// complete 400 ms measuring block and for silence.
//
// The library's gated loudness changes only when it completes a gating block, every 100 ms: the reading is
// taken then and kept in between, so a stream of small blocks does not walk the gated history (the
// histogram's 1000 bins) at each one. Every reading equals a fresh read of the library.
class AutoGainLUFSIntegrated final : public AutoGainLUFS
{
public:
  AutoGainLUFSIntegrated() : AutoGainLUFS(5) {}
  double getLoudness() override;
};

// Short-term (3 s) loudness: minus infinity for digital silence, -100 while the meter holds no state.
class AutoGainLUFSShortTerm final : public AutoGainLUFS
{
public:
  AutoGainLUFSShortTerm() : AutoGainLUFS(3) {}
  double getLoudness() override;
};
