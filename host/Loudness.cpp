/*
 * Keeps one libebur128 state in integrated mode, made in the constructor and freed through the
 * Destroy deleter; add() feeds it interleaved frames, turning non-finite samples into zeros in a
 * scratch copy first, and lufs() and measurable() read the result once the audio has passed. When
 * the state cannot be made, mState stays null: add() then does nothing and lufs() returns NaN.
 */
#include "host/Loudness.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <limits>

void IntegratedLoudness::Destroy::operator()(ebur128_state* state) const { ebur128_destroy(&state); }

IntegratedLoudness::IntegratedLoudness(int numChannels, int sampleRate)
    : mState(ebur128_init(static_cast<unsigned>(numChannels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_I)),
      mNumChannels(numChannels), mSampleRate(sampleRate)
{
  // A single channel is mapped to the centre position instead of the library's default position
  // for channel 0.
  if (mState && numChannels == 1)
    ebur128_set_channel(mState.get(), 0, EBUR128_CENTER);
}

IntegratedLoudness::~IntegratedLoudness() = default;

void IntegratedLoudness::add(const double* interleaved, std::int64_t frames)
{
  if (!mState || frames <= 0)
    return;
  mFrames += frames;
  // Samples, not frames, bound the scan: 1024 stereo frames are 2048 doubles.
  const std::int64_t samples = frames * mNumChannels;
  const bool finite = std::all_of(interleaved, interleaved + samples, [](double x) { return std::isfinite(x); });
  // Only a block that holds a non-finite value is copied; mClean keeps its capacity from block to
  // block.
  if (!finite)
  {
    mClean.resize(static_cast<std::size_t>(samples));
    std::transform(interleaved, interleaved + samples, mClean.begin(),
                   [](double x) { return std::isfinite(x) ? x : 0.0; });
    interleaved = mClean.data();
  }
  ebur128_add_frames_double(mState.get(), interleaved, static_cast<std::size_t>(frames));
}

double IntegratedLoudness::lufs() const
{
  double lufs = -HUGE_VAL;
  // A failed state or a failed query both give NaN, so NaN always means the meter failed, never
  // silence.
  if (!mState || ebur128_loudness_global(mState.get(), &lufs) != EBUR128_SUCCESS)
    return std::numeric_limits<double>::quiet_NaN();
  return lufs;
}

// The same as frames ≥ 0.4 × sampleRate, kept in integers: at 48000 Hz it takes 19200 frames.
bool IntegratedLoudness::measurable() const { return mFrames * 10 >= static_cast<std::int64_t>(mSampleRate) * 4; }
