#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <cmath>

Config QuilloTarvel::MakeConfig()
{
  Config c;
  c.nParams = 6;
  c.nPresets = 1;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = "QuilloTarvel";
  c.productName = "QuilloTarvel";
  c.mfrName = "Quillo";
  c.vendorVersion = 0x00010002;
  c.uniqueID = MakeFourCharCode("diRo");
  c.mfrID = MakeFourCharCode("QuLo");
  c.latency = 0;
  c.maxLatency = kOversampledLatency;
  c.plugDoesMidiIn = false;
  c.plugDoesMidiOut = false;
  c.plugDoesMPE = false;
  c.plugDoesChunks = true;
  c.plugType = 0;
  c.plugHasUI = true;
  c.plugWidth = 800;
  c.plugHeight = 600;
  c.plugHostResize = false;
  c.plugMinWidth = 266;
  c.plugMaxWidth = 2400;
  c.plugMinHeight = 200;
  c.plugMaxHeight = 1800;
  c.idleTimerIntervalMs = 50;
  return c;
}

QuilloTarvel::QuilloTarvel(const InstanceInfo& info) : Plugin(info, MakeConfig())
{
  const Config& config = GetConfig();
  SetEditorSize(config.plugWidth, config.plugHeight);
  SetEditorSizeLimits(config.plugMinWidth, config.plugMaxWidth, config.plugMinHeight, config.plugMaxHeight);

  EditorInitFunction = [this] { LoadEditorPage(); };
  mPreferences = LoadPreferences();

  mInputHistory.assign(kHistoryLength, 0.0);
  mInputFrame.assign(kHistoryLength, 0.0);
  mInputBins.assign(kHistoryLength, FFTComplex{});
  mInputSpectrum.assign(kSpectrumBins, 0.0);
  mEditorInputSpectrum.assign(kSpectrumBins, 0.0);
  mOutputHistory.assign(kHistoryLength, 0.0);
  mOutputFrame.assign(kHistoryLength, 0.0);
  mOutputBins.assign(kHistoryLength, FFTComplex{});
  mOutputSpectrum.assign(kSpectrumBins, 0.0);
  mEditorOutputSpectrum.assign(kSpectrumBins, 0.0);
  // Our own: what the analysis needs, made here so that no block allocates it.
  mInputMeans = std::make_unique<std::atomic<double>[]>(kMeansRingLength);
  mOutputMeans = std::make_unique<std::atomic<double>[]>(kMeansRingLength);
  for (int i = 0; i < kMeansRingLength; ++i)
  {
    mInputMeans[static_cast<std::size_t>(i)].store(0.0, std::memory_order_relaxed);
    mOutputMeans[static_cast<std::size_t>(i)].store(0.0, std::memory_order_relaxed);
  }
  for (FinderResult& result : mFinderResults)
    result.filters.reserve(kSpectrumBins);
  mSpectrumFFT = std::make_unique<RealFFT>(kHistoryLength);
  mFFTInput.assign(kHistoryLength, 0.0f);
  mWindow.resize(kHistoryLength);
  for (int i = 0; i < kHistoryLength; ++i)
  {
    // Four-term Blackman-Harris, symmetric: angles in double, cosines and the sum in single precision.
    constexpr float a0 = 0.35875f, a1 = -0.48829f, a2 = 0.14128f, a3 = -0.01168f;
    const double denominator = kHistoryLength - 1;
    const auto c1 = std::cos(static_cast<float>(i * 6.283185307179586 / denominator));
    const auto c2 = std::cos(static_cast<float>(i * 12.566370614359172 / denominator));
    const auto c3 = std::cos(static_cast<float>(i * 18.84955592153876 / denominator));
    const float w = ((a1 * c1 + a0) + a2 * c2) + a3 * c3;
    mWindow[static_cast<std::size_t>(i)] = static_cast<double>(w);
  }
  mOversampledBlock = [this](double** inputs, double** outputs, int nFrames)
  { ProcessOversampledBlock(inputs, outputs, nFrames); };

  DeclareParameters();

  for (int i = 0; i < kNumBands; ++i)
  {
    mBands[i] = std::make_unique<eqBand>();
    mBandDynamics[i] = std::make_unique<BandDynamics>(10.0, 100.0, 100.0, 5000.0);
    mBandDynamics[i]->setNumChannels(1);
    mBandDynamics[i]->setAutoKnee(false);
    mBandDynamics[i]->setKnee(0.0);
    mBandDynamics[i]->setRatio(10.0);
  }

  mHarmonicFinder = std::make_unique<HarmonicFinder>(kSpectrumBins);
  mHarmonicFinder->setNumHarmonics(30);
  mHarmonicFinder->setWidthDivisor(8.0);
  // The analysis thread's finder, in step with the other one (see ChooseAnalysisMode).
  mAnalysisFinder = std::make_unique<HarmonicFinder>(*mHarmonicFinder);

  mLearner = std::make_unique<BalanceLearner>();
  mLearner->setWholeUnitRounding(true);

  // Taken while both learning flags are still off, so "Empty" restores the defaults without learning.
  MakeDefaultPreset(nullptr, 1);

  // A new instance learns from its first audio.
  mLearnHarmonics.store(true);
  mLearnBalance.store(true);

  for (auto& band : mBands)
    band->setEnabled(false);
  eqBand& vShape = *mBands[kVShapeBand];
  vShape.setEnabled(true);
  vShape.setQ(0.5);
  vShape.setFrequency(800);
  vShape.setGain(0.0);
  eqBand& tilt = *mBands[kTiltBand];
  tilt.setEnabled(true);
  tilt.setType(kTilt);
  tilt.setGain(0.0);
}

QuilloTarvel::~QuilloTarvel()
{
  // A tick on the timer's own thread and the analysis thread read the members below: both end before any of
  // them goes.
  StopIdleTimer();
  StopAnalysisThread();

  for (auto* buffer : {&mInputHistory, &mInputFrame, &mInputSpectrum, &mOutputHistory, &mOutputFrame, &mOutputSpectrum})
  {
    buffer->clear();
    buffer->shrink_to_fit();
  }
  mInputBins.clear();
  mInputBins.shrink_to_fit();
  mOutputBins.clear();
  mOutputBins.shrink_to_fit();

  // The learner's destructor cancels and joins a running worker before anything of it is released.
  mLearner.reset();
  mHarmonicFinder.reset();
  for (int i = 0; i < kNumBands; ++i)
  {
    mBands[i].reset();
    mBandDynamics[i].reset();
  }
  mUserPresetNames.clear();
}

void QuilloTarvel::RunBetweenBlocks(const std::function<void()>& change)
{
  const BlockGate::Held held(mBlockGate);
  // The analysis thread's request in progress (at most a few hundred microseconds) ends first: a change may
  // clear the buffers it works in, and the finder it analyses with follows the change.
  std::lock_guard<std::recursive_mutex> analysis(mAnalysisMutex);
  change();
  FollowFinderChange();
}

void QuilloTarvel::RestartLearning()
{
  RunBetweenBlocks(
      [this]
      {
        ArmSettleCountdown();
        mLearner->reset();
        RearmHarmonicPhase();
        mLearnHarmonics.exchange(true);
        mLearnBalance.exchange(true);
        mLearningDone.exchange(false);
        for (int i = 0; i < kNumLearnedBands; ++i)
          mBands[i]->setEnabled(false);
      });
}

void QuilloTarvel::ArmSettleCountdown()
{
  const std::int32_t blockSize = mStreamBlockSize.load(std::memory_order_relaxed);
  const std::int32_t rate = mStreamSampleRate.load(std::memory_order_relaxed);
  // Without a stream yet the countdown is armed again by the first stream settings.
  mSettleCountdown.store(blockSize > 0 ? (rate * 5) / blockSize : 0, std::memory_order_relaxed);
}

void QuilloTarvel::StopLearning()
{
  mLearnHarmonics.exchange(false);
  mLearnBalance.exchange(false);
  mLearningDone.exchange(true);
}

void QuilloTarvel::ClearAnalysisBuffers()
{
  for (auto* buffer : {&mInputHistory, &mOutputHistory, &mInputFrame, &mOutputFrame, &mInputSpectrum, &mOutputSpectrum})
    std::fill(buffer->begin(), buffer->end(), 0.0);
  // The analysis's rings read as zeros up to here.
  mMeansClearedAt.store(mMeansWritten.load(std::memory_order_relaxed), std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mSpectrumMutex);
  std::fill(mEditorInputSpectrum.begin(), mEditorInputSpectrum.end(), 0.0);
  std::fill(mEditorOutputSpectrum.begin(), mEditorOutputSpectrum.end(), 0.0);
}
