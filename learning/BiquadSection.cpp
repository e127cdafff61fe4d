#include "learning/BiquadSection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// setGain and setQ ignore changes this small, so that repeated settings of nearly the same value do not
// recompute the coefficients.
constexpr double kTolerance = 0.001;
// Only the shelves limit Q, to the range their formula stays well-behaved in.
constexpr double kShelfMinQ = 0.1;
constexpr double kShelfMaxQ = 10.0;
} // namespace

BiquadSection::BiquadSection() { updateCoefficients(); }

BiquadSection::~BiquadSection()
{
  // The stages of channel 0 first, then those of channel 1.
  for (int channel = 0; channel < 2; ++channel)
    for (int type = 0; type <= 10; type += 2)
      mStages[static_cast<std::size_t>(type + channel)].reset();
}

bool BiquadSection::isKnownType(int32_t type) { return type >= 0 && type <= 10 && type % 2 == 0; }

std::unique_ptr<RBJ::BiquadFilter> BiquadSection::makeStage(int32_t type)
{
  switch (type)
  {
  case 0:
    return std::make_unique<RBJ::LowPass>();
  case 2:
    return std::make_unique<RBJ::HighPass>();
  case 4:
    return std::make_unique<RBJ::PeakingEQ>();
  case 6:
    return std::make_unique<RBJ::LowShelf>();
  case 8:
    return std::make_unique<RBJ::HighShelf>();
  default:
    return std::make_unique<RBJ::BandPass>();
  }
}

void BiquadSection::recompute()
{
  // Sequentially consistent, as updateCoefficients relies on.
  mDirty.store(true);
  updateCoefficients();
}

void BiquadSection::setType(int32_t type)
{
  if (mType.exchange(type) != type)
    recompute();
}

void BiquadSection::setSampleRate(int32_t sampleRate)
{
  if (mSampleRate.exchange(sampleRate) != sampleRate)
    recompute();
}

void BiquadSection::setFrequency(int32_t frequencyHz)
{
  if (mFrequency.exchange(frequencyHz) != frequencyHz)
    recompute();
}

void BiquadSection::setGain(double gainDb)
{
  if (!(std::fabs(gainDb - mGain.load(std::memory_order_relaxed)) > kTolerance))
    return;
  mGain.store(gainDb);
  recompute();
}

void BiquadSection::setQ(double q)
{
  if (!(std::fabs(q - mQ.load(std::memory_order_relaxed)) > kTolerance))
    return;
  mQ.store(q);
  recompute();
}

void BiquadSection::setNumChannels(int32_t numChannels)
{
  mNumChannels.store(std::min(numChannels, kMaxChannels), std::memory_order_relaxed);
}

const RBJ::BiquadFilter* BiquadSection::stage(int32_t type, int32_t channel) const
{
  if (!isKnownType(type) || channel < 0 || channel > 1)
    return nullptr;
  std::lock_guard lock(mMutex);
  return mStages[static_cast<std::size_t>(type + channel)].get();
}

void BiquadSection::updateCoefficients()
{
  if (!mDirty.load())
    return;

  std::lock_guard lock(mMutex);
  // Cleared in one step before the settings are read (all sequentially consistent): a setter on another
  // thread either stored its value before this clear, and the values read below include it, or its dirty
  // mark comes after, and its own call recomputes. A plain load and store here could lose that setter's
  // change.
  if (!mDirty.exchange(false))
    return;
  const int32_t type = mType.load();
  if (!isKnownType(type))
    return;

  const double q = mQ.load();
  if (!isDesignable(mFrequency.load(), mSampleRate.load()))
  {
    // Not designed: both stages pass the signal unchanged.
    for (int32_t channel = 0; channel < 2; ++channel)
    {
      auto& stage = mStages[static_cast<std::size_t>(type + channel)];
      if (!stage)
        stage = makeStage(type);
      stage->b0 = 1.0;
      stage->b1 = stage->b2 = stage->a1 = stage->a2 = 0.0;
    }
    return;
  }
  const double w0 =
      2.0 * std::numbers::pi * static_cast<double>(mFrequency.load()) / static_cast<double>(mSampleRate.load());
  const double cw = std::cos(w0);
  const double sw = std::sin(w0);
  const double alpha = sw / (2.0 * q);
  const double A = std::pow(10.0, mGain.load() / 40.0);
  const double k = std::sqrt(A) * sw / std::clamp(q, kShelfMinQ, kShelfMaxQ);

  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
  switch (type)
  {
  case 0: // low-pass
    b0 = (1.0 - cw) / 2.0;
    b1 = 1.0 - cw;
    b2 = (1.0 - cw) / 2.0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * cw;
    a2 = 1.0 - alpha;
    break;
  case 2: // high-pass
    b0 = (1.0 + cw) / 2.0;
    b1 = -(1.0 + cw);
    b2 = (1.0 + cw) / 2.0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * cw;
    a2 = 1.0 - alpha;
    break;
  case 4: // peaking
    b0 = 1.0 + alpha * A;
    b1 = -2.0 * cw;
    b2 = 1.0 - alpha * A;
    a0 = 1.0 + alpha / A;
    a1 = -2.0 * cw;
    a2 = 1.0 - alpha / A;
    break;
  case 6: // low shelf
    b0 = A * ((A + 1.0) - (A - 1.0) * cw + k);
    b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
    b2 = A * ((A + 1.0) - (A - 1.0) * cw - k);
    a0 = (A + 1.0) + (A - 1.0) * cw + k;
    a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
    a2 = (A + 1.0) + (A - 1.0) * cw - k;
    break;
  case 8: // high shelf
    b0 = A * ((A + 1.0) + (A - 1.0) * cw + k);
    b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
    b2 = A * ((A + 1.0) + (A - 1.0) * cw - k);
    a0 = (A + 1.0) - (A - 1.0) * cw + k;
    a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
    a2 = (A + 1.0) - (A - 1.0) * cw - k;
    break;
  default: // 10 band-pass, constant skirt
    b0 = sw / 2.0;
    b1 = 0.0;
    b2 = -sw / 2.0;
    a0 = 1.0 + alpha;
    a1 = -2.0 * cw;
    a2 = 1.0 - alpha;
    break;
  }

  // Both channels, whatever the channel count, so that a later change of count finds ready coefficients.
  for (int32_t channel = 0; channel < 2; ++channel)
  {
    auto& stage = mStages[static_cast<std::size_t>(type + channel)];
    if (!stage)
      stage = makeStage(type);
    stage->b0 = b0 / a0;
    stage->b1 = b1 / a0;
    stage->b2 = b2 / a0;
    stage->a1 = a1 / a0;
    stage->a2 = a2 / a0;
  }
}

void BiquadSection::process(double* const* channels, int32_t frames)
{
  if (!mEnabled.load(std::memory_order_relaxed))
    return;
  updateCoefficients();

  std::lock_guard lock(mMutex);
  const int32_t type = mType.load(std::memory_order_relaxed);
  if (!isKnownType(type) || channels == nullptr)
    return;
  const int32_t numChannels = mNumChannels.load(std::memory_order_relaxed);
  for (int32_t channel = 0; channel < numChannels; ++channel)
  {
    RBJ::BiquadFilter* stage = mStages[static_cast<std::size_t>(type + channel)].get();
    double* samples = channels[channel];
    if (stage == nullptr || samples == nullptr)
      continue;

    const double b0 = stage->b0, b1 = stage->b1, b2 = stage->b2, a1 = stage->a1, a2 = stage->a2;
    double x1 = stage->x1, x2 = stage->x2, y1 = stage->y1, y2 = stage->y2;
    for (int32_t i = 0; i < frames; ++i)
    {
      const double x = samples[i];
      const double y = b2 * x2 + (b0 * x + b1 * x1) - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      samples[i] = y;
    }
    // A NaN, an infinity or an overflow in the history would stay there for every later block: such a
    // stage starts again from silence.
    if (!std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) || !std::isfinite(y2))
      x1 = x2 = y1 = y2 = 0.0;
    stage->x1 = x1;
    stage->x2 = x2;
    stage->y1 = y1;
    stage->y2 = y2;
  }
}

void BiquadSection::clearHistory()
{
  std::lock_guard lock(mMutex);
  for (auto& stage : mStages)
    if (stage)
      stage->x1 = stage->x2 = stage->y1 = stage->y2 = 0.0;
}

bool BiquadSection::isDesignable(int32_t frequencyHz, int32_t sampleRate)
{
  return frequencyHz > 0 && sampleRate > 0 && 2 * static_cast<int64_t>(frequencyHz) < sampleRate;
}
