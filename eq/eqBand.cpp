#include "eq/eqBand.h"

#include "eq/dsp/Butterworth.h"
#include "eq/dsp/RBJ.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::mutex eqBandUpdateMutex;

namespace
{
using Dsp::DirectFormII;

// The designs a band builds, one entry per design class.
enum class DesignId
{
  RbjLowPass,
  RbjHighPass,
  RbjBandPass2,
  RbjBandStop,
  RbjLowShelf,
  RbjHighShelf,
  RbjBandShelf,
  RbjAllPass,
  BwLowPass,
  BwHighPass,
  BwBandPass,
  BwLowShelf,
  BwHighShelf,
  BwBandShelf,
};

constexpr DesignId kMainDesign[kNumBandFilterTypes] = {
    DesignId::RbjLowPass,   DesignId::BwLowPass,   DesignId::RbjHighPass,  DesignId::BwHighPass,
    DesignId::RbjBandShelf, DesignId::BwBandShelf, DesignId::RbjLowShelf,  DesignId::BwLowShelf,
    DesignId::RbjHighShelf, DesignId::BwHighShelf, DesignId::RbjBandPass2, DesignId::BwBandPass,
    DesignId::RbjBandStop,  DesignId::RbjAllPass,  DesignId::RbjHighShelf,
};

constexpr DesignId kSoloDesign[kNumBandFilterTypes] = {
    DesignId::RbjHighPass, DesignId::BwHighPass, DesignId::RbjLowPass,   DesignId::BwLowPass,   DesignId::RbjBandPass2,
    DesignId::BwBandPass,  DesignId::RbjLowPass, DesignId::BwLowPass,    DesignId::RbjHighPass, DesignId::BwHighPass,
    DesignId::RbjBandStop, DesignId::BwBandPass, DesignId::RbjBandPass2, DesignId::RbjAllPass,  DesignId::RbjHighShelf,
};

template <class D> std::unique_ptr<Dsp::Filter> make(bool smoothed, int transition)
{
  if (smoothed)
    return std::make_unique<Dsp::SmoothedFilterDesign<D, 1, DirectFormII>>(transition);
  return std::make_unique<Dsp::FilterDesign<D, 1, DirectFormII>>();
}

// The audio designs glide (smoothed); the curve designs only need the target
// coefficients, so they are plain.
std::unique_ptr<Dsp::Filter> makeDesign(DesignId id, bool smoothed, int transition)
{
  namespace Rbj = Dsp::RBJ::Design;
  namespace Bw = Dsp::Butterworth::Design;
  switch (id)
  {
  case DesignId::RbjLowPass:
    return make<Rbj::LowPass>(smoothed, transition);
  case DesignId::RbjHighPass:
    return make<Rbj::HighPass>(smoothed, transition);
  case DesignId::RbjBandPass2:
    return make<Rbj::BandPass2>(smoothed, transition);
  case DesignId::RbjBandStop:
    return make<Rbj::BandStop>(smoothed, transition);
  case DesignId::RbjLowShelf:
    return make<Rbj::LowShelf>(smoothed, transition);
  case DesignId::RbjHighShelf:
    return make<Rbj::HighShelf>(smoothed, transition);
  case DesignId::RbjBandShelf:
    return make<Rbj::BandShelf>(smoothed, transition);
  case DesignId::RbjAllPass:
    return make<Rbj::AllPass>(smoothed, transition);
  case DesignId::BwLowPass:
    return make<Bw::LowPass<8>>(smoothed, transition);
  case DesignId::BwHighPass:
    return make<Bw::HighPass<8>>(smoothed, transition);
  case DesignId::BwBandPass:
    return make<Bw::BandPass<8>>(smoothed, transition);
  case DesignId::BwLowShelf:
    return make<Bw::LowShelf<8>>(smoothed, transition);
  case DesignId::BwHighShelf:
    return make<Bw::HighShelf<8>>(smoothed, transition);
  case DesignId::BwBandShelf:
    return make<Bw::BandShelf<8>>(smoothed, transition);
  }
  return nullptr;
}

using TiltDesign = Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::HighShelf, 1, DirectFormII>;
constexpr int kTiltGainIndex = 2; // of the RBJ high shelf

// The tilt's output scale for its design gain G (dB, twice the band gain).
double tiltScaleFromGain(double G) { return std::exp(G * -0.5 * 0.1151292546497); }

// Defaults with the rate at index 0 and 8 at index 1, applied at once. A
// Butterworth design's frequency (and width) starts at the band's frequency
// (hz), as an RBJ design's frequency takes it at once at the first update:
// after a prepare only gain and Q (order and width) glide from the defaults.
// An 8th-order cascade gliding its frequency down to a low band bursts (a
// band at 20 Hz: 100 times the input at 11025 Hz).
void seed(Dsp::Filter& design, int sampleRate, double hz)
{
  Dsp::Params p = design.defaultParams();
  p[0] = sampleRate;
  p[1] = 8;
  if (design.indexOfParam(Dsp::idOrder) == 1)
  {
    p[design.indexOfParam(Dsp::idFrequency)] = hz;
    if (const int width = design.indexOfParam(Dsp::idBandwidthHz); width >= 0)
      p[width] = hz;
  }
  design.applyParams(p);
}

bool isButterworth(int type)
{
  return type == kButterworthLowPass || type == kButterworthHighPass || type == kButterworthBandShelf ||
         type == kButterworthLowShelf || type == kButterworthHighShelf || type == kButterworthBandPass;
}

// Whether the design takes the band's Q in one of its forms: Q, bandwidth in
// octaves, bandwidth in Hz or slope.
bool takesQ(const Dsp::Filter& design)
{
  for (Dsp::ParamCode code : {Dsp::idQ, Dsp::idBandwidth, Dsp::idBandwidthHz, Dsp::idSlope})
    if (design.indexOfParam(code) >= 0)
      return true;
  return false;
}

// Where the curve is evaluated: up to just below half the rate, at most 20 kHz.
double nyquistLimit(int sampleRate) { return std::min(sampleRate * 0.5 - 1.0, 20000.0); }

// The top of the band's range: 20 kHz, and never more of the rate than 20 kHz
// is of 44.1 kHz. Just below half the rate the designs break down: the peaking,
// band-pass and band-stop bandwidths divide by a sine close to 0 (and overflow
// a hyperbolic sine), and an 8th-order Butterworth high-pass there turns a
// tiny rounding error into gains of millions.
constexpr double kTopRatio = 20000.0 / 44100.0;
double frequencyLimit(int sampleRate) { return std::min(20000.0, sampleRate * kTopRatio); }

// The band's frequency as the designs get it: 20 Hz .. the top of the range.
double bandFrequency(double hz, int sampleRate) { return std::min(frequencyLimit(sampleRate), std::max(20.0, hz)); }

// The band gain the designs get, in dB. Beyond it the shelves' powers of ten
// overflow, and long before that the output would be nothing but noise.
// Written so that a NaN becomes 0 dB.
constexpr double kMaxGainDb = 120.0;
double limitGain(double db)
{
  if (!(db == db))
    return 0.0;
  return std::clamp(db, -kMaxGainDb, kMaxGainDb);
}
} // namespace

eqBand::eqBand()
{
  setUp();
  setUpCurve();
}

eqBand::~eqBand() = default;

// ---------------------------------------------------------------------------
// Set-up

void eqBand::setUp()
{
  const int rate = mSampleRate.load();
  const int transition = static_cast<int>(std::floor(0.1 * rate));
  const int channels = std::clamp(mNumChannels.load(), 1, 2);

  for (int ch = 0; ch < channels; ++ch)
  {
    for (int type = 0; type < kNumBandFilterTypes; ++type)
    {
      const double hz = type == kTilt ? 700.0 : bandFrequency(mFrequency.load(), rate);
      mFilters[type][ch] = makeDesign(kMainDesign[type], true, transition);
      mSoloFilters[type][ch] = makeDesign(kSoloDesign[type], true, transition);
      seed(*mFilters[type][ch], rate, hz);
      seed(*mSoloFilters[type][ch], rate, hz);
    }
    mTiltSoloHighPass[ch] = makeDesign(DesignId::RbjHighPass, true, transition);
    mTiltSoloLowPass[ch] = makeDesign(DesignId::RbjLowPass, true, transition);
    // The tilt's solo pair takes its Q and frequency as changes, so its Q
    // glides from the default to 0.7 once it runs.
    for (Dsp::Filter* f : {mTiltSoloHighPass[ch].get(), mTiltSoloLowPass[ch].get()})
    {
      Dsp::Params p = f->defaultParams();
      p[0] = rate;
      f->applyParams(p);
      f->setParam(2, 0.7);
      f->setParam(1, 700);
    }
  }
  mBuiltChannels = channels;

  for (auto& detune : mDetune)
    detune.store(std::rand() * (5.0 / RAND_MAX));

  mOrder.store(2);
  applyOrder(mFilters, channels, 2);
  markDirty(true, true, true);

  // The fresh designs have silent histories and no sound of their own to
  // continue: each starts at the band's values when it first filters
  // (startIfNew), instead of gliding for 100 ms from the design defaults
  // (a restored learned chain would otherwise come in several dB off).
  mRunDesign[0] = mRunDesign[1] = nullptr;
}

void eqBand::setUpCurve()
{
  const int rate = mCurveSampleRate;
  for (int type = 0; type < kNumBandFilterTypes; ++type)
  {
    if (!mCurveFilters[type][0])
    {
      mCurveFilters[type][0] = makeDesign(kMainDesign[type], false, 0);
      mCurveSoloFilters[type][0] = makeDesign(kSoloDesign[type], false, 0);
    }
    // The curve designs do not glide; their frequency comes with the update.
    seed(*mCurveFilters[type][0], rate, 1000.0);
    seed(*mCurveSoloFilters[type][0], rate, 1000.0);
  }
  applyOrder(mCurveFilters, 1, 2);
  mCurveFrequencyDirty.store(true);
  mCurveQDirty.store(true);
  mCurveGainDirty.store(true);
}

void eqBand::applyOrder(DesignPtr (&designs)[kNumBandFilterTypes][2], int channels, int order)
{
  for (int type = 0; type < kNumBandFilterTypes; ++type)
    for (int ch = 0; ch < channels; ++ch)
      if (Dsp::Filter* f = designs[type][ch].get(); f && f->indexOfParam(Dsp::idOrder) >= 0)
        f->setParam(1, order);
}

void eqBand::prepare(int sampleRate)
{
  // 0 (no rate known yet) works at 44100 Hz; so does a negative rate, which
  // no host gives but a design could not be built for.
  mSampleRate.store(sampleRate > 0 ? sampleRate : 44100);
  // Release every design before building the new ones.
  for (int ch = 0; ch < 2; ++ch)
  {
    for (int type = 0; type < kNumBandFilterTypes; ++type)
    {
      mFilters[type][ch].reset();
      mSoloFilters[type][ch].reset();
    }
    mTiltSoloHighPass[ch].reset();
    mTiltSoloLowPass[ch].reset();
  }
  mBuiltChannels = 0;
  setUp();
  // The new designs take the band's values at their first block; the first
  // frequency they get is no move.
  mPassedFrequency = -1.0;
  mFrequencyMoved = false;
  setType(mType.load());
  for (int ch = 0; ch < 2; ++ch)
  {
    mEnvelope[ch].sampleRate = std::max(0, sampleRate);
    mEnvelopePeak[ch] = 0.0;
  }
  // The curve seeds its own designs at the new rate at its next call.
  mSetupGeneration.fetch_add(1);
}

// ---------------------------------------------------------------------------
// Setters

void eqBand::markDirty(bool frequency, bool q, bool gain)
{
  if (frequency)
  {
    mFrequencyDirty.store(true);
    mCurveFrequencyDirty.store(true);
  }
  if (q)
  {
    mQDirty.store(true);
    mCurveQDirty.store(true);
  }
  if (gain)
  {
    mGainDirty.store(true);
    mCurveGainDirty.store(true);
  }
}

void eqBand::setType(int code)
{
  // A restored state can carry any integer; one without a design falls back
  // to the default peaking band rather than reaching past the design arrays.
  mType.store(code >= 0 && code < kNumBandFilterTypes ? code : kRbjBandShelf);
  markDirty(true, true, true);
}

void eqBand::setFrequency(int hz)
{
  if (hz == mFrequency.load())
    return;
  mFrequency.store(hz);
  markDirty(true, false, false);
}

void eqBand::setQ(double q)
{
  if (q == mQ.load()) // a NaN always differs
    return;
  mQ.store(q);
  markDirty(false, true, false);
}

void eqBand::setGain(double db)
{
  if (db == mGain.load())
    return;
  mGain.store(db);
  markDirty(false, false, true);
}

void eqBand::setNumChannels(int channels) { mNumChannels.store(std::clamp(channels, 1, 2)); }

void eqBand::setOrder(int order)
{
  mOrder.store(order);
  mOrderDirty.store(true);
  mCurveOrderDirty.store(true);
  markDirty(true, true, true);
}

void eqBand::setSolo(bool solo)
{
  mSolo.store(solo);
  markDirty(true, true, true);
}

void eqBand::setDrive(double drive)
{
  if (drive > 0.0)
    mDrive.store(drive);
}

double eqBand::getGain() const
{
  std::lock_guard<std::mutex> lock(eqBandUpdateMutex);
  const Dsp::Filter& d = *mCurveFilters[mType.load()][0];
  return d.indexOfParam(Dsp::idGain) >= 0 ? mGain.load() : -999.0;
}

double eqBand::getQ() const
{
  std::lock_guard<std::mutex> lock(eqBandUpdateMutex);
  return takesQ(*mCurveFilters[mType.load()][0]) ? mQ.load() : -999.0;
}

Dsp::Filter* eqBand::mainDesign(int type, int channel) const { return mFilters[type][channel].get(); }
Dsp::Filter* eqBand::soloDesign(int type, int channel) const { return mSoloFilters[type][channel].get(); }

// ---------------------------------------------------------------------------
// Mapping of the band's values onto a design; shared by both sides.

eqBand::Values eqBand::readValues() const
{
  return {mType.load(), mSampleRate.load(), mFrequency.load(), mQ.load(), mGain.load(), mSolo.load(), mDynamic.load()};
}

int eqBand::activeChannels() const { return std::min(mNumChannels.load(), mBuiltChannels); }

double eqBand::dynamicTerm(int channel) const { return mDetune[channel].load() + 3.0 * mEnvelopePeak[channel]; }

void eqBand::passFrequency(const Targets& t, const Values& v, double dynamicTerm)
{
  double f = v.type == kTilt ? 700.0 : v.frequency;
  if (v.dynamic)
    f += (v.frequency / 100.0) * dynamicTerm;
  f = bandFrequency(f, v.sampleRate);
  // The Butterworth band designs take the band's frequency as their width as
  // well; a width left behind by an earlier frequency can be more than twice
  // the new centre, which their centre correction cannot take.
  const double width = bandFrequency(v.frequency, v.sampleRate);

  t.main->setParamById(Dsp::idFrequency, f);
  t.main->setParamById(Dsp::idBandwidthHz, width);
  if (!v.solo)
    return;
  if (v.type != kTilt)
  {
    t.solo->setParamById(Dsp::idFrequency, f);
    t.solo->setParamById(Dsp::idBandwidthHz, width);
    return;
  }
  // The tilt solos through its own pair (the curve side has none).
  for (Dsp::Filter* pass : {t.tiltHighPass, t.tiltLowPass})
    if (pass)
      pass->setParamById(Dsp::idFrequency, f);
}

namespace
{
// Q, bandwidth in octaves, bandwidth in Hz or slope, whichever the design has
// first, from the band's q.
void passQTo(Dsp::Filter& d, int type, int frequency, int sampleRate, double q)
{
  if (d.indexOfParam(Dsp::idQ) >= 0)
  {
    d.setParamById(Dsp::idQ, q);
  }
  else if (d.indexOfParam(Dsp::idBandwidth) >= 0)
  {
    // A band-pass is made three times narrower than a peak of the same Q.
    const double qq = d.filterKind() == Dsp::kindBandPass ? 3.0 * q : q;
    const double x = 1.0 / (2.0 * qq * qq);
    double bw = std::log2(1.0 + x + std::sqrt(x));
    if (type == kRbjBandShelf || type == kButterworthBandShelf)
    {
      // Keep the band's edges between 1 Hz and the top of the range.
      bw = std::max(1e-6, bw);
      const double nyq = frequencyLimit(sampleRate);
      double fc = std::min(static_cast<double>(frequency), nyq);
      const double k = std::pow(2.0, bw / 2.0);
      if (fc > 1.0 && fc / k < 1.0)
        bw = std::min(bw, 2.0 * std::log2(fc));
      fc = std::max(fc, 1.0);
      // Also at the top itself, where the band keeps no width at all.
      if (fc * k > nyq)
        bw = std::min(bw, 2.0 * std::log2(nyq / fc));
      bw = std::max(1e-6, bw);
    }
    d.setParamById(Dsp::idBandwidth, bw);
  }
  else if (d.indexOfParam(Dsp::idBandwidthHz) >= 0)
  {
    // The width equals the centre the design gets, so the frequency is
    // limited the same way: a wider band than twice the centre, or none at
    // all, would give the Butterworth band designs non-finite coefficients.
    d.setParamById(Dsp::idBandwidthHz, bandFrequency(frequency, sampleRate));
  }
  else if (d.indexOfParam(Dsp::idSlope) >= 0)
  {
    d.setParamById(Dsp::idSlope, q);
  }
}
} // namespace

void eqBand::passQ(const Targets& t, const Values& v, double dynamicTerm)
{
  double q = v.q;
  if (v.dynamic)
    q += (v.q / 100.0) * dynamicTerm;
  if (v.type == kTilt)
    q = 0.7;
  // Written so that a NaN becomes 8.
  q = std::min(8.0, q);
  q = std::max(q, 0.1);

  passQTo(*t.main, v.type, v.frequency, v.sampleRate, q);
  passQTo(*t.solo, v.type, v.frequency, v.sampleRate, q);

  if (isButterworth(v.type))
  {
    const double order = std::max(1.0, std::round(q));
    t.main->setParam(1, order);
    t.solo->setParam(1, order);
  }
}

void eqBand::passGain(const Targets& t, const Values& v, double dynamicTerm)
{
  // A gain that is not a number would poison the glide and the filter state
  // for good; it counts as 0 dB.
  const double gain = limitGain(std::isfinite(v.gain) ? v.gain : 0.0);
  double g = gain;
  // The dynamic term grows with the input's level without bound (a loud
  // enough input would push the designs past their range): the sum is kept
  // within the band's gain range too.
  if (v.dynamic)
    g = limitGain(g + (gain / 100.0) * dynamicTerm);
  if (v.type == kTilt)
    g = 2.0 * g;
  t.main->setParamById(Dsp::idGain, g);
  t.solo->setParamById(Dsp::idGain, g);
}

// The tilt's design has twice the band gain G/2 = g at the top; scaling by
// 10^(-g/20) leaves low frequencies at -g dB and high ones at +g dB.
double eqBand::tiltScale(const Dsp::Filter& tiltMain)
{
  return tiltScaleFromGain(tiltMain.getParam(tiltMain.indexOfParam(Dsp::idGain)));
}

// ---------------------------------------------------------------------------
// Audio side

void eqBand::updateFrequency()
{
  // Cleared before the values are read, so that a change arriving meanwhile
  // marks the flag again and is taken at the next block.
  mFrequencyDirty.store(false);
  const Values v = readValues();
  // A move of the band's frequency (not the dynamic mode's per-block swing)
  // restarts the running designs at the next block (process).
  const double moved = v.type == kTilt ? 700.0 : bandFrequency(v.frequency, v.sampleRate);
  if (mPassedFrequency > 0.0 && moved != mPassedFrequency)
    mFrequencyMoved = true;
  mPassedFrequency = moved;
  for (int ch = 0; ch < activeChannels(); ++ch)
  {
    const double f0 = v.type == kTilt ? 700.0 : v.frequency;
    const double r = mEnvelope[ch].sampleRate;
    mEnvelope[ch].attack = mEnvelope[ch].release = std::exp(-1.0 / (r * (1.0 / std::max(1.0, f0)) / 1000.0));
    passFrequency({mFilters[v.type][ch].get(), mSoloFilters[v.type][ch].get(), mTiltSoloHighPass[ch].get(),
                   mTiltSoloLowPass[ch].get()},
                  v, dynamicTerm(ch));
  }
}

void eqBand::updateQ()
{
  mQDirty.store(false);
  const Values v = readValues();
  for (int ch = 0; ch < activeChannels(); ++ch)
    passQ({mFilters[v.type][ch].get(), mSoloFilters[v.type][ch].get(), nullptr, nullptr}, v, dynamicTerm(ch));
}

void eqBand::updateGain()
{
  mGainDirty.store(false);
  const Values v = readValues();
  for (int ch = 0; ch < activeChannels(); ++ch)
    passGain({mFilters[v.type][ch].get(), mSoloFilters[v.type][ch].get(), nullptr, nullptr}, v, dynamicTerm(ch));
}

void eqBand::processChannel(Dsp::Filter& design, double** channel, int frames)
{
  design.processSamples(frames, channel);
  finishChannel(design, channel, frames);
}

void eqBand::finishChannel(Dsp::Filter& design, double** channel, int frames)
{
  // A non-finite sample (from the input) would stay in a recursive filter's
  // history for good; the band starts from silence at the next block instead.
  if (!std::isfinite((*channel)[frames - 1]))
    design.clearState();
}

Dsp::Filter* eqBand::runDesign(int type, int channel, bool solo) const
{
  if (!solo)
    return mFilters[type][channel].get();
  if (type != kTilt)
    return mSoloFilters[type][channel].get();
  const Dsp::Filter& tilt = *mFilters[kTilt][0];
  return tilt.getParam(tilt.indexOfParam(Dsp::idGain)) > 0.0 ? mTiltSoloHighPass[channel].get()
                                                             : mTiltSoloLowPass[channel].get();
}

void eqBand::startIfNew(Dsp::Filter& design, int channel)
{
  if (&design == mRunDesign[channel])
    return;
  // The design did not filter the block before (the band was off, bypassed,
  // of another type or soloed otherwise): its history is from whenever it last
  // ran, and a glide would start from the values it had then. Either would
  // burst. There is no sound of its own to continue, so it starts from silence
  // at the band's current values.
  design.clearState();
  design.skipGlide();
  mRunDesign[channel] = &design;
}

double eqBand::TiltGlide::scale() const { return tiltScaleFromGain(target); }

eqBand::TiltGlide eqBand::tiltGlide(const Dsp::Filter& design)
{
  const auto& tilt = static_cast<const TiltDesign&>(design);
  return {tilt.remainingSamples(), tilt.glideParams()[kTiltGainIndex], tilt.getParam(kTiltGainIndex)};
}

void eqBand::scaleTilt(const TiltGlide& glide, double* x, int frames)
{
  // The output scale follows the shelf's gain sample by sample while it
  // glides, by the very steps of the design's own glide, so that the low end
  // moves as smoothly as the top and a change of gain does not click.
  double G = glide.gain;
  const int remaining = glide.remaining;
  const double target = glide.target;
  int i = 0;
  if (remaining > 0)
  {
    const int k = std::min(remaining, frames);
    const double step = (target - G) * (1.0 / remaining);
    for (; i < k; ++i)
    {
      G += step;
      x[i] *= tiltScaleFromGain(G);
    }
  }
  const double s = glide.scale();
  for (; i < frames; ++i)
    x[i] *= s;
}

void eqBand::processTilt(Dsp::Filter& design, double** channel, int frames)
{
  const TiltGlide glide = tiltGlide(design);
  processChannel(design, channel, frames);
  scaleTilt(glide, *channel, frames);
}

bool eqBand::startBlock(double** channels, int frames)
{
  if (mBypassed.load() || !mEnabled.load())
  {
    mRunDesign[0] = mRunDesign[1] = nullptr;
    return false;
  }
  if (channels == nullptr || frames <= 0 || mBuiltChannels == 0)
    return false;

  const int type = mType.load();
  const int numChannels = activeChannels();

  if (mResetPending.exchange(false))
    for (int ch = 0; ch < numChannels; ++ch)
      mFilters[type][ch]->clearState();
  if (mOrderDirty.exchange(false))
    applyOrder(mFilters, mBuiltChannels, mOrder.load());

  if (mFrequencyDirty.load())
    updateFrequency();
  if (mQDirty.load())
    updateQ();
  if (mGainDirty.load())
    updateGain();

  if (mFrequencyMoved)
  {
    // A direct-form history built up at one frequency, run through the
    // coefficients of another, bursts: a 20 Hz band moved to 20 kHz turns a
    // 25 Hz sine of 0.5 into peaks of tens of thousands, and a 100 ms glide of
    // the frequency still leaves tens. The band starts again from silence at
    // its new values instead.
    mFrequencyMoved = false;
    mRunDesign[0] = mRunDesign[1] = nullptr;
  }

  if (mDynamic.load())
  {
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < numChannels; ++ch)
      {
        BandEnvelope& e = mEnvelope[ch];
        const double a = std::fabs(channels[ch][i]);
        const double w = a > e.value ? e.attack : e.release;
        e.value = (1.0 - w) * a + w * e.value;
        mEnvelopePeak[ch] = std::max(mEnvelopePeak[ch], e.value);
      }
    const Dsp::Filter& d = *mFilters[type][0];
    if (d.indexOfParam(Dsp::idGain) >= 0)
      updateGain();
    if (takesQ(d) && mQ.load() > -999.0)
      updateQ();
    updateFrequency();
    mEnvelopePeak[0] = mEnvelopePeak[1] = 0.0;
  }

  mBlock.type = type;
  mBlock.numChannels = numChannels;
  mBlock.solo = mSolo.load();
  mBlock.mode = numChannels == 2 ? mChannelMode.load() : kChannelModeStereo;
  return true;
}

void eqBand::filterBlock(double** channels, int frames)
{
  const int type = mBlock.type;
  const int numChannels = mBlock.numChannels;
  const bool solo = mBlock.solo;
  const int mode = mBlock.mode;
  const bool midSide = mode == kChannelModeMid || mode == kChannelModeSide;
  if (midSide)
    for (int i = 0; i < frames; ++i)
    {
      const double l = channels[0][i];
      const double r = channels[1][i];
      channels[0][i] = (l + r) * 0.5;
      channels[1][i] = (l - r) * 0.5;
    }

  const int first = mode == kChannelModeSide ? 1 : 0;
  const int last = mode == kChannelModeMid ? 0 : numChannels - 1;
  Dsp::Filter* run[2] = {nullptr, nullptr};
  for (int ch = 0; ch < 2; ++ch)
  {
    if (ch < first || ch > last)
    {
      mRunDesign[ch] = nullptr;
      continue;
    }
    run[ch] = runDesign(type, ch, solo);
    startIfNew(*run[ch], ch);
  }

  const bool tilt = type == kTilt && !solo;
  if (run[0] != nullptr && run[1] != nullptr)
  {
    // Both channels through designs of one kind: while they glide in step,
    // each glide sample's coefficients are computed once for the pair.
    TiltGlide glide[2];
    if (tilt)
      for (int ch = 0; ch < 2; ++ch)
        glide[ch] = tiltGlide(*run[ch]);
    if (run[0]->processTwin(*run[1], frames, channels[0], channels[1]))
    {
      for (int ch = 0; ch < 2; ++ch)
      {
        finishChannel(*run[ch], &channels[ch], frames);
        if (tilt)
          scaleTilt(glide[ch], channels[ch], frames);
      }
      run[0] = run[1] = nullptr;
    }
  }
  for (int ch = 0; ch < 2; ++ch)
  {
    if (run[ch] == nullptr)
      continue;
    if (tilt)
      processTilt(*run[ch], &channels[ch], frames);
    else
      processChannel(*run[ch], &channels[ch], frames);
  }

  if (midSide)
  {
    if (!solo)
    {
      for (int i = 0; i < frames; ++i)
      {
        const double m = channels[0][i];
        const double s = channels[1][i];
        channels[0][i] = m + s;
        channels[1][i] = m - s;
      }
    }
    else
    {
      // Solo: both channels carry the processed component.
      const int from = mode == kChannelModeMid ? 0 : 1;
      std::copy(channels[from], channels[from] + frames, channels[1 - from]);
    }
  }

  if (mSaturation.load())
  {
    // -18 dB into the curve and +18 dB out of it.
    const double drive = mDrive.load();
    for (int ch = 0; ch < numChannels; ++ch)
      for (int i = 0; i < frames; ++i)
        channels[ch][i] = 7.94325339772664 * std::tanh(drive * 0.125893 * channels[ch][i]) / drive;
  }
}

void eqBand::process(double** channels, int frames)
{
  if (startBlock(channels, frames))
    filterBlock(channels, frames);
}

// ---------------------------------------------------------------------------
// Chain pass

eqBand::ChainStep eqBand::startChainBlock(double** channels, int frames, SettledBlock& settled)
{
  // The dynamic mode follows the block's own input before it sets the
  // designs: the bands before it must have filtered the block first.
  if (mDynamic.load())
    return ChainStep::Whole;
  if (!startBlock(channels, frames))
    return ChainStep::Skip;
  if (mBlock.solo || mBlock.mode != kChannelModeStereo || mSaturation.load())
    return ChainStep::Own;

  // What filterBlock does before filtering, for both channels in stereo.
  const int numChannels = mBlock.numChannels;
  for (int ch = 0; ch < 2; ++ch)
  {
    if (ch >= numChannels)
    {
      mRunDesign[ch] = nullptr;
      continue;
    }
    Dsp::Filter& design = *mFilters[mBlock.type][ch];
    startIfNew(design, ch);
    if (!design.settledView(settled.view[ch]))
      return ChainStep::Own;
    settled.design[ch] = &design;
  }
  // The chain runs both channels of a stage side by side.
  if (numChannels == 2 && settled.view[0].numStages != settled.view[1].numStages)
    return ChainStep::Own;
  settled.numChannels = numChannels;
  // The tilt's output scale of a settled design, as processTilt takes it.
  for (int ch = 0; ch < numChannels; ++ch)
    settled.scale[ch] = mBlock.type == kTilt ? tiltGlide(*settled.design[ch]).scale() : 1.0;
  return ChainStep::Settled;
}

void eqBand::finishChainBlock(double** channels, int frames) { filterBlock(channels, frames); }

// ---------------------------------------------------------------------------
// Curve side (editor thread, under eqBandUpdateMutex)

eqBand::Values eqBand::updateCurve()
{
  const std::uint32_t generation = mSetupGeneration.load();
  if (generation != mCurveGeneration)
  {
    mCurveGeneration = generation;
    mCurveSampleRate = mSampleRate.load();
    setUpCurve();
  }
  if (mCurveOrderDirty.exchange(false))
    applyOrder(mCurveFilters, 1, mOrder.load());

  // The flags are taken before the values are read, so that a change arriving
  // meanwhile marks its flag again and reaches the next curve.
  const bool q = mCurveQDirty.exchange(false);
  const bool frequency = mCurveFrequencyDirty.exchange(false);
  const bool gain = mCurveGainDirty.exchange(false);
  Values v = readValues();
  v.sampleRate = mCurveSampleRate;
  if (!q && !frequency && !gain)
    return v;

  // The curve shows the band at rest: the detune of channel 0 without an
  // envelope (the envelope belongs to the audio thread).
  const double term = mDetune[0].load();
  const Targets t{mCurveFilters[v.type][0].get(), mCurveSoloFilters[v.type][0].get(), nullptr, nullptr};
  if (q)
    passQ(t, v, term);
  if (frequency)
    passFrequency(t, v, term);
  if (gain)
    passGain(t, v, term);
  return v;
}

double eqBand::getMagnitude(double hz)
{
  if (mBypassed.load() || !mEnabled.load())
    return 1.0;

  std::lock_guard<std::mutex> lock(eqBandUpdateMutex);
  const Values v = updateCurve();

  const int type = v.type;
  const double rate = mCurveSampleRate;
  const double f = std::min(std::max(1.0, hz), nyquistLimit(mCurveSampleRate));
  const Dsp::Filter& d = v.solo ? *mCurveSoloFilters[type][0] : *mCurveFilters[type][0];
  const Dsp::complex_t h = d.frequencyResponse(f / rate);
  double magnitude = std::hypot(h.real(), h.imag());
  if (type == kTilt)
    magnitude *= tiltScale(*mCurveFilters[kTilt][0]);
  return magnitude;
}
