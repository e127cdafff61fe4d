#pragma once

#include "learning/AutoGain.h"
#include "learning/BiquadSection.h"
#include "learning/RecordingStore.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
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
// loudness, rounded to whole units (or tenths), has stayed the same for two seconds of audio; then the
// worker thread normalises the recording to about -24 LUFS, finds the dominant frequency and a high-pass,
// measures six bands (200 Hz to 6400 Hz) against fixed targets and publishes six gains of at most
// +-12 dB. The worker's analysis lives in BalanceAnalysis.cpp.
//
// The worker is one long-lived thread, started by the constructor and joined by the destructor, at the
// normal scheduling policy on the process's CPUs whatever thread builds the learner (a host's real-time
// audio thread included). Besides the runs it keeps the recording's storage made ahead (RecordingStore)
// and prints the audio thread's diagnostic lines.
//
// Waking the worker. The audio thread never wakes anyone: a wake-up is a system call, and a lock shared
// with the worker is one it could wait on. It hands a run over by setting an atomic request; the worker
// looks for it every few milliseconds, but only while recording is armed or a run is busy (10 ms once
// something has been recorded, 100 ms before: the hand-over and the storage reserve, which lasts a third
// of a second even at 384 kHz, need no more). Otherwise the worker sleeps on a condition variable that
// only other threads signal (reset, startRun, waitForRun, the destructor). Sleeping there without a timeout
// is safe because the hand-over raises mBusy before it clears mArmed: the worker never sees the learner
// neither armed nor busy while a hand-over may still come.
//
// Threads:
// - learn, isLearning, isRunPending, getStage, the band getters and getHighPassFreq: audio thread. learn
//   waits on no lock (it only tries its meter's), makes no system call, starts no thread and allocates
//   nothing (its recording's reserve always covers a block at real time; see getReservedFrames); the
//   others are single atomic reads, published by whoever changes the results (the worker, reset,
//   setBandGain, setHighPassFreq, all under mMutex), and may be read from any thread.
// - setSampleRate, setNumChannels: where the owner applies stream settings, between two blocks (not
//   real-time safe: they may make a new recording meter). While a run is busy the new values are held
//   back and applied when the run ends, so the worker never filters more channels than its recording holds
//   nor at a rate it did not record at.
// - reset, resumeRecording, waitForRun: any thread other than the audio thread. Contract: the owner carries
//   a reset (and a resume) out between two audio blocks. The learner is safe even when a reset meets a learn
//   call: learn only tries to take the recording and drops that one block instead of waiting (reset restarts
//   the recording anyway). reset blocks while a busy run finishes its current step.
// - setBandGain, setHighPassFreq: any thread (the state reader); they stop recording. A restore always
//   wins: one that meets a learn block stops the recording for good (no run starts after it and the stage
//   stays Finished), and one that meets a running worker stops it at its next step without letting it
//   publish anything afterwards (gains, levels or the high-pass decision).
// - learnWorker: the worker thread.
//
// Hand-over of a run (learn): mBusy set, mArmed cleared, mRunning set, mCancel cleared, the request
// stored; the worker stores the start time when it takes the run up. From then on the recording,
// mLUFSAnalyzer and mChannelPointers belong to the worker until it ends; at its end it sets mStage to
// Finished before it clears mBusy.
class BalanceLearner
{
public:
  // Monotonic clock in nanoseconds; injectable so that the 30 s limit can be tested without waiting.
  using Clock = std::function<int64_t()>;
  // Points inside learn where a test may run code of its own, to meet learn with another thread's call at
  // an exact place: Entered once the block is accepted for recording, Recorded after it is appended (before
  // the stage is stored), HandOver just before the run is handed to the worker.
  enum class LearnPoint
  {
    Entered,
    Recorded,
    HandOver,
  };
  using LearnHook = std::function<void(LearnPoint)>;

  static constexpr int kNumBands = 6;
  // What no run changes in a band, so all a saved state holds for it besides its gain: the type code and Q of
  // the standard set-up (band 0 a low shelf, bands 1 to 4 peaking, band 5 a high shelf; these Q decimals, not
  // 1/sqrt(2)), the centre in whole Hz, and the type of the filter the worker measures the band through (band 0
  // a low-pass, bands 1 to 4 band-passes whose peak gain is Q, band 5 a high-pass), at the same Q and centre.
  struct BandLayout
  {
    int32_t type;
    double q;
    double centreHz;
    int32_t measuringType;
  };
  static constexpr std::array<BandLayout, kNumBands> kBandLayout{{{6, 0.7, 200.0, 0},
                                                                  {4, 0.5, 400.0, 10},
                                                                  {4, 0.5, 800.0, 10},
                                                                  {4, 0.5, 1600.0, 10},
                                                                  {4, 0.5, 3200.0, 10},
                                                                  {8, 0.7, 6400.0, 2}}};
  // Every learned correction lies within +-this many dB.
  static constexpr double kMaxCorrectionDb = 12.0;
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

  // Cancels a busy run and waits for it to end, then re-arms recording with all results back at 0 dB and
  // a fresh recording meter. Not on the audio thread.
  void reset();
  // After a state restore of a learner that had not finished (setBandGain, setHighPassFreq): ready to
  // record again as after reset, but the restored gains and high-pass stay in place until the next run
  // publishes its own (a run measures from 0 dB, as a fresh one does). Not on the audio thread.
  void resumeRecording();
  // Records one block of `frames` frames (audioData: mNumChannels channel pointers) and hands the run to
  // the worker once the loudness has settled. Audio thread; real-time safe (see the class comment). A null
  // block is dropped and its diagnostic line printed by the worker.
  void learn(double* const* audioData, int32_t frames);

  // Any thread, lock-free.
  bool isLearning() const { return mArmed.load() || mBusy.load(); }
  // A run has been handed over and its results are not yet published (any thread, lock-free).
  bool isRunPending() const { return mBusy.load(); }
  // Waits until no run is pending: a handed-over run is taken up at once and its results published (or a
  // cancelled one has ended). Returns at once when none is. For offline tools and tests, which call it
  // between blocks so that learning does not depend on how fast the worker runs; never on the audio thread.
  void waitForRun();
  LearnStage getStage() const { return mStage.load(); }
  // The published results, any thread, lock-free. The set-up of a band (type, frequency in whole Hz, Q) is
  // the standard one: the isolating filter the worker turns a band into while it measures it is never
  // seen. Bands outside 0 to 5 read type 4 and frequency, Q and gain 0.
  double getBandGain(int band) const;
  double getBandFreq(unsigned band) const;
  double getBandQ(unsigned band) const;
  int32_t getBandType(unsigned band) const;
  // Whole Hz when the high-pass is on, -1 when it is off.
  double getHighPassFreq() const { return mPublishedHighPass.load(); }
  // State restore. Stores a band's gain (dB; a value that is not finite reads as 0 dB), applies the set-up
  // and stops recording with the stage Finished: a restored result stands (see resumeRecording for one that
  // has not finished).
  void setBandGain(int band, double gainDb);
  // Negative (or not a number): high-pass off; otherwise on at the whole Hz below the value. Stops
  // recording; the stage stays.
  void setHighPassFreq(double frequencyHz);

  // The standard set-up with the current gains; callers that publish results hold mMutex around it.
  void prepareEQ();
  // Filters the channels in place through the high-pass section and then the six bands in order.
  void processEQ(double* const* channels, int32_t frames);
  // Points mChannelPointers at the channels of `data` (at most kMaxChannels).
  void assignDataToPtr(std::vector<std::vector<double>>* data);

  // One run (BalanceAnalysis.cpp), on the worker thread.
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
  // are made ahead by the worker, every few milliseconds while recording. Always far ahead at real time;
  // tests and benchmarks that feed faster than that wait on it. For the thread that calls learn (lock-free);
  // INT64_MAX while learn would record nothing.
  int64_t getReservedFrames();
  // Hands a whole recording (mNumChannels channels of equal length) to the learner as if learn had
  // recorded it, feeding the integrated meter in blocks; the run then starts with startRun. For tests,
  // benchmarks and offline tools; false (nothing changed) while a run is busy or recording is stopped,
  // when the channel count does not match, or when a sample is not finite.
  bool loadRecording(std::vector<std::vector<double>> recording);
  // Hands what has been recorded to the worker (learn's own hand-over) and wakes it; false when a run is
  // busy or recording has been stopped (by a state restore). Not on the audio thread.
  bool startRun();

private:
  // The worker thread's body: takes runs up, keeps the recording's reserve, prints the audio thread's lines.
  void runWorker();
  // Wakes the worker now (from any thread but the audio thread).
  void wakeWorker();
  // Prints the diagnostic lines learn has left for the worker.
  void printLearnDiagnostics();
  // Applies the requested rate and channel count (under mSettingsMutex); held back while a run is busy.
  // While recording is armed it also readies the recording for them (see prepareRecording).
  void applyStreamSettings();
  // With the recording held: a channel count that differs from the recording's starts it again, and a
  // fresh recording meter is made for the current count and rate unless one that fits is still unused.
  void prepareRecording();
  void emptyRecording();
  // The hand-over: false (no run) when a state restore has stopped recording first. The worker takes the
  // run up at its next look (or at once when woken); `fullRecording`: the recording reached its limit.
  bool handOver(bool fullRecording);
  // reset and resumeRecording: waits for a busy run, then arms an empty recording; `keepResults` keeps the
  // published gains and high-pass.
  void rearm(bool keepResults);
  // Stores a stage of the recording, unless a state restore has set Finished.
  void storeStageUnlessRestored(LearnStage stage);
  // True once a state restore has come since the current run was handed over (worker).
  bool restoredDuringRun() const;
  // The ends of a run (BalanceAnalysis.cpp).
  void endRunWithoutResults();
  // The last step of every run: clears mRunning and tells those waiting for the run.
  void announceRunEnded();
  // Publishes the high-pass decision for the readers (under mMutex).
  void publishHighPass();

  // The worker thread, from construction to destruction.
  std::thread mWorker;
  std::atomic<bool> mBusy{false};
  std::atomic<bool> mRunning{false};
  std::atomic<bool> mCancel{false};
  std::atomic<bool> mWholeUnitRounding{false};
  bool mTimeoutEnabled = true;
  int32_t mTimeoutSeconds = 30;
  int64_t mStartTime = 0;
  // Serialises those who change the results (gains, levels, reference, dominant frequency, the high-pass
  // decision) and guards the values only non-audio readers read; the audio thread never takes it.
  std::mutex mMutex;
  std::atomic<int32_t> mSampleRate{44100};
  std::atomic<int32_t> mNumChannels{2};
  // Audio thread while armed, the worker during a run (handed over by the thread start).
  int32_t mSettleSamplesLeft = 0;
  std::array<double, kNumBands> mTargetLevels{-27.0, -32.0, -33.0, -34.0, -34.0, -36.0};
  // Written under mMutex; atomic because the audio thread reads them every block, and the worker's set-up
  // before each band without the lock while the state reader may store a gain (setBandGain).
  std::array<std::atomic<double>, kNumBands> mBandGains{};
  std::array<double, kNumBands> mCentreFrequencies{kBandLayout[0].centreHz, kBandLayout[1].centreHz,
                                                   kBandLayout[2].centreHz, kBandLayout[3].centreHz,
                                                   kBandLayout[4].centreHz, kBandLayout[5].centreHz};
  std::array<double, kNumBands> mMeasuredLevels{-48.0, -48.0, -48.0, -48.0, -48.0, -48.0};
  double mLastRoundedLoudness = 0.0;
  double mDominantFrequency = 0.0;
  double mNormalisationGain = 1.0;
  double mReferenceLevel = -100.0;
  double mMaxCorrection = kMaxCorrectionDb;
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
  // The current recording's meter. Made ahead whenever recording is armed (by reset and the stream
  // settings), never by learn; fed by learn; read and released by the worker when its run starts.
  std::unique_ptr<AutoGainLUFSIntegrated> mLUFSAnalyzer;
  std::atomic<LearnStage> mStage{LearnStage::Idle};
  // What getHighPassFreq answers: whole Hz, or -1 while the high-pass is off (written under mMutex).
  std::atomic<double> mPublishedHighPass{-1.0};

  // Who holds the recording: learn (trying only, never waiting) or one of reset, loadRecording, startRun
  // and the stream settings, which wait for a block in progress to let go. mRecordMutex keeps those
  // apart from one another first, so that only the one in front waits on mRecordHeld.
  std::atomic<bool> mRecordHeld{false};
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

  // The worker's wake-ups: mWake is signalled by non-audio threads only, mRunEnded by the worker at the
  // end of each run; both with mWorkerMutex. The audio thread stores mRunRequested and nothing else.
  std::mutex mWorkerMutex;
  std::condition_variable mWake;
  std::condition_variable mRunEnded;
  std::atomic<bool> mRunRequested{false};
  std::atomic<bool> mStopWorker{false};
  // Handed over with the request: the run was started by a full recording (the worker prints the warning).
  bool mFullRecordingRun = false;
  // Null blocks learn has dropped whose line the worker has not printed yet.
  std::atomic<uint32_t> mNullBlocks{0};
};
