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
// Threads: addFrames and reset hold mMutex; everything else runs on the owner's thread without it.
// process allocates nothing once mInterleaved has reached the largest block (frames x channels), which
// reserveBlock sizes ahead of the first block.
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

  // Feeds one block, reads the loudness, updates and smooths the gain and, with mApplyGain, scales the
  // first mNumChannels channels in place. Real-time safe once the interleave buffer has grown.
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
class AutoGainLUFS : public AutoGainBase
{
public:
  static constexpr int kMaxStates = 7;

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
  // Sizes the interleave buffer for blocks of up to maxFrames frames of maxChannels channels, so that process
  // allocates nothing for them. Owner's thread; allocates.
  void reserveBlock(int32_t maxFrames, int32_t maxChannels);

protected:
  explicit AutoGainLUFS(int32_t mode) : mMode(mode) {}
  void releaseStates();
  // Channels that own a state of their own in the dual-mono mode (as the states were made).
  int32_t dualMonoChannels() const;

  int32_t mMode = 1;
  std::array<ebur128_state*, kMaxStates> mStates{};
  bool mDualMono = false;
  std::array<double, kMaxStates> mChannelLoudness{};
  std::vector<double> mInterleaved;
  // The mode the current states were made with (by init); addFrames and getLoudness use it, never the
  // pending setting.
  bool mStateDualMono = false;
};

// Integrated (gated) loudness; never below -70 LUFS, which is also what it reads before its first
// complete 400 ms measuring block and for silence.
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
