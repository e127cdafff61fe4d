#include "host/Loudness.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <limits>
#include <memory>
#include <vector>

double integratedLoudness(const AudioData& audio)
{
  const int nch = audio.numChannels();
  struct Destroy
  {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
  };
  std::unique_ptr<ebur128_state, Destroy> state(
      ebur128_init(static_cast<unsigned>(nch), static_cast<unsigned long>(audio.sampleRate), EBUR128_MODE_I));
  if (!state)
    return std::numeric_limits<double>::quiet_NaN();
  if (nch == 1)
    ebur128_set_channel(state.get(), 0, EBUR128_CENTER);

  constexpr std::int64_t kChunk = 16384;
  std::vector<double> interleaved(static_cast<std::size_t>(kChunk * nch));
  const std::int64_t frames = audio.numFrames();
  for (std::int64_t start = 0; start < frames; start += kChunk)
  {
    const std::int64_t n = std::min(kChunk, frames - start);
    for (std::int64_t i = 0; i < n; ++i)
      for (int ch = 0; ch < nch; ++ch)
      {
        const double x = audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(start + i)];
        interleaved[static_cast<std::size_t>(i * nch + ch)] = std::isfinite(x) ? x : 0.0;
      }
    ebur128_add_frames_double(state.get(), interleaved.data(), static_cast<std::size_t>(n));
  }
  double lufs = -HUGE_VAL;
  if (ebur128_loudness_global(state.get(), &lufs) != EBUR128_SUCCESS)
    return std::numeric_limits<double>::quiet_NaN();
  return lufs;
}
