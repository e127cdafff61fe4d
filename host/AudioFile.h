#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

// Audio files through libsndfile. The main job streams: AudioReader reads a file in blocks from any position,
// AudioWriter writes one in blocks. AudioData and readAudioFile hold a whole file in memory, for the live editor
// and the tests. Not real-time safe; any thread, one thread per object.

// A whole file as 64-bit samples, one vector per channel.
struct AudioData
{
  int sampleRate = 0;
  // The file's libsndfile format word (major format | subtype).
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

  // Counts the non-finite samples of `frames` interleaved frames that begin at frame `startFrame`.
  void scan(const double* interleaved, std::int64_t frames, int numChannels, std::int64_t startFrame);
};

// A mono or stereo file read in blocks of interleaved 64-bit samples.
class AudioReader
{
public:
  // Opens `path` and checks it. Throws HostError (kInput) naming the path and the reason: missing, a folder, a
  // pipe or a device, empty, unreadable (the system's reason), not a format libsndfile reads, no frames, no valid
  // rate, more than two channels.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const std::string& path() const { return mPath; }
  int sampleRate() const { return mSampleRate; }
  int numChannels() const { return mNumChannels; }
  int format() const { return mFormat; }
  // The frame count: the header's word until a read has reached the end of the file, then the frames that are
  // really there (a header may claim more, or fewer).
  std::int64_t frames() const { return mFrames; }
  bool framesKnown() const { return mFramesKnown; }
  double seconds() const { return static_cast<double>(mFrames) / mSampleRate; }

  // Reads up to `frames` frames from the current position into `interleaved` (frames * numChannels() values).
  // Returns the frames read: fewer only at the end of the file. Throws HostError (kInput) on a read error, and
  // when the end comes before any frame (a file that holds no audio after all).
  int read(double* interleaved, int frames);
  // Moves to `frame` (0 to frames()). False when the file cannot go there (the position is then unknown: seek
  // to 0 next, which always succeeds or throws HostError (kInput)).
  bool seek(std::int64_t frame);

private:
  void open();

  struct Closer
  {
    void operator()(sf_private_tag* file) const;
  };
  std::string mPath;
  std::unique_ptr<sf_private_tag, Closer> mFile;
  int mSampleRate = 0;
  int mNumChannels = 0;
  int mFormat = 0;
  std::int64_t mFrames = 0;
  bool mFramesKnown = false;
  std::int64_t mPosition = 0;
};

// A file written in blocks from interleaved 64-bit samples. Messages name `displayPath`, the user's name for the
// file, never `path`, the temporary name it is written under.
class AudioWriter
{
public:
  // Creates the file. Throws HostError (kOutput) naming displayPath and libsndfile's or the system's reason.
  AudioWriter(const std::string& path, const std::string& displayPath, int format, int sampleRate, int numChannels);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Appends `frames` frames. Integer formats clip at full scale (clipped() counts those samples). Throws
  // HostError (kOutput) with the system's reason (a full disk, a file size limit).
  void write(const double* interleaved, std::int64_t frames);
  // Completes the header and checks that the file reads back with every frame written, no more: some encodings
  // pad their last block. Throws HostError (kOutput).
  void close();

  std::int64_t frames() const { return mFrames; }
  std::int64_t clipped() const { return mClipped; }

private:
  struct Closer
  {
    void operator()(sf_private_tag* file) const;
  };
  std::string mPath;
  std::string mDisplayPath;
  int mNumChannels;
  bool mClips;
  std::unique_ptr<sf_private_tag, Closer> mFile;
  std::int64_t mFrames = 0;
  std::int64_t mClipped = 0;
};

// Reads a whole mono or stereo file; the checks and errors of AudioReader.
AudioData readAudioFile(const std::string& path);

// Writes `audio` with the given format word to `path`. Returns how many samples were clipped. Throws HostError
// (kOutput).
std::int64_t writeAudioFile(const std::string& path, const AudioData& audio, int format);

// The libsndfile format word for writing `path`. The container follows the extension: any format libsndfile
// writes with a header (.wav, .flac, .ogg/.oga, .aif/.aiff, .caf, .w64, .rf64, .au, .mp3, ...). The encoding is
// the input's when the container holds it and it keeps every frame (block codecs such as IMA ADPCM pad the
// length, so they are not kept), else 24-bit PCM (32-bit float for float input), else the first the container
// holds of 16-bit PCM, Vorbis, MPEG layer III, 8-bit PCM. Throws HostError (kUsage) for an unknown extension
// and for a container that holds no encoding at this rate and channel count.
int outputFormatFor(const std::string& path, int inputFormat, int sampleRate, int numChannels);

// The extensions outputFormatFor takes, for messages: ".wav, .flac, ...".
std::string writableExtensions();

// True when the format stores floating-point samples (which keep values above full scale).
bool isFloatFormat(int format);

// Counts the NaN and infinite samples.
NonFiniteSamples findNonFinite(const AudioData& audio);
