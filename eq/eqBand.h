#pragma once

#include "eq/BandDynamics.h" // BandEnvelope, the follower record both share
#include "eq/dsp/Filter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Band type codes: each selects one filter design (an RBJ biquad or a
// Butterworth cascade of order 1 to 8). The plug-in sets 2, 4, 6, 8 and 14;
// the others come only from a restored state.
enum BandFilterType : int
{
  kRbjLowPass = 0,
  kButterworthLowPass = 1,
  kRbjHighPass = 2,
  kButterworthHighPass = 3,
  kRbjBandShelf = 4, // the peaking band, the default
  kButterworthBandShelf = 5,
  kRbjLowShelf = 6,
  kButterworthLowShelf = 7,
  kRbjHighShelf = 8,
  kButterworthHighShelf = 9,
  kRbjBandPass = 10,
  kButterworthBandPass = 11,
  kRbjBandStop = 12,
  kRbjAllPass = 13,
  kTilt = 14, // high shelf at 700 Hz with twice the gain, scaled down by the gain
  kNumBandFilterTypes = 15,
};

// Two-channel routing: both channels, mid only, side only.
enum ChannelMode : int
{
  kChannelModeStereo = 0,
  kChannelModeMid = 1,
  kChannelModeSide = 2,
};

// Serialises the coefficient updates of the editor's curve designs of every
// band in the process (getMagnitude and the getters that read those designs).
// The audio thread never takes it.
extern std::mutex eqBandUpdateMutex;

// eqBand: one equaliser band. A type code chooses the design; frequency (Hz),
// Q and gain (dB) are mapped onto it; one or two channels of 64-bit samples
// are filtered in place, and the band answers its magnitude at a frequency for
// the editor's curve. Every parameter change glides over 100 ms in the sound
// (except an RBJ design's frequency and a Butterworth design's order, which
// jump) while the curve shows it at once. A design that starts filtering (the
// band switched on or out of bypass, a new type, solo switched) and a band
// whose frequency moves start from silence at the band's values: a filter
// history only fits the coefficients it was built with.
//
// Threads. The band keeps two sets of designs:
//   - the audio designs (one per type code and channel, main and solo sets,
//     the tilt's solo pair), which only the audio thread touches: prepare,
//     process and the virtual update operations;
//   - the curve designs (channel 0, main and solo sets, no glide), which only
//     getMagnitude touches, under eqBandUpdateMutex.
// The band's values (type, frequency, Q, gain, flags, rate, channel count)
// are atomics that any thread may set; each set marks the value dirty for both
// design sets, and each side passes it to its own designs at its next process
// or getMagnitude. So the curve shows a new Q or gain at once while the sound
// glides, and the audio thread waits on no lock. prepare and setNumChannels
// are audio-thread operations that the plug-in serialises with process; a
// getMagnitude running meanwhile reads only the curve designs and is safe.
//
// Real time: process and the update operations allocate nothing and take no
// lock. prepare allocates every audio design anew.
class eqBand
{
public:
  eqBand();
  // Virtual so that the band may be released through a pointer to it.
  virtual ~eqBand();
  eqBand(const eqBand&) = delete;
  eqBand& operator=(const eqBand&) = delete;

  // Stores the type code and marks frequency, Q and gain dirty; the update
  // runs at the next process / getMagnitude. A code outside 0..14 (a restored
  // state can carry any integer) selects the default type, kRbjBandShelf.
  virtual void setType(int code);
  // Pass the band's frequency, Q (or its bandwidth, slope or order form) and
  // gain to the audio designs. Audio thread (process runs them when dirty).
  virtual void updateFrequency();
  virtual void updateQ();
  virtual void updateGain();

  // Setters: any thread. A value equal to the current one does nothing (a NaN
  // Q always differs). The sound takes the new value at the next process, the
  // curve at the next getMagnitude.
  void setEnabled(bool enabled) { mEnabled.store(enabled); }
  bool isEnabled() const { return mEnabled.load(); }
  void setFrequency(int hz);
  void setQ(double q);
  void setGain(double db);
  // 1 or 2; counts below 1 store 1 and above 2 store 2 (the band holds
  // designs for two channels). Audio thread; the designs for a new count are
  // built by the next prepare, and until then process filters only the
  // channels that have designs.
  void setNumChannels(int channels);
  int getNumChannels() const { return mNumChannels.load(); }
  // Rebuilds every audio design at the rate (0 means 44100 Hz). The band's
  // values reach the new designs at once at the next process, without a
  // glide; later changes glide. The thread that runs process, or any thread
  // while process cannot run (the host's set-up); allocates.
  void prepare(int sampleRate);
  // Filters frames samples of each channel in place. Audio thread.
  void process(double** channels, int frames);

  // The chain pass (BandChain) runs the settled bands of a chain together.
  // startChainBlock does what process does before filtering and tells how the
  // block goes on; the chain then keeps to the band order. Audio thread.
  enum class ChainStep
  {
    Skip,    // the band does not filter this block (off or bypassed, no channels)
    Whole,   // call process (the dynamic mode reads the block before it sets up)
    Own,     // call finishChainBlock once the bands before it have filtered
    Settled, // the chain filters the block through the designs it is handed
  };
  struct SettledBlock
  {
    int numChannels;
    Dsp::Filter* design[2];              // the running design of each channel
    Dsp::Filter::DirectFormView view[2]; // its stages and state
    double scale[2];                     // output scale (the tilt's), else 1
  };
  ChainStep startChainBlock(double** channels, int frames, SettledBlock& settled);
  // The filtering of process after startChainBlock returned Own.
  void finishChainBlock(double** channels, int frames);
  // Linear magnitude at hz (clamped to 1 Hz .. min(rate / 2 - 1, 20000) Hz) of
  // the newest settings; 1.0 while disabled or bypassed. Editor thread.
  double getMagnitude(double hz);

  int getType() const { return mType.load(); }
  int getFrequency() const { return mFrequency.load(); }
  // The gain, or -999 when the design of the type has no gain.
  double getGain() const;
  // Q, or -999 when the design has none of Q, bandwidth or slope.
  double getQ() const;
  int getSampleRate() const { return mSampleRate.load(); }
  int getOrder() const { return mOrder.load(); }
  // Writes the order into every main design that has one (the type's own
  // order from Q still wins at the next Q update) and marks all dirty.
  void setOrder(int order);
  // Clears the filter state of the type's main designs before the next block.
  void resetFilters() { mResetPending.store(true); }

  // Modes the plug-in leaves off.
  void setDynamic(bool on) { mDynamic.store(on); }
  bool isDynamic() const { return mDynamic.load(); }
  void setSaturation(bool on) { mSaturation.store(on); }
  bool hasSaturation() const { return mSaturation.load(); }
  // Saturation drive; only positive values are taken (the curve divides by it).
  void setDrive(double drive);
  double getDrive() const { return mDrive.load(); }
  void setBypassed(bool bypassed) { mBypassed.store(bypassed); }
  bool isBypassed() const { return mBypassed.load(); }
  void setChannelMode(int mode) { mChannelMode.store(mode); }
  int getChannelMode() const { return mChannelMode.load(); }
  void setSolo(bool solo);
  bool isSolo() const { return mSolo.load(); }

  // For tests and diagnostics: the audio designs (audio thread only).
  Dsp::Filter* mainDesign(int type, int channel) const;
  Dsp::Filter* soloDesign(int type, int channel) const;

private:
  using DesignPtr = std::unique_ptr<Dsp::Filter>;

  // The values one update works from, read once from the atomics.
  struct Values
  {
    int type;
    int sampleRate;
    int frequency;
    double q;
    double gain;
    bool solo;
    bool dynamic;
  };
  // The designs one update writes to for one channel.
  struct Targets
  {
    Dsp::Filter* main;
    Dsp::Filter* solo;
    Dsp::Filter* tiltHighPass; // null on the curve side
    Dsp::Filter* tiltLowPass;
  };

  Values readValues() const;
  int activeChannels() const;
  void markDirty(bool frequency, bool q, bool gain);
  void setUp();
  void setUpCurve();
  void applyOrder(DesignPtr (&designs)[kNumBandFilterTypes][2], int channels, int order);

  static void passFrequency(const Targets& t, const Values& v, double dynamicTerm);
  static void passQ(const Targets& t, const Values& v, double dynamicTerm);
  static void passGain(const Targets& t, const Values& v, double dynamicTerm);
  static double tiltScale(const Dsp::Filter& tiltMain);
  // The design that filters the channel for the type and solo state.
  Dsp::Filter* runDesign(int type, int channel, bool solo) const;
  // Clears the history and ends the glide of a design that did not filter
  // the previous block of the channel.
  void startIfNew(Dsp::Filter& design, int channel);
  // A tilt design's glide of its gain as it stands before a block.
  struct TiltGlide
  {
    int remaining;
    double gain;
    double target;
    double scale() const; // the output scale at the target
  };
  static TiltGlide tiltGlide(const Dsp::Filter& design);
  static void scaleTilt(const TiltGlide& glide, double* x, int frames);
  static void processTilt(Dsp::Filter& design, double** channel, int frames);
  double dynamicTerm(int channel) const;
  static void processChannel(Dsp::Filter& design, double** channel, int frames);
  static void finishChannel(Dsp::Filter& design, double** channel, int frames);
  // process in two halves: everything before the filtering (false: the band
  // does not filter this block), then the filtering with what the first half
  // read (mBlock).
  bool startBlock(double** channels, int frames);
  void filterBlock(double** channels, int frames);

  // Passes pending changes to the curve designs and returns the values the
  // curve now shows; under eqBandUpdateMutex.
  Values updateCurve();

  // Band values: written by any thread, read by both sides.
  std::atomic<std::int32_t> mSampleRate{44100};
  std::atomic<std::int32_t> mNumChannels{2};
  // Audio side: something changed since the audio designs last got it.
  std::atomic<bool> mFrequencyDirty{true};
  std::atomic<bool> mQDirty{true};
  std::atomic<bool> mGainDirty{true};
  std::atomic<std::int32_t> mFrequency{1000};
  std::atomic<std::int32_t> mOrder{4};
  std::atomic<double> mGain{0.0};
  std::atomic<double> mQ{0.707};
  std::atomic<std::int32_t> mChannelMode{kChannelModeStereo};
  std::atomic<std::int32_t> mType{kRbjBandShelf};
  std::atomic<bool> mEnabled{false};
  std::atomic<bool> mSaturation{false};
  std::atomic<bool> mDynamic{false};
  std::atomic<bool> mBypassed{false};
  std::atomic<bool> mSolo{false};
  std::atomic<double> mDrive{1.0};
  // Drawn at every set-up (audio thread), read by the curve as well.
  std::atomic<double> mDetune[2] = {0.0, 0.0};
  std::atomic<bool> mOrderDirty{false};
  std::atomic<bool> mResetPending{false};

  // Audio thread only.
  struct BlockSetup
  {
    int type = kRbjBandShelf;
    int numChannels = 0;
    bool solo = false;
    int mode = kChannelModeStereo;
  };
  BlockSetup mBlock; // read by startBlock for the block's filtering
  double mEnvelopePeak[2] = {0.0, 0.0};
  BandEnvelope mEnvelope[2];
  DesignPtr mFilters[kNumBandFilterTypes][2];
  DesignPtr mSoloFilters[kNumBandFilterTypes][2];
  DesignPtr mTiltSoloHighPass[2];
  DesignPtr mTiltSoloLowPass[2];
  int mBuiltChannels = 0; // channels the audio designs exist for
  // The design that filtered each channel's previous block; null when the
  // channel was not filtered (band off or bypassed, channel left out).
  Dsp::Filter* mRunDesign[2] = {nullptr, nullptr};
  // The band frequency the designs last got (-1: none since the set-up), and
  // whether the last update moved it.
  double mPassedFrequency = -1.0;
  bool mFrequencyMoved = false;

  // Curve side: the flags are set by any thread; the designs and the rest are
  // touched only under eqBandUpdateMutex.
  std::atomic<bool> mCurveFrequencyDirty{true};
  std::atomic<bool> mCurveQDirty{true};
  std::atomic<bool> mCurveGainDirty{true};
  std::atomic<bool> mCurveOrderDirty{false};
  // Counts set-ups; the curve designs are seeded again when it moves on.
  std::atomic<std::uint32_t> mSetupGeneration{0};
  std::uint32_t mCurveGeneration = 0;
  int mCurveSampleRate = 44100;
  DesignPtr mCurveFilters[kNumBandFilterTypes][2];     // channel 0 only
  DesignPtr mCurveSoloFilters[kNumBandFilterTypes][2]; // channel 0 only
};
