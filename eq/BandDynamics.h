#pragma once

#include <cstdint>
#include <vector>

// One smoothing follower: the value it has reached, the integer sample rate its
// coefficients were made for, and the coefficients used while the input rises
// above the value (attack) and otherwise (release). A coefficient of 0 follows
// at once. BandDynamics smooths its reduction with it; eqBand's dynamic mode
// follows each channel's level with it.
struct BandEnvelope
{
  double value = 0.0;
  std::int32_t sampleRate = 0;
  double attack = 0.0;
  double release = 0.0;
};

// BandDynamics: a compressor for one or more channels of 64-bit samples,
// processed in place.
//
//   detector     instantaneous level (modes 0 and 1) or RMS over a window of
//                1 to 8192 samples (mode 2); fed from the channel average, or
//                with feedback detection from the sidechain or from the
//                output one block earlier
//   gain         computed in the natural-log domain: threshold, ratio, soft
//                knee, fixed or automatic make-up; automatic threshold and
//                knee from the crest factor of the programme
//   smoothing    attack and release follower on the reduction, optionally with
//                programme-dependent times and an averaged second release
//
// Units at the interface: times in ms, levels and gains in dB, sample rate in
// Hz, detector values and getBlockGain linear.
//
// Threads: a plain object without locks. All calls come from one thread, or
// the object is handed over between threads at a point the owner orders.
// processBlock and computeGain are real-time safe (no allocation, no locks);
// setBlockSize and a setRmsWindow* call that grows the window beyond its
// largest length so far allocate.
class BandDynamics
{
public:
  static constexpr int kMaxRmsWindowSamples = 8192;

  // The programme-dependent attack runs from attackFastMs (crest factor high)
  // to slowMs (crest factor 1), the programme-dependent release from
  // releaseFastMs to slowMs. The fourth value is accepted and not used.
  BandDynamics(double attackFastMs, double slowMs, double releaseFastMs, double unused);

  // Setters: each stores its value; conditions are given where a value can be
  // refused (a refused value changes nothing).
  void setRatio(double ratio); // processing treats a ratio below 1 as 1
  void setKnee(double dB);
  void setAutoKnee(bool on);
  void setNumChannels(std::int32_t numChannels); // 1 until set
  void setThreshold(double dB);
  void setMakeup(double dB);
  void setAttack(double ms);
  void setRelease(double ms); // with dual release on, also the second release
  void setAutoAttack(bool on);
  void setAutoRelease(bool on);
  void setAutoThreshold(bool on);
  void setAutoMakeup(bool on);
  void setSidechainEnabled(bool on);
  void setFeedbackDetection(bool on);
  // The caller's arrays, numChannels of them, each as long as the blocks that
  // processBlock is given; null for none. Not owned.
  void setSidechain(const double* const* channels);
  void setSampleRate(double hz);
  void setDetectorMode(std::int32_t mode);        // 1 clears the peak hold, 2 the RMS window
  void setRmsWindowSamples(std::int32_t samples); // 1 to 8192, clears the window
  void setRmsWindowMs(double ms);                 // when it gives 1 to 8192 samples
  void setHoldMs(double ms);                      // when not negative
  void setDualRelease(bool on);
  void setReleaseMultiplier(double multiplier); // above 0.1 up to 20
  void setSecondRelease(double ms);             // above 0 up to 10000
  void setBlockSize(std::int32_t frames);       // detector buffer length; at least 1

  double getRatio() const { return mRatio; }
  double getRatioFactor() const { return mRatioFactor; }
  double getKnee() const { return mKneeDb; }
  bool getAutoKnee() const { return mAutoKnee; }
  std::int32_t getNumChannels() const { return mNumChannels; }
  double getThreshold() const { return mThresholdDb; }
  double getMakeup() const;
  double getAttack() const { return mAttackMs; }
  double getRelease() const { return mReleaseMs; }
  bool getAutoAttack() const { return mAutoAttack; }
  bool getAutoRelease() const { return mAutoRelease; }
  bool getAutoThreshold() const { return mAutoThreshold; }
  bool getAutoMakeup() const { return mAutoMakeup; }
  bool getSidechainEnabled() const { return mSidechainEnabled; }
  bool getFeedbackDetection() const { return mFeedbackDetection; }
  const double* const* getSidechain() const { return mSidechain; }
  double getSampleRate() const { return mSampleRate; }
  std::int32_t getDetectorMode() const { return mDetectorMode; }
  std::int32_t getRmsWindowSamples() const { return mRmsWindowLength; }
  double getHoldMs() const { return mHoldMs; }
  std::int32_t getHoldSamples() const { return mHoldSamples; }
  bool getDualRelease() const { return mDualRelease; }
  double getReleaseMultiplier() const { return mReleaseMultiplier; }
  double getSecondRelease() const { return mSecondReleaseMs; }
  std::int32_t getBlockSize() const { return static_cast<std::int32_t>(mDetectorBuffer.size()); }

  // Metering of the last processBlock call (all of it, however long).
  double getGainReductionDb() const; // 0 when nothing was reduced, positive dB otherwise
  double getBlockGain() const { return mBlockGain; }
  double getDetectorPeak() const { return mDetectorPeak; }
  double getHoldValue() const { return mDetectorMode == 1 ? mHoldValue : 0.0; }
  double getRms() const { return mDetectorMode == 2 ? mRms : 0.0; }

  // Programme state, for meters and tests.
  bool getSignalSeen() const { return mSignalSeen; }
  double getMeanSquare() const { return mMeanSquare; }
  double getPeakSquare() const { return mPeakSquare; }
  double getLastAttackMs() const { return mLastAttackMs; }
  double getLastReleaseMs() const { return mLastReleaseMs; }
  double getAutoThresholdMin() const { return mAutoThresholdMin; }
  double getAutoThresholdMax() const { return mAutoThresholdMax; }
  double getMakeupState() const { return mMakeupState; }
  const BandEnvelope& getFollower() const { return mFollower; }
  const BandEnvelope& getSecondFollower() const { return mSecondFollower; }

  // Clears followers, trackers, detectors, make-up state and the programme
  // extremes; the settings stay.
  void reset();

  // Processes `frames` samples of each of numChannels channels in place. A
  // block longer than the detector buffer runs as consecutive blocks of the
  // buffer's length. Null channels, or fewer than one channel, leave the audio
  // untouched. Real-time safe.
  void processBlock(double* const* channels, int frames);

  // The linear gain for one detector value; advances the RMS window, the
  // followers and the automatic make-up. Real-time safe.
  double computeGain(double detector);

  // Peak-hold detector step (mode 1's own operation; processBlock does not
  // call it): the held value after taking x.
  double holdPeak(double x);

private:
  void processPiece(double* const* channels, int offset, int frames);
  void trackLevels(const double* const* source, int offset, int frames);
  // The mean of the channels' samples at one position.
  double channelAverage(const double* const* source, int at) const;
  double pushRms(double x);
  void clearRmsWindow();
  static double follow(BandEnvelope& follower, double input);

  double mMakeupState = 0.0;
  double mBlockGain = 1.0;
  double mSampleRate = 44100.0;
  double mAttackMs = 100.0;
  double mReleaseMs = 100.0;
  double mThresholdLog = 0.0;
  double mThresholdDb = 0.0;
  double mRatioFactor = 0.0;
  double mRatio = 0.0;
  double mKneeLog = 0.0;
  double mKneeDb = 0.0;
  double mMakeupLog = 0.0;
  double mDetectorPeak = 0.0;
  std::vector<double> mDetectorBuffer;
  const double* const* mSidechain = nullptr;
  bool mAutoAttack = false;
  bool mAutoRelease = false;
  bool mAutoKnee = false;
  bool mAutoMakeup = false;
  bool mAutoThreshold = false;
  bool mSidechainEnabled = false;
  bool mFeedbackDetection = false;
  std::int32_t mDetectorMode = 0;
  double mHoldValue = 0.0;
  double mHoldMs = 10.0;
  std::int32_t mHoldSamples = 441;
  std::int32_t mHoldCounter = 0;
  // The RMS window is a ring over the first mRmsWindowLength entries of
  // mRmsWindow; its length only changes together with a clear.
  std::vector<double> mRmsWindow;
  std::int32_t mRmsWindowLength = 1024;
  std::int32_t mRmsOldest = 0;
  std::int32_t mRmsCount = 0;
  double mRmsSum = 0.0;
  double mRms = 0.0;
  bool mDualRelease = false;
  double mReleaseMultiplier = 3.0;
  double mSecondReleaseMs = 300.0;
  std::int32_t mNumChannels = 1;
  bool mSignalSeen = true;
  double mTrackerCoef = 0.01;
  double mMeanSquare = 0.0;
  double mPeakSquare = 0.0;
  double mAutoThresholdMin = 1000.0;
  double mAutoThresholdMax = 0.0;
  double mAttackMaxMs;
  double mAttackMinMs;
  double mAttackSpanMax;
  double mAttackSpanMin;
  double mReleaseMaxMs;
  double mReleaseMinMs;
  double mReleaseSpanMax;
  double mReleaseSpanMin;
  double mLastAttackMs = 1.0;
  double mLastReleaseMs = 1.0;
  BandEnvelope mFollower;
  BandEnvelope mSecondFollower;
};
