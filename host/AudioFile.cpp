#include "host/AudioFile.h"

#include "host/HostError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sndfile.h>
#include <system_error>

const char* const kSupportedFormats = "WAV, FLAC, OGG, AIFF";

namespace
{
struct SndfileCloser
{
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Frames per read or write call: large enough to be quick, small enough to keep the interleaved buffer small.
constexpr sf_count_t kChunkFrames = 65536;
// Frames made room for before reading: about 95 s at 44.1 kHz.
constexpr sf_count_t kReserveFrames = sf_count_t{1} << 22;

std::string lowerExtension(const std::string& path)
{
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}
} // namespace

AudioData readAudioFile(const std::string& path)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw HostError(HostError::kInput, path + ": no such file");
  if (fs::is_directory(status))
    throw HostError(HostError::kInput, path + ": is a folder, not an audio file");
  if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec)
    throw HostError(HostError::kInput, path + ": the file is empty (0 bytes)");

  SF_INFO info{};
  SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file)
  {
    const std::string reason = sf_strerror(nullptr);
    if (reason.find("System error") != std::string::npos)
      throw HostError(HostError::kInput, path + ": cannot be read (" + reason + ")");
    throw HostError(HostError::kInput,
                    path + ": not an audio file libsndfile can read (" + reason + "); supported: " + kSupportedFormats);
  }
  if (info.channels < 1 || info.channels > 2)
    throw HostError(HostError::kInput, path + ": has " + std::to_string(info.channels) +
                                           " channels; supported are mono and stereo (1 or 2 channels)");
  if (info.frames <= 0)
    throw HostError(HostError::kInput, path + ": holds no audio (0 frames)");
  if (info.samplerate <= 0)
    throw HostError(HostError::kInput, path + ": has no valid sample rate");

  AudioData audio;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  audio.channels.assign(static_cast<std::size_t>(info.channels), {});
  // The frame count is the header's word, not a promise: a few hundred bytes of FLAC can claim 2^36 frames. Room
  // is made for at most kReserveFrames up front; a longer file grows as its samples are actually read.
  for (auto& channel : audio.channels)
    channel.reserve(static_cast<std::size_t>(std::min<sf_count_t>(info.frames, kReserveFrames)));

  std::vector<double> interleaved(static_cast<std::size_t>(kChunkFrames * info.channels));
  for (;;)
  {
    const sf_count_t got = sf_readf_double(file.get(), interleaved.data(), kChunkFrames);
    if (got <= 0)
      break;
    for (sf_count_t i = 0; i < got; ++i)
      for (int ch = 0; ch < info.channels; ++ch)
        audio.channels[static_cast<std::size_t>(ch)].push_back(
            interleaved[static_cast<std::size_t>(i * info.channels + ch)]);
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR)
    throw HostError(HostError::kInput, path + ": read error (" + sf_strerror(file.get()) + ")");
  if (audio.numFrames() == 0)
    throw HostError(HostError::kInput, path + ": holds no audio (0 frames)");
  return audio;
}

int outputFormatFor(const std::string& path, int inputFormat, int sampleRate, int numChannels)
{
  const std::string ext = lowerExtension(path);
  int major = 0;
  int fallbackSubtype = SF_FORMAT_PCM_24;
  if (ext == ".wav")
    major = SF_FORMAT_WAV;
  else if (ext == ".flac")
    major = SF_FORMAT_FLAC;
  else if (ext == ".ogg" || ext == ".oga")
  {
    major = SF_FORMAT_OGG;
    fallbackSubtype = SF_FORMAT_VORBIS;
  }
  else if (ext == ".aif" || ext == ".aiff")
    major = SF_FORMAT_AIFF;
  else
    throw HostError(HostError::kUsage, path + ": unknown output format '" + ext + "'; use .wav, .flac, .ogg or .aiff");

  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = numChannels;
  info.format = major | (inputFormat & SF_FORMAT_SUBMASK);
  if (sf_format_check(&info))
    return info.format;
  info.format = major | fallbackSubtype;
  if (sf_format_check(&info))
    return info.format;
  throw HostError(HostError::kUsage, path + ": libsndfile cannot write this format at " + std::to_string(sampleRate) +
                                         " Hz with " + std::to_string(numChannels) + " channels");
}

bool isFloatFormat(int format)
{
  switch (format & SF_FORMAT_SUBMASK)
  {
  case SF_FORMAT_FLOAT:
  case SF_FORMAT_DOUBLE:
  case SF_FORMAT_VORBIS:
  case SF_FORMAT_OPUS:
    return true;
  default:
    return false;
  }
}

std::int64_t writeAudioFile(const std::string& path, const AudioData& audio, int format)
{
  SF_INFO info{};
  info.samplerate = audio.sampleRate;
  info.channels = audio.numChannels();
  info.format = format;
  SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file)
    throw HostError(HostError::kOutput, path + ": cannot be written (" + sf_strerror(nullptr) + ")");

  // A PEAK chunk carries the time of writing: without it the same samples always make the same file.
  sf_command(file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  std::int64_t clipped = 0;
  const bool clips = !isFloatFormat(format);
  if (clips)
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  const int nch = audio.numChannels();
  const sf_count_t frames = audio.numFrames();
  std::vector<double> interleaved(static_cast<std::size_t>(std::min(frames, kChunkFrames) * nch));
  for (sf_count_t start = 0; start < frames; start += kChunkFrames)
  {
    const sf_count_t n = std::min(kChunkFrames, frames - start);
    for (sf_count_t i = 0; i < n; ++i)
      for (int ch = 0; ch < nch; ++ch)
      {
        const double x = audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(start + i)];
        if (clips && std::fabs(x) > 1.0)
          ++clipped;
        interleaved[static_cast<std::size_t>(i * nch + ch)] = x;
      }
    if (sf_writef_double(file.get(), interleaved.data(), n) != n)
      throw HostError(HostError::kOutput, path + ": write failed (" + sf_strerror(file.get()) + ")");
  }
  // Closing writes the header's final sizes; a full disk shows up here.
  if (sf_close(file.release()) != 0)
    throw HostError(HostError::kOutput, path + ": could not be completed");
  return clipped;
}

NonFiniteSamples findNonFinite(const AudioData& audio)
{
  NonFiniteSamples found;
  const std::int64_t frames = audio.numFrames();
  for (std::int64_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < audio.numChannels(); ++ch)
      if (!std::isfinite(audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)]))
      {
        if (found.count++ == 0)
        {
          found.firstFrame = i;
          found.firstChannel = ch;
        }
      }
  return found;
}
