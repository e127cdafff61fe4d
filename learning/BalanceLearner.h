#pragma once

#include "learning/AutoGain.h"
#include "learning/BiquadSection.h"
#include "learning/RecordingStore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class LearnStage : int32_t
{
  Idle = 0,
  Recording = 1,
  Settling = 2,
  Analysing = 3,
  Measuring = 4,
  Finished = 5,
};

// The balance phase of learning. On the audio thread `learn` records the input until its integrated
// loudness, rounded to whole units (or tenths), has stayed the same for two seconds of audio; then a
// worker thread normalises the recording to about -24 LUFS, finds the dominant frequency and a high-pass,
// measures six bands (200 Hz to 6400 Hz) against fixed targets and publishes six gains of at most
// +-12 dB. The worker's analysis lives in BalanceAnalysis.cpp.
//
// Threads:
// - learn, isLearning, getStage, the band getters and getHighPassFreq: audio thread (learn records, the
//   others are cheap reads; getStage and the getters take mMutex, which the worker holds only briefly).
// - setSampleRate, setNumChannels: where the owner applies stream settings. While a run is busy the new
//   values are held back and applied when the run ends, so the worker never filters more channels than
//   its recording holds nor at a rate it did not record at.
// - reset: any thread other than the audio thread (the editor). Contract: the owner carries a reset out
//   between two audio blocks. The learner is safe even when a reset meets a learn call: reset holds
//   mRecordMutex for its whole work, and learn only try-locks it, dropping that one block instead of
//   waiting (reset restarts the recording anyway). reset blocks while a running worker finishes its
//   current step.
// - setBandGain, setHighPassFreq: any thread (the state reader); they stop recording. A restore always
//   wins: one that meets a learn block stops the recording for good (no run starts after it and the stage
//   stays Finished), and one that meets a running worker stops it at its next step without letting it
//   publish anything afterwards (gains, levels or the high-pass decision).
// - learnWorker: the worker thread, one per run.
//
// Hand-over of a run (learn): mArmed cleared, mBusy and mRunning set, mCancel cleared, start time stored,
// thread started. From then on the recording, mLUFSAnalyzer and mChannelPointers belong to the worker
// until it ends; at its end it sets mStage to Finished before it clears mBusy.
class BalanceLearner
{
public:
  // Monotonic clock in nanoseconds; injectable so that the 30 s limit can be tested without waiting.
  using Clock = std::function<int64_t()>;
  // Points inside learn where a test may run code of its own, to meet learn with another thread's call at
  // an exact place: Entered once the block is accepted for recording, Recorded after it is appended (before
  // the stage is stored), HandOver just before the worker is started.
  enum class LearnPoint
  {
    Entered,
    Recorded,
    HandOver,
  };
  using LearnHook = std::function<void(LearnPoint)>;

  static constexpr int kNumBands = 6;
  // Channels the learner can point at (mChannelPointers); larger counts are limited to this.
  static constexpr int32_t kMaxChannels = 12;
  // 600 s at 44.1 kHz per channel.
  static constexpr int64_t kMaxRecordedSamples = 26'460'000;

  BalanceLearner();
  ~BalanceLearner();
  BalanceLearner(const BalanceLearner&) = delete;
  BalanceLearner& operator=(const BalanceLearner&) = delete;

  void setWholeUnitRounding(bool wholeUnits) { mWholeUnitRounding.store(wholeUnits, std::memory_order_relaxed); }
  // 0 to kMaxChannels; the sections keep at most 2.
  void setNumChannels(int32_t numChannels);
  // Hz; a rate that is not positive is ignored.
  void setSampleRate(int32_t sampleRate);

  // Stops a running worker (cancel + join) and re-arms recording with all results back at 0 dB.
  void reset();
  // Records one block of `frames` frames (audioData: mNumChannels channel pointers) and starts the worker
  // once the loudness has settled. Real-time safe except where the recording grows, the integrated meter
  // is created, a diagnostic line is printed, or the worker thread is started.
  void learn(double* const* audioData, int32_t frames);

  bool isLearning() const { return mArmed.load() || mBusy.load(); }
  LearnStage getStage();
  double getBandGain(int band);
  double getBandFreq(unsigned band);
  double getBandQ(unsigned band);
  int32_t getBandType(unsigned band);
  // Whole Hz when the high-pass is on, -1 when it is off.
  double getHighPassFreq();
  // Stores a band's gain (dB; a value that is not finite reads as 0 dB), applies the set-up and stops
  // recording with the stage Finished.
  void setBandGain(int band, double gainDb);
  // Negative (or not a number): high-pass off; otherwise on at the whole Hz below the value.
  void setHighPassFreq(double frequencyHz);

  // The standard set-up with the current gains; callers that publish results hold mMutex around it.
  void prepareEQ();
  // Filters the channels in place through the high-pass section and then the six bands in order.
  void processEQ(double* const* channels, int32_t frames);
  // Points mChannelPointers at the channels of `data` (at most kMaxChannels).
  void assignDataToPtr(std::vector<std::vector<double>>* data);

  // The worker's entry (BalanceAnalysis.cpp).
  void learnWorker();
  void analyzeSpectrum();
  // Level (LUFS, at least -70) of `band` measured through its isolating filter over the whole recording.
  // The recording is copied into `work` a piece at a time, filtered there and fed to a fresh band meter,
  // so one small buffer serves all six bands (the loudness reads the same as for one whole copy).
  double evaluateBandLevel(int band, std::vector<std::vector<double>>& work);

  // Results of the last run, read under mMutex.
  double getMeasuredLevel(int band);
  double getReferenceLevel();
  double getDominantFrequency();
  // The linear gain the last run normalised its recording by.
  double getNormalisationGain();
  // The settle test's value: the integrated loudness rounded to whole units when asked, then to tenths
  // (halves away from zero both times).
  static double settleLoudness(double loudness, bool wholeUnits);

  // Set before learning starts (not while a run is busy).
  void setClock(Clock clock);
  // Called on the thread of learn at each LearnPoint (for tests; empty by default).
  void setLearnHook(LearnHook hook);
  void setTimeout(bool enabled, int32_t seconds);
  // Recording limit in samples per channel (kMaxRecordedSamples unless tests or tools lower it; never more).
  void setMaxRecordedSamples(int64_t samples)
  {
    mMaxRecordedSamples.store(std::min(samples, kMaxRecordedSamples), std::memory_order_relaxed);
  }

  // Frames recorded so far (by learn, or handed over by loadRecording); any thread.
  int64_t getRecordedFrames() const;
  // Frames learn can record from now on before it would have to allocate itself: the recording's chunks
  // are made ahead by a thread of the learner's own, which a block needing a new chunk wakes. Always
  // far ahead at real time; tests and benchmarks that feed faster than that wait on it. For the thread
  // that calls learn; INT64_MAX while learn would record nothing.
  int64_t getReservedFrames();
  // Hands a whole recording (mNumChannels channels of equal length) to the learner as if learn had
  // recorded it, feeding the integrated meter in blocks; the run then starts with startRun. For tests,
  // benchmarks and offline tools; false (nothing changed) while a run is busy or recording is stopped,
  // when the channel count does not match, or when a sample is not finite.
  bool loadRecording(std::vector<std::vector<double>> recording);
  // Starts the worker on what has been recorded (learn's own hand-over); false when a run is busy or
  // recording has been stopped (by a state restore).
  bool startRun();

private:
  // Applies the requested rate and channel count (under mSettingsMutex); held back while a run is busy.
  void applyStreamSettings();
  void emptyRecording();
  // The hand-over: false (no run) when a state restore has stopped recording first.
  bool startWorker();
  // Stores a stage of the recording, unless a state restore has set Finished.
  void storeStageUnlessRestored(LearnStage stage);
  // True once a state restore has come since the current run was handed over (worker).
  bool restoredDuringRun() const;
  // The ends of a run (BalanceAnalysis.cpp).
  void endRunWithoutResults();

  // Thread of the current or last run.
  std::thread mWorker;
  std::atomic<bool> mBusy{false};
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mCancel{false};
  std::atomic<bool> mWholeUnitRounding{false};
  bool mTimeoutEnabled = true;
  int32_t mTimeoutSeconds = 30;
  int64_t mStartTime = 0;
  // Guards the results: gains, levels, reference, dominant frequency, the high-pass decision.
  std::mutex mMutex;
  std::atomic<int32_t> mSampleRate{44100};
  std::atomic<int32_t> mNumChannels{2};
  // Audio thread while armed, the worker during a run (handed over by the thread start).
  int32_t mSettleSamplesLeft = 0;
  std::array<double, kNumBands> mTargetLevels{-27.0, -32.0, -33.0, -34.0, -34.0, -36.0};
  // Written under mMutex; atomic because the worker's set-up before each band reads them without it while
  // the state reader may store a gain (setBandGain).
  std::array<std::atomic<double>, kNumBands> mBandGains{};
  std::array<double, kNumBands> mCentreFrequencies{200.0, 400.0, 800.0, 1600.0, 3200.0, 6400.0};
  std::array<double, kNumBands> mMeasuredLevels{-48.0, -48.0, -48.0, -48.0, -48.0, -48.0};
  double mLastRoundedLoudness = 0.0;
  double mDominantFrequency = 0.0;
  double mNormalisationGain = 1.0;
  double mReferenceLevel = -100.0;
  double mMaxCorrection = 12.0;
  // Worker only.
  std::array<double*, kMaxChannels> mChannelPointers{};
  std::atomic<bool> mArmed{true};
  // The recording as the worker analyses it, one vector per channel: moved out of mRecording when the
  // run starts (or handed over whole by loadRecording).
  std::vector<std::vector<double>> mAudioLearned;
  // The recording while learn makes it (audio thread while armed, the worker once the run started).
  RecordingStore mRecording;
  std::atomic<int64_t> mRecordedFrames{0};
  std::array<BiquadSection, kNumBands> mSections;
  BiquadSection mHighPass;
  std::unique_ptr<AutoGainLUFSIntegrated> mLUFSAnalyzer;
  std::atomic<LearnStage> mStage{LearnStage::Idle};

  // Serialises reset (and loadRecording, startRun) against learn; learn never waits for it.
  std::mutex mRecordMutex;
  // Serialises the application of stream settings between the owner's thread and the worker's end.
  std::mutex mSettingsMutex;
  std::atomic<int32_t> mRequestedSampleRate{44100};
  std::atomic<int32_t> mRequestedNumChannels{2};
  std::atomic<int64_t> mMaxRecordedSamples{kMaxRecordedSamples};
  Clock mClock;
  LearnHook mLearnHook;
  // State restores so far (setBandGain, setHighPassFreq), and the count when the current run was handed
  // over (worker).
  std::atomic<uint32_t> mRestoreCount{0};
  uint32_t mRunRestoreCount = 0;
};
