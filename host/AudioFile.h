#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Audio files through libsndfile: a whole file in memory as 64-bit samples, one vector per channel.
// Not real-time safe; any thread.
struct AudioData
{
  int sampleRate = 0;
  // The file's libsndfile format word (major format | subtype), kept so that an output of the same kind
  // can keep the input's sample format.
  int format = 0;
  std::vector<std::vector<double>> channels;

  int numChannels() const { return static_cast<int>(channels.size()); }
  std::int64_t numFrames() const { return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()); }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(numFrames()) / sampleRate : 0.0; }
};

// Where a non-finite sample (NaN or infinity) was found: how many there are and the first one.
struct NonFiniteSamples
{
  std::int64_t count = 0;
  std::int64_t firstFrame = -1;
  int firstChannel = -1;
};

// The formats the host reads and writes, for messages: "WAV, FLAC, OGG, AIFF".
extern const char* const kSupportedFormats;

// Reads a whole mono or stereo file. Throws HostError (kInput) with a message that names the file and the
// reason: missing, unreadable, a format libsndfile cannot read, no frames, more than two channels.
AudioData readAudioFile(const std::string& path);

// The libsndfile format word for writing `path`, chosen from its extension (.wav, .flac, .ogg/.oga,
// .aif/.aiff), keeping the input's subtype when the output's major format takes it (otherwise 24-bit PCM,
// Vorbis for OGG). Throws HostError (kUsage) for any other extension.
int outputFormatFor(const std::string& path, int inputFormat, int sampleRate, int numChannels);

// True when the format stores floating-point samples (which keep values above full scale).
bool isFloatFormat(int format);

// Writes `audio` with the given format word to `path` (the caller's temporary name). Integer formats clip
// at full scale; returns how many samples were clipped. Throws HostError (kOutput) on any failure.
std::int64_t writeAudioFile(const std::string& path, const AudioData& audio, int format);

// Counts the NaN and infinite samples.
NonFiniteSamples findNonFinite(const AudioData& audio);
