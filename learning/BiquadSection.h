#pragma once

#include "learning/RBJBiquadFilter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// One switchable second-order section of the balance learner, for one or two channels of double samples
// filtered in place (direct form I). Type codes are the band type codes: 0 low-pass, 2 high-pass,
// 4 peaking, 6 low shelf, 8 high shelf, 10 band-pass (constant skirt, peak gain = Q). Frequency in whole
// Hz, gain in dB.
//
// Each type keeps its own two stages with their history: switching type and back resumes where the old
// stages stopped. No setter ever clears a stage's history; clearHistory does, and process does for a
// stage whose history has become non-finite (a NaN or an overflow would otherwise stay in it for good).
//
// A frequency at or above half the rate (or not above 0 Hz) is not designed: the section then passes the
// signal unchanged, as at 0 dB, because every formula below turns unstable there.
//
// Threads: mMutex serialises coefficient updates and filtering, so setters may run on another thread than
// process. The settings are atomics, so the getters may be read from any thread while another changes them.
// Lock order where a caller holds a lock of its own: the caller's lock first, then mMutex.
class BiquadSection
{
public:
  static constexpr int32_t kMaxChannels = 2;

  BiquadSection();
  ~BiquadSection();
  BiquadSection(const BiquadSection&) = delete;
  BiquadSection& operator=(const BiquadSection&) = delete;

  // Effective on a changed value: store, mark dirty and recompute at once.
  void setType(int32_t type);
  void setSampleRate(int32_t sampleRate);
  void setFrequency(int32_t frequencyHz);
  // Effective only when the value moves by more than 0.001.
  void setGain(double gainDb);
  void setQ(double q);
  // Keeps at most kMaxChannels.
  void setNumChannels(int32_t numChannels);

  void setEnabled(bool enabled) { mEnabled.store(enabled, std::memory_order_relaxed); }
  bool isEnabled() const { return mEnabled.load(std::memory_order_relaxed); }
  int32_t getType() const { return mType.load(std::memory_order_relaxed); }
  int32_t getFrequency() const { return mFrequency.load(std::memory_order_relaxed); }
  double getQ() const { return mQ.load(std::memory_order_relaxed); }
  double getGain() const { return mGain.load(std::memory_order_relaxed); }
  int32_t getSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int32_t getNumChannels() const { return mNumChannels.load(std::memory_order_relaxed); }

  // Leaves the recomputation to the next process or effective setter.
  void markDirty() { mDirty.store(true, std::memory_order_relaxed); }
  // Recomputes the coefficients of both channels' stages of the current type when dirty.
  void updateCoefficients();

  // Filters the first mNumChannels channels in place when enabled; does nothing otherwise. Allocates only
  // the first time a type is used (when a setter has not already made its stages).
  void process(double* const* channels, int32_t frames);
  // Sets the history (last inputs and outputs) of every stage of every type to 0; coefficients stay.
  void clearHistory();
  // True when `frequencyHz` can be designed at `sampleRate`: above 0 Hz and below half the rate.
  static bool isDesignable(int32_t frequencyHz, int32_t sampleRate);

  // The stage of a type code and channel, or null when that type has not been used yet (for tests).
  const RBJ::BiquadFilter* stage(int32_t type, int32_t channel) const;

private:
  static bool isKnownType(int32_t type);
  static std::unique_ptr<RBJ::BiquadFilter> makeStage(int32_t type);
  // After an effective setter: marks dirty and recomputes at once.
  void recompute();

  std::atomic<int32_t> mSampleRate{44100};
  std::atomic<int32_t> mNumChannels{2};
  std::atomic<int32_t> mFrequency{1000};
  std::atomic<double> mGain{0.0};
  std::atomic<double> mQ{0.707};
  std::atomic<int32_t> mType{4};
  std::atomic<bool> mEnabled{false};
  std::atomic<bool> mDirty{true};
  // Index = type code + channel.
  std::array<std::unique_ptr<RBJ::BiquadFilter>, 12> mStages;
  mutable std::mutex mMutex;
};
