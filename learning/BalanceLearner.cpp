#include "learning/BalanceLearner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
// Blocks whose largest sample lies below -90 dBFS are not recorded.
constexpr double kSilenceDb = -90.0;
// Loudness must hold still this long before the analysis starts.
constexpr int kSettleSeconds = 2;
// How often the worker looks for a hand-over (and tops the recording's reserve up) while recording is
// armed: once something has been recorded, and before. The reserve lasts 0.34 s even at 384 kHz.
constexpr std::chrono::milliseconds kRecordingPoll{10};
constexpr std::chrono::milliseconds kArmedPoll{100};

constexpr double kHighPassQ = 0.7;
constexpr int32_t kHighPassDefaultHz = 30;

// The recording's integrated meter: its target gain is what the worker normalises the recording by, to
// -24 LUFS for the loudest integrated reading.
std::unique_ptr<AutoGainLUFSIntegrated> makeRecordingMeter(int32_t numChannels, int32_t sampleRate)
{
  auto meter = std::make_unique<AutoGainLUFSIntegrated>();
  // Fed on the audio thread for as long as the recording grows: its histogram is made here, once.
  meter->setHistogram(true);
  meter->setNumChannels(numChannels);
  meter->prepare(sampleRate);
  meter->setGate(-100.0);
  meter->setTargetLoudness(-24.0);
  return meter;
}

int64_t steadyNanoseconds()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The worker runs beside the host's audio, never in its place. A Linux thread inherits its creator's
// scheduling policy, priority and CPU affinity, and a host may build the plug-in on its real-time audio
// thread, pinned to one core: the worker takes the normal policy, gives up a raised nice value and spreads
// over the CPUs the process may use (those of its main thread). Each step that fails leaves what was
// inherited. (A Windows thread starts at normal priority on the process's CPUs anyway.)
void becomeBackgroundThread()
{
#if defined(__linux__)
  const sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  if (getpriority(PRIO_PROCESS, 0) < 0)
    setpriority(PRIO_PROCESS, 0, 0); // on Linux the calling thread's nice value
  cpu_set_t processCpus;
  CPU_ZERO(&processCpus);
  if (sched_getaffinity(getpid(), sizeof processCpus, &processCpus) == 0)
    sched_setaffinity(0, sizeof processCpus, &processCpus);
  // Named last: a thread that shows the name has taken its policy (and top and perf show what it is).
  pthread_setname_np(pthread_self(), "tarvel-learner");
#endif
}

// learn's hold on the recording: taken only when free, never waited for.
class TryHoldRecording
{
public:
  explicit TryHoldRecording(std::atomic<bool>& held)
      : mHeld(held), mOwns(!held.exchange(true, std::memory_order_acquire))
  {
  }
  ~TryHoldRecording()
  {
    if (mOwns)
      mHeld.store(false, std::memory_order_release);
  }
  TryHoldRecording(const TryHoldRecording&) = delete;
  TryHoldRecording& operator=(const TryHoldRecording&) = delete;
  explicit operator bool() const { return mOwns; }

private:
  std::atomic<bool>& mHeld;
  bool mOwns;
};

// Everyone else's: first in line through the mutex, then waiting for a block in progress (a few
// microseconds) to let go.
class HoldRecording
{
public:
  HoldRecording(std::mutex& line, std::atomic<bool>& held) : mLine(line), mHeld(held)
  {
    while (mHeld.exchange(true, std::memory_order_acquire))
      std::this_thread::yield();
  }
  ~HoldRecording() { mHeld.store(false, std::memory_order_release); }
  HoldRecording(const HoldRecording&) = delete;
  HoldRecording& operator=(const HoldRecording&) = delete;

private:
  std::lock_guard<std::mutex> mLine;
  std::atomic<bool>& mHeld;
};
} // namespace

BalanceLearner::BalanceLearner() : mRecording(kMaxRecordedSamples, 2), mClock(steadyNanoseconds)
{
  for (auto& section : mSections)
    section.setNumChannels(2);
  mHighPass.setNumChannels(2);
  setSampleRate(44100);
  {
    std::lock_guard lock(mMutex);
    mHighPass.setQ(kHighPassQ);
    mHighPass.setFrequency(kHighPassDefaultHz);
    mHighPass.setEnabled(true);
    publishHighPass();
  }
  reset();
  mWorker = std::thread(&BalanceLearner::runWorker, this);
}

BalanceLearner::~BalanceLearner()
{
  {
    std::lock_guard lock(mWorkerMutex);
    mStopWorker.store(true);
    mCancel.store(true); // a run in progress stops at its next check
  }
  mWake.notify_one();
  mWorker.join();
}

// --- the worker thread ------------------------------------------------------------------------------------

void BalanceLearner::runWorker()
{
  becomeBackgroundThread();
  std::unique_lock lock(mWorkerMutex);
  while (!mStopWorker.load())
  {
    lock.unlock();
    printLearnDiagnostics();
    if (mRunRequested.exchange(false))
    {
      if (mFullRecordingRun)
        std::cout << "WARNING: Learning buffer full, processing with current data" << std::endl;
      mFullRecordingRun = false;
      mStartTime = mClock();
      learnWorker();
    }
    else
      mRecording.fillReserve();
    lock.lock();
    if (mStopWorker.load() || mRunRequested.load())
      continue;
    // Only the audio thread can bring a run without a signal, and only while it records: look again
    // shortly then; otherwise sleep until another thread signals.
    if (mArmed.load() || mBusy.load())
      mWake.wait_for(lock, mRecordedFrames.load() > 0 ? kRecordingPoll : kArmedPoll);
    else
      mWake.wait(lock);
  }
  lock.unlock();
  printLearnDiagnostics();
}

void BalanceLearner::wakeWorker()
{
  std::lock_guard lock(mWorkerMutex);
  mWake.notify_one();
}

void BalanceLearner::printLearnDiagnostics()
{
  for (uint32_t lines = mNullBlocks.exchange(0); lines > 0; --lines)
    std::cerr << "ERROR: audioData is null in learn()" << std::endl;
}

void BalanceLearner::announceRunEnded()
{
  mRunning.store(false);
  std::lock_guard lock(mWorkerMutex);
  mRunEnded.notify_all();
}

void BalanceLearner::waitForRun()
{
  std::unique_lock lock(mWorkerMutex);
  mWake.notify_one(); // a run handed over since the worker last looked is taken up now
  // Timed, because no one signals a hand-over that a state restore undid before it began.
  while (mBusy.load() || mRunning.load())
    mRunEnded.wait_for(lock, kRecordingPoll);
}

// --- settings ---------------------------------------------------------------------------------------------

void BalanceLearner::setNumChannels(int32_t numChannels)
{
  mRequestedNumChannels.store(std::clamp(numChannels, 0, kMaxChannels));
  if (!mBusy.load())
    applyStreamSettings();
}

void BalanceLearner::setSampleRate(int32_t sampleRate)
{
  if (sampleRate <= 0)
    return;
  mRequestedSampleRate.store(sampleRate);
  if (!mBusy.load())
    applyStreamSettings();
}

void BalanceLearner::applyStreamSettings()
{
  // The owner stores its request before it looks at mBusy and the worker clears mBusy before it applies,
  // so a request made while a run ends is applied by one of the two (both sequentially consistent).
  // Lock order: the recording, the settings, the results.
  const HoldRecording recording(mRecordMutex, mRecordHeld);
  std::lock_guard lock(mSettingsMutex);
  const int32_t channels = mRequestedNumChannels.load();
  mNumChannels.store(channels);
  for (auto& section : mSections)
    section.setNumChannels(channels);
  mHighPass.setNumChannels(channels);

  mSampleRate.store(mRequestedSampleRate.load());
  {
    std::lock_guard resultsLock(mMutex); // the set-up reads the published gains
    prepareEQ();
  }
  if (mArmed.load() && !mBusy.load())
    prepareRecording();
}

void BalanceLearner::prepareRecording()
{
  const int32_t channels = mNumChannels.load();
  const int32_t rate = mSampleRate.load();
  const bool channelsChanged = mRecording.numChannels() != channels;
  if (channelsChanged)
  {
    // A recording of another channel count cannot go on: it starts again (its chunks stay for the new
    // channels), with a meter of the new count.
    mRecording.restart(channels);
    mRecordedFrames.store(0);
  }
  // A meter that has measured part of the recording stays for the rest of it, whatever the rate does.
  const bool unused = mRecording.frames() == 0;
  if (!mLUFSAnalyzer || channelsChanged || (unused && mLUFSAnalyzer->getSampleRate() != rate))
    mLUFSAnalyzer = makeRecordingMeter(channels, rate);
}

void BalanceLearner::setLearnHook(LearnHook hook) { mLearnHook = std::move(hook); }

void BalanceLearner::setClock(Clock clock) { mClock = clock ? std::move(clock) : Clock(steadyNanoseconds); }

void BalanceLearner::setTimeout(bool enabled, int32_t seconds)
{
  mTimeoutEnabled = enabled;
  mTimeoutSeconds = seconds;
}

// --- recording --------------------------------------------------------------------------------------------

void BalanceLearner::emptyRecording()
{
  const int32_t numChannels = mNumChannels.load();
  mRecording.clear(numChannels);
  mRecordedFrames.store(0);
  mAudioLearned.assign(static_cast<std::size_t>(numChannels), {});
}

void BalanceLearner::reset() { rearm(false); }

void BalanceLearner::resumeRecording() { rearm(true); }

void BalanceLearner::rearm(bool keepResults)
{
  const HoldRecording recording(mRecordMutex, mRecordHeld);
  if (mBusy.load() || mRunning.load())
    mCancel.store(true);
  waitForRun();
  mCancel.store(false);

  mRunning.store(false);
  mBusy.store(false);
  mArmed.store(true);
  mStage.store(LearnStage::Idle);
  mSettleSamplesLeft = 0;
  mLastRoundedLoudness = 0.0;

  emptyRecording();
  // The next recording's meter, made here so that learn never makes one.
  mLUFSAnalyzer = makeRecordingMeter(mNumChannels.load(), mSampleRate.load());

  {
    std::lock_guard lock(mMutex);
    if (!keepResults)
      for (auto& gain : mBandGains)
        gain.store(0.0, std::memory_order_relaxed);
    for (auto& section : mSections)
    {
      if (!keepResults)
        section.setGain(0.0);
      section.markDirty();
    }
    mMeasuredLevels.fill(-48.0);
    mHighPass.markDirty();
    // A run leaves its tail in the sections (and a run on bad input may leave worse): every run after a
    // reset starts from silence, as a fresh learner's does.
    for (auto& section : mSections)
      section.clearHistory();
    mHighPass.clearHistory();
    mReferenceLevel = -100.0;
    mArmed.store(true);
    mStage.store(LearnStage::Idle);
  }
  wakeWorker(); // recording is armed again: the worker looks out for the hand-over and keeps the reserve
}

void BalanceLearner::learn(double* const* audioData, int32_t frames)
{
  if (!mArmed.load())
    return;
  // A reset (or a stream change, a recording handed in) holds the recording: this block is dropped rather
  // than waited for.
  const TryHoldRecording recording(mRecordHeld);
  if (!recording || !mArmed.load())
    return;
  if (mLearnHook)
    mLearnHook(LearnPoint::Entered);

  const int32_t numChannels = mNumChannels.load(std::memory_order_relaxed);
  bool nullInput = audioData == nullptr;
  for (int32_t c = 0; !nullInput && c < numChannels; ++c)
    nullInput = audioData[c] == nullptr;
  if (nullInput)
  {
    mNullBlocks.fetch_add(1, std::memory_order_relaxed); // the worker prints its line
    return;
  }
  frames = std::max(frames, 0);

  double peak = 0.0;
  bool finite = true;
  for (int32_t c = 0; c < numChannels; ++c)
    for (int32_t i = 0; i < frames; ++i)
    {
      const double magnitude = std::fabs(audioData[c][i]);
      finite = finite && magnitude <= std::numeric_limits<double>::max();
      peak = std::max(peak, magnitude);
    }
  if (20.0 * std::log10(std::max(peak, 1e-9)) < kSilenceDb)
  {
    storeStageUnlessRestored(LearnStage::Idle);
    return;
  }
  // A block holding a NaN or an infinity would poison the meter and, through the recording, the sections'
  // history for every later run: it is dropped like a null block, without a message. So is a block that
  // finds no meter, which reset and the stream settings make ahead whenever recording is armed.
  if (!finite || !mLUFSAnalyzer)
    return;

  if (mRecording.frames() > mMaxRecordedSamples.load(std::memory_order_relaxed))
  {
    if (!mBusy.load() && !mRunning.load())
    {
      if (mLearnHook)
        mLearnHook(LearnPoint::HandOver);
      handOver(true);
    }
    return;
  }

  // Into chunks the worker has made ahead: no allocation, no copy of what came before.
  mRecording.append(audioData, frames);
  mRecordedFrames.store(mRecording.frames());
  if (mLearnHook)
    mLearnHook(LearnPoint::Recorded);
  storeStageUnlessRestored(LearnStage::Recording);

  // process has just read the integrated loudness (which changes only every 100 ms of audio).
  mLUFSAnalyzer->process(audioData, frames);
  const double rounded =
      settleLoudness(mLUFSAnalyzer->getLastLoudness(), mWholeUnitRounding.load(std::memory_order_relaxed));

  if (rounded != mLastRoundedLoudness)
  {
    mSettleSamplesLeft = kSettleSeconds * mSampleRate.load(std::memory_order_relaxed);
    mLastRoundedLoudness = rounded;
    return;
  }
  storeStageUnlessRestored(LearnStage::Settling);
  mSettleSamplesLeft -= frames;
  if (mSettleSamplesLeft > 0)
    return;
  if (mBusy.load() || mRunning.load())
    return;
  if (mLearnHook)
    mLearnHook(LearnPoint::HandOver);
  handOver(false);
}

void BalanceLearner::storeStageUnlessRestored(LearnStage stage)
{
  // While recording is armed the stage is never Finished except through a state restore that has just
  // stopped the recording; that Finished must stand, or the owner would wait for a run that never comes.
  LearnStage current = mStage.load();
  while (current != LearnStage::Finished && current != stage && !mStage.compare_exchange_weak(current, stage))
  {
  }
}

bool BalanceLearner::restoredDuringRun() const { return mRestoreCount.load() != mRunRestoreCount; }

bool BalanceLearner::handOver(bool fullRecording)
{
  // The restore count is read before recording is disarmed: a restore that disarms first makes the
  // exchange fail (no run); one that comes after counts past this value, and the worker sees it.
  const uint32_t restores = mRestoreCount.load();
  // Busy before disarmed, so that the learner never looks neither armed nor busy in between: to the
  // owner (isLearning) and to the worker deciding whether it may sleep until signalled.
  mBusy.store(true);
  bool armed = true;
  if (!mArmed.compare_exchange_strong(armed, false))
  {
    mBusy.store(false);
    return false;
  }
  mRunRestoreCount = restores;
  mFullRecordingRun = fullRecording;
  mRunning.store(true);
  mCancel.store(false);
  // The worker takes the run up at its next look, within kRecordingPoll; the release orders the recording,
  // the meter and everything above before it.
  mRunRequested.store(true);
  return true;
}

int64_t BalanceLearner::getRecordedFrames() const { return mRecordedFrames.load(); }

int64_t BalanceLearner::getReservedFrames()
{
  // Once the recording is handed over (or while a reset empties it) the store is not this thread's to
  // read, and learn records nothing: nothing to wait for.
  const TryHoldRecording recording(mRecordHeld);
  if (!recording || !mArmed.load())
    return INT64_MAX;
  return mRecording.reservedFrames();
}

bool BalanceLearner::loadRecording(std::vector<std::vector<double>> recording)
{
  const HoldRecording held(mRecordMutex, mRecordHeld);
  const int32_t numChannels = mNumChannels.load();
  if (!mArmed.load() || mBusy.load() || mRunning.load() || recording.size() != static_cast<std::size_t>(numChannels))
    return false;
  for (const auto& channel : recording)
  {
    if (channel.size() != recording[0].size())
      return false;
    // learn drops a block holding a NaN or an infinity; a whole recording holding one is refused.
    for (const double sample : channel)
      if (!std::isfinite(sample))
        return false;
  }

  mRecording.clear(numChannels);
  mAudioLearned = std::move(recording);
  mRecordedFrames.store(mAudioLearned.empty() ? 0 : static_cast<int64_t>(mAudioLearned[0].size()));
  mLUFSAnalyzer = makeRecordingMeter(numChannels, mSampleRate.load());
  // Fed in host-sized blocks, so that the meter reads the loudness at the same points as learn would.
  constexpr std::size_t kBlock = 512;
  std::array<double*, kMaxChannels> pointers{};
  const std::size_t frames = mAudioLearned.empty() ? 0 : mAudioLearned[0].size();
  for (std::size_t start = 0; start < frames; start += kBlock)
  {
    for (int32_t c = 0; c < numChannels; ++c)
      pointers[static_cast<std::size_t>(c)] = mAudioLearned[static_cast<std::size_t>(c)].data() + start;
    mLUFSAnalyzer->process(pointers.data(), static_cast<int32_t>(std::min(kBlock, frames - start)));
  }
  mStage.store(LearnStage::Settling);
  return true;
}

bool BalanceLearner::startRun()
{
  bool started = false;
  {
    const HoldRecording recording(mRecordMutex, mRecordHeld);
    started = !mBusy.load() && !mRunning.load() && handOver(false);
  }
  if (started)
    wakeWorker();
  return started;
}

// --- results ----------------------------------------------------------------------------------------------

double BalanceLearner::getBandGain(int band) const
{
  return (band >= 0 && band < kNumBands) ? mBandGains[static_cast<std::size_t>(band)].load(std::memory_order_relaxed)
                                         : 0.0;
}

// The band set-up never changes but while the worker measures a band, and that is not published: the
// standard set-up is what every reader sees, without a lock.
double BalanceLearner::getBandFreq(unsigned band) const
{
  return band < kNumBands ? static_cast<double>(static_cast<int32_t>(mCentreFrequencies[band])) : 0.0;
}

double BalanceLearner::getBandQ(unsigned band) const { return band < kNumBands ? kBandLayout[band].q : 0.0; }

int32_t BalanceLearner::getBandType(unsigned band) const { return band < kNumBands ? kBandLayout[band].type : 4; }

void BalanceLearner::publishHighPass()
{
  mPublishedHighPass.store(mHighPass.isEnabled() ? static_cast<double>(mHighPass.getFrequency()) : -1.0);
}

double BalanceLearner::getMeasuredLevel(int band)
{
  std::lock_guard lock(mMutex);
  return (band >= 0 && band < kNumBands) ? mMeasuredLevels[static_cast<std::size_t>(band)] : -48.0;
}

double BalanceLearner::getReferenceLevel()
{
  std::lock_guard lock(mMutex);
  return mReferenceLevel;
}

double BalanceLearner::settleLoudness(double loudness, bool wholeUnits)
{
  if (wholeUnits)
    loudness = std::round(loudness);
  return std::round(10.0 * loudness) / 10.0;
}

double BalanceLearner::getNormalisationGain()
{
  std::lock_guard lock(mMutex);
  return mNormalisationGain;
}

double BalanceLearner::getDominantFrequency()
{
  std::lock_guard lock(mMutex);
  return mDominantFrequency;
}

void BalanceLearner::setBandGain(int band, double gainDb)
{
  if (band < 0 || band >= kNumBands)
    return;
  std::lock_guard lock(mMutex);
  mBandGains[static_cast<std::size_t>(band)].store(std::isfinite(gainDb) ? gainDb : 0.0, std::memory_order_relaxed);
  prepareEQ();
  mArmed.store(false);
  mStage.store(LearnStage::Finished);
  // Counted last, after recording is disarmed (see startWorker).
  mRestoreCount.fetch_add(1);
}

void BalanceLearner::setHighPassFreq(double frequencyHz)
{
  std::lock_guard lock(mMutex);
  if (!(frequencyHz >= 0.0))
    mHighPass.setEnabled(false);
  else
  {
    // Restored values beyond any audio rate are limited rather than overflowing the whole-hertz field.
    mHighPass.setFrequency(static_cast<int32_t>(std::min(frequencyHz, 1.0e6)));
    mHighPass.setEnabled(true);
  }
  publishHighPass();
  prepareEQ();
  mArmed.store(false);
  mRestoreCount.fetch_add(1);
}

// --- filtering --------------------------------------------------------------------------------------------

void BalanceLearner::prepareEQ()
{
  const int32_t rate = mSampleRate.load();
  mHighPass.setType(2);
  mHighPass.setSampleRate(rate);
  for (int band = 0; band < kNumBands; ++band)
  {
    auto& section = mSections[static_cast<std::size_t>(band)];
    section.setType(kBandLayout[static_cast<std::size_t>(band)].type);
    section.setQ(kBandLayout[static_cast<std::size_t>(band)].q);
    section.setGain(mBandGains[static_cast<std::size_t>(band)].load(std::memory_order_relaxed));
    section.setSampleRate(rate);
    section.setFrequency(static_cast<int32_t>(mCentreFrequencies[static_cast<std::size_t>(band)]));
    section.setEnabled(true);
  }
}

void BalanceLearner::processEQ(double* const* channels, int32_t frames)
{
  std::array<double, kNumBands> gains;
  {
    std::lock_guard lock(mMutex);
    for (std::size_t band = 0; band < gains.size(); ++band)
      gains[band] = mBandGains[band].load(std::memory_order_relaxed);
  }
  mHighPass.process(channels, frames);
  for (int band = 0; band < kNumBands; ++band)
  {
    auto& section = mSections[static_cast<std::size_t>(band)];
    section.setGain(std::clamp(gains[static_cast<std::size_t>(band)], -mMaxCorrection, mMaxCorrection));
    section.process(channels, frames);
  }
}

void BalanceLearner::assignDataToPtr(std::vector<std::vector<double>>* data)
{
  if (data == nullptr || data->empty())
  {
    std::cerr << "ERROR: assignDataToPtr called with null or empty data" << std::endl;
    return;
  }
  const std::size_t count = std::min<std::size_t>(data->size(), kMaxChannels);
  for (std::size_t i = 0; i < count; ++i)
  {
    auto& channel = (*data)[i];
    if (channel.empty())
    {
      std::cerr << "WARNING: Channel " << i << " is empty or out of bounds" << std::endl;
      mChannelPointers[i] = nullptr;
    }
    else
      mChannelPointers[i] = channel.data();
  }
}
