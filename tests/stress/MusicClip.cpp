/*
 * Loads the demo rendering for one rate, splits its interleaved samples into left and right
 * vectors, and plays them as an endless loop whose position carries over between Fill calls.
 */
#include "tests/stress/MusicClip.h"

#include <sndfile.h>
#include <stdexcept>
#include <string>

namespace Stress
{
MusicClip::MusicClip(double rate) : mRate(rate)
{
  // The file name carries the rate as a whole number, so 48000.0 gives demo-48000.wav.
  const std::string path = std::string(TARVEL_MUSIC_DIR) + "/demo-" + std::to_string(static_cast<int>(rate)) + ".wav";
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot read the music clip " + path + ": " + sf_strerror(nullptr));
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (read <= 0 || info.channels < 1 || info.samplerate != static_cast<int>(rate))
    throw std::runtime_error("the music clip " + path + " is empty or not at " + std::to_string(rate) + " Hz");
  const auto channels = static_cast<std::size_t>(info.channels);
  mLeft.resize(static_cast<std::size_t>(read));
  mRight.resize(mLeft.size());
  for (std::size_t i = 0; i < mLeft.size(); ++i)
  {
    mLeft[i] = interleaved[i * channels];
    // A mono file feeds channel 0 to both sides; with more than two channels only the first two
    // are kept.
    mRight[i] = interleaved[i * channels + (channels > 1 ? 1 : 0)];
  }
}

void MusicClip::Fill(float* left, float* right, int frames)
{
  for (int i = 0; i < frames; ++i)
  {
    left[i] = mLeft[mPosition];
    right[i] = mRight[mPosition];
    // Wraps to 0 at the end; the constructor refuses an empty read, so the length is never 0 here.
    if (++mPosition == mLeft.size())
      mPosition = 0;
  }
}

const std::vector<double>& MusicClip::Rates()
{
  static const std::vector<double> rates{44100.0, 48000.0, 96000.0};
  return rates;
}
} // namespace Stress
