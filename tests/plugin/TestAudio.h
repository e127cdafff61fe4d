#pragma once

#include <sndfile.h>
#include <string>
#include <vector>

// The audio files the build makes for the plug-in's tests (pink noise with a resonance, a piano phrase).
struct TestAudio
{
  int sampleRate = 0;
  int channels = 0;
  std::vector<std::vector<double>> samples; // one vector per channel
};

// The file of that name in the test audio folder; no channels when it cannot be read.
inline TestAudio ReadTestAudio(const std::string& name)
{
  TestAudio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open((std::string(TARVEL_TEST_AUDIO_DIR) + "/" + name).c_str(), SFM_READ, &info);
  if (file == nullptr)
    return audio;
  std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t frames = sf_readf_double(file, interleaved.data(), info.frames);
  sf_close(file);
  audio.sampleRate = info.samplerate;
  audio.channels = info.channels;
  audio.samples.assign(static_cast<std::size_t>(info.channels), std::vector<double>(static_cast<std::size_t>(frames)));
  for (sf_count_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < info.channels; ++ch)
      audio.samples[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] =
          interleaved[static_cast<std::size_t>(i * info.channels + ch)];
  return audio;
}
