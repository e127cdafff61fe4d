/*
 * A test subclass of QuilloTarvel that uses using-declarations to make its protected steps and
 * members public. Create is the factory handed to HostDriver, and Of casts the driver's plug-in
 * back to the probe, which is only valid for drivers built with that factory. FillMeans preloads
 * both analysis rings and their counters, and InOrder unrolls a history ring into time order.
 */
#pragma once

#include "platform/HostDriver.h"
#include "plugin/QuilloTarvel.h"

// The plug-in with its insides open for tests: the members and the audio path's steps, as they are.
class QuilloTarvelProbe : public QuilloTarvel
{
public:
  // With no argument, the probe is built from a default InstanceInfo.
  explicit QuilloTarvelProbe(const InstanceInfo& info = InstanceInfo{}) : QuilloTarvel(info) {}
  // The returned object is new-allocated and owned by the caller, such as the driver.
  static Plugin* Create(const InstanceInfo& info) { return new QuilloTarvelProbe(info); }
  // The probe inside a driver.
  static QuilloTarvelProbe& Of(HostDriver& driver) { return static_cast<QuilloTarvelProbe&>(driver.GetPlugin()); }

  using QuilloTarvel::ComputeComplexSpectrum;
  using QuilloTarvel::LoadPreferences;
  using QuilloTarvel::LoadUserPreset;
  using QuilloTarvel::PlaceBalanceBands;
  using QuilloTarvel::ProcessOversampledBlock;
  using QuilloTarvel::RefreshLearnedGains;
  using QuilloTarvel::RunBalancePhase;
  using QuilloTarvel::RunHarmonicPhase;
  using QuilloTarvel::SavePreferences;
  using QuilloTarvel::SaveUserPreset;
  using QuilloTarvel::ScanUserPresets;
  using QuilloTarvel::SetEditorReadsSpectra;
  using QuilloTarvel::SetUpCutBands;
  using QuilloTarvel::UpdateSpectra;
  using QuilloTarvel::UserFolder;

  using QuilloTarvel::mAnalysisMutex;
  using QuilloTarvel::mBandDynamics;
  using QuilloTarvel::mBands;
  using QuilloTarvel::mConstantLoudness;
  using QuilloTarvel::mCorrectiveAmount;
  using QuilloTarvel::mEditorInputSpectrum;
  using QuilloTarvel::mEditorOutputSpectrum;
  using QuilloTarvel::mFoundFilterCount;
  using QuilloTarvel::mHarmonicFinder;
  using QuilloTarvel::mInputHistory;
  using QuilloTarvel::mInputHistoryPos;
  using QuilloTarvel::mInputMeans;
  using QuilloTarvel::mInputMeter;
  using QuilloTarvel::mInputSpectrum;
  using QuilloTarvel::mLearnBalance;
  using QuilloTarvel::mLearner;
  using QuilloTarvel::mLearnHarmonics;
  using QuilloTarvel::mLearningDone;
  using QuilloTarvel::mMeansClaimed;
  using QuilloTarvel::mMeansWritten;
  using QuilloTarvel::mOutputHistory;
  using QuilloTarvel::mOutputHistoryPos;
  using QuilloTarvel::mOutputMeans;
  using QuilloTarvel::mOutputMeter;
  using QuilloTarvel::mOutputSpectrum;
  using QuilloTarvel::mOversampler;
  using QuilloTarvel::mPreferences;
  using QuilloTarvel::mReinitPending;
  using QuilloTarvel::mRequestsDropped;
  using QuilloTarvel::mRequestsPosted;
  using QuilloTarvel::mRequestsTaken;
  using QuilloTarvel::mSamplesSinceSpectrum;
  using QuilloTarvel::mSettleCountdown;
  using QuilloTarvel::mSpectrumMutex;
  using QuilloTarvel::mStreamBlockSize;
  using QuilloTarvel::mStreamChannels;
  using QuilloTarvel::mStreamSampleRate;
  using QuilloTarvel::mTonalAmount;
  using QuilloTarvel::mUiOpen;
  using QuilloTarvel::mUserPresetNames;

  // Writes the analysis's rings as if blocks had appended these means (the newest last) to both.
  void FillMeans(const std::vector<double>& input, const std::vector<double>& output)
  {
    // The output vector is indexed by the input's positions, so it must be at least as long as the
    // input.
    for (std::size_t i = 0; i < input.size(); ++i)
    {
      mInputMeans[i].store(input[i]);
      mOutputMeans[i].store(output[i]);
    }
    // Both counters are set to the same count, as though every claimed slot had also been written.
    mMeansClaimed.store(static_cast<std::int64_t>(input.size()));
    mMeansWritten.store(static_cast<std::int64_t>(input.size()));
  }

  // The history ring in time order, oldest first.
  static std::vector<double> InOrder(const std::vector<double>& ring, std::int32_t pos)
  {
    // pos marks the oldest entry and must lie in 0..size. For example, ring {a, b, c, d} with pos
    // 1 gives {b, c, d, a}.
    std::vector<double> ordered(ring.begin() + pos, ring.end());
    ordered.insert(ordered.end(), ring.begin(), ring.begin() + pos);
    return ordered;
  }
};
