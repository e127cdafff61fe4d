#pragma once

#include "platform/HostDriver.h"
#include "plugin/QuilloTarvel.h"

// The plug-in with its insides open for tests: the members and the audio path's steps, as they are.
class QuilloTarvelProbe : public QuilloTarvel
{
public:
  explicit QuilloTarvelProbe(const InstanceInfo& info = InstanceInfo{}) : QuilloTarvel(info) {}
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
  using QuilloTarvel::SetUpCutBands;
  using QuilloTarvel::UpdateSpectra;
  using QuilloTarvel::UserFolder;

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
  using QuilloTarvel::mInputMeter;
  using QuilloTarvel::mInputSpectrum;
  using QuilloTarvel::mLearnBalance;
  using QuilloTarvel::mLearner;
  using QuilloTarvel::mLearnHarmonics;
  using QuilloTarvel::mLearningDone;
  using QuilloTarvel::mOutputHistory;
  using QuilloTarvel::mOutputHistoryPos;
  using QuilloTarvel::mOutputMeter;
  using QuilloTarvel::mOutputSpectrum;
  using QuilloTarvel::mOversampler;
  using QuilloTarvel::mPreferences;
  using QuilloTarvel::mReinitPending;
  using QuilloTarvel::mSamplesSinceSpectrum;
  using QuilloTarvel::mSettleCountdown;
  using QuilloTarvel::mSpectrumMutex;
  using QuilloTarvel::mStreamBlockSize;
  using QuilloTarvel::mStreamChannels;
  using QuilloTarvel::mStreamSampleRate;
  using QuilloTarvel::mTonalAmount;
  using QuilloTarvel::mUiOpen;
  using QuilloTarvel::mUserPresetNames;

  // The history ring in time order, oldest first.
  static std::vector<double> InOrder(const std::vector<double>& ring, std::int32_t pos)
  {
    std::vector<double> ordered(ring.begin() + pos, ring.end());
    ordered.insert(ordered.end(), ring.begin(), ring.begin() + pos);
    return ordered;
  }
};
