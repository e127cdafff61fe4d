/*
 * Reads and writes audio files through libsndfile for the command-line host, turning every failure
 * into a HostError that names the file. AudioReader accepts only a non-empty regular file that
 * opens as mono or stereo with frames and a rate above 0. It reads interleaved doubles and learns
 * the true length when a read stops before the header's count; a seek to frame 0 that fails
 * reopens the file. AudioWriter counts samples beyond full scale when it clips, and on close
 * reopens the file to compare its frame count. readAudioFile and writeAudioFile move whole files
 * in 65536-frame blocks, and outputFormatFor picks a container by extension, then the first
 * encoding that container can hold.
 */
#include "host/AudioFile.h"

#include "host/HostError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sndfile.h>
#include <system_error>

namespace
{
// Frames per read or write call of the whole-file helpers.
constexpr sf_count_t kChunkFrames = 65536;
// Frames made room for before reading a whole file: about 95 s at 44.1 kHz. The header's count is not taken on
// trust: a few hundred bytes of FLAC can claim 2^36 frames.
constexpr sf_count_t kReserveFrames = sf_count_t{1} << 22;

std::string lowerExtension(const std::string& path)
{
  // extension() keeps the dot, so "Out.WAV" gives ".wav", which is why outputFormatFor compares
  // against "." plus the container's name.
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// The reason of the last failed system call, else libsndfile's own.
std::string failureReason(SNDFILE* file, int savedErrno)
{
  // Callers set errno to 0 before the libsndfile call and save it right after, so a nonzero value
  // belongs to that call.
  if (savedErrno != 0)
    return std::strerror(savedErrno);
  return sf_strerror(file);
}

std::string subtypeName(int format)
{
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  // Only the subtype bits are asked about; without a name the word "this" keeps the sentence in
  // AudioWriter::close readable.
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
    return "this";
  return info.name;
}

// The containers by extension: libsndfile's own list (without headerless RAW, which could not be read back),
// and the other names the same containers go by.
struct ContainerName
{
  std::string extension; // without the dot
  int major;
};

std::vector<ContainerName> writableContainers()
{
  std::vector<ContainerName> names;
  int count = 0;
  // If the command fails, count stays 0 and only the three names appended below are left.
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i)
  {
    SF_FORMAT_INFO info{};
    info.format = i;
    // An entry without an extension cannot be chosen by file name.
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0 || !info.extension)
      continue;
    const std::string ext = info.extension;
    // Several containers share an extension (".wav" for WAV, NIST and WAVEX); the first, the common one, wins.
    const bool known =
        std::any_of(names.begin(), names.end(), [&](const ContainerName& n) { return n.extension == ext; });
    // RAW is never added, so an output name with its extension is refused as unknown.
    if (info.format != SF_FORMAT_RAW && !known)
      names.push_back({ext, info.format});
  }
  // These follow the library's list, and outputFormatFor takes the first match, so a library entry
  // with the same extension wins.
  names.push_back({"aif", SF_FORMAT_AIFF});
  names.push_back({"ogg", SF_FORMAT_OGG});
  names.push_back({"mp3", SF_FORMAT_MPEG});
  return names;
}

// The lossy encodings live only in their own containers (libsndfile's format check passes MPEG layer III in a
// WAV file, which it then cannot write).
int ownContainer(int subtype)
{
  // A nonzero result ties the subtype to that one container; 0 leaves the choice to
  // sf_format_check.
  switch (subtype)
  {
  case SF_FORMAT_VORBIS:
  case SF_FORMAT_OPUS:
    return SF_FORMAT_OGG;
  case SF_FORMAT_MPEG_LAYER_I:
  case SF_FORMAT_MPEG_LAYER_II:
  case SF_FORMAT_MPEG_LAYER_III:
    return SF_FORMAT_MPEG;
  default:
    return 0;
  }
}

// Encodings that store every frame as it is: the block codecs (IMA and MS ADPCM, GSM 6.10, G.721/723, DWVW, VOX,
// NMS) fill their last block and read back longer than they were written.
bool keepsEveryFrame(int subtype)
{
  // Only these subtypes may carry the input's own encoding into the output; any other input falls
  // through to outputFormatFor's fixed candidates.
  switch (subtype)
  {
  case SF_FORMAT_PCM_S8:
  case SF_FORMAT_PCM_16:
  case SF_FORMAT_PCM_24:
  case SF_FORMAT_PCM_32:
  case SF_FORMAT_PCM_U8:
  case SF_FORMAT_FLOAT:
  case SF_FORMAT_DOUBLE:
  case SF_FORMAT_ULAW:
  case SF_FORMAT_ALAW:
  case SF_FORMAT_ALAC_16:
  case SF_FORMAT_ALAC_20:
  case SF_FORMAT_ALAC_24:
  case SF_FORMAT_ALAC_32:
  case SF_FORMAT_VORBIS:
  case SF_FORMAT_OPUS:
  case SF_FORMAT_MPEG_LAYER_III:
    return true;
  default:
    return false;
  }
}

bool containerHolds(int major, int subtype, int sampleRate, int numChannels)
{
  // Example: MPEG layer III in WAV gives own SF_FORMAT_MPEG against major WAV, so the answer is
  // false before sf_format_check is asked.
  const int own = ownContainer(subtype);
  if (own != 0 && own != major)
    return false;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = numChannels;
  info.format = major | subtype;
  return sf_format_check(&info) != 0;
}
} // namespace

void NonFiniteSamples::scan(const double* interleaved, std::int64_t frames, int numChannels, std::int64_t startFrame)
{
  // Every non-finite sample is counted, but only the first one's place is kept: in stereo, i = 5
  // is frame startFrame + 2, channel 1.
  const std::int64_t samples = frames * numChannels;
  for (std::int64_t i = 0; i < samples; ++i)
    if (!std::isfinite(interleaved[i]))
    {
      if (count++ == 0)
      {
        firstFrame = startFrame + i / numChannels;
        firstChannel = static_cast<int>(i % numChannels);
      }
    }
}

// ---- AudioReader ----

void AudioReader::Closer::operator()(SNDFILE* file) const { sf_close(file); }

AudioReader::AudioReader(const std::string& path) : mPath(path)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  // With an error code, a failed status reads as not existing, so an unreadable path is reported
  // as missing instead of throwing.
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw HostError(HostError::kInput, path + ": no such file");
  if (fs::is_directory(status))
    throw HostError(HostError::kInput, path + ": is a folder, not an audio file");
  // The passes read the input from its start more than once, which a pipe cannot give (opening one would also
  // wait for a writer).
  if (!fs::is_regular_file(status))
    throw HostError(HostError::kInput, path + ": is not a file (a pipe or a device); the input is read more "
                                              "than once, so give a file");
  // If the size cannot be read, ec is set and the check is skipped; open then reports the failure.
  if (fs::file_size(path, ec) == 0 && !ec)
    throw HostError(HostError::kInput, path + ": the file is empty (0 bytes)");
  open();
}

AudioReader::~AudioReader() = default;

// Runs from the constructor and from seek(0); once a short read has fixed mFrames, a reopen keeps
// that count over the header's.
void AudioReader::open()
{
  SF_INFO info{};
  errno = 0;
  mFile.reset(sf_open(mPath.c_str(), SFM_READ, &info));
  if (!mFile)
  {
    const int savedErrno = errno;
    const std::string reason = sf_strerror(nullptr);
    // A system error means the file could not be read at all, so errno's reason is given instead
    // of a format complaint.
    if (reason.find("System error") != std::string::npos)
      throw HostError(HostError::kInput, mPath + ": cannot be read (" + failureReason(nullptr, savedErrno) + ")");
    throw HostError(HostError::kInput, mPath + ": not an audio file libsndfile can read (" + reason + ")");
  }
  if (info.channels < 1 || info.channels > 2)
    throw HostError(HostError::kInput, mPath + ": has " + std::to_string(info.channels) +
                                           " channels; supported are mono and stereo (1 or 2 channels)");
  if (info.frames <= 0)
    throw HostError(HostError::kInput, mPath + ": holds no audio (0 frames)");
  if (info.samplerate <= 0)
    throw HostError(HostError::kInput, mPath + ": has no valid sample rate");
  mSampleRate = info.samplerate;
  mNumChannels = info.channels;
  mFormat = info.format;
  if (!mFramesKnown)
    mFrames = info.frames;
  mPosition = 0;
}

// Returns the frames read; fewer than asked without an error means the end of the audio.
int AudioReader::read(double* interleaved, int frames)
{
  if (frames <= 0)
    return 0;
  const sf_count_t got = sf_readf_double(mFile.get(), interleaved, frames);
  // Example: the header claims 1000 frames and reading stops at 700, so mFrames becomes 700 for
  // this and every later pass.
  if (got < frames)
  {
    if (sf_error(mFile.get()) != SF_ERR_NO_ERROR)
      throw HostError(HostError::kInput, mPath + ": read error (" + sf_strerror(mFile.get()) + ")");
    if (!mFramesKnown)
    {
      mFrames = mPosition + got;
      mFramesKnown = true;
    }
    // The header promised frames, but the first short read found none.
    if (mFrames == 0)
      throw HostError(HostError::kInput, mPath + ": holds no audio (0 frames)");
  }
  // mPosition counts frames handed out, which is what a short read adds to when it sets the true
  // length.
  mPosition += got;
  return static_cast<int>(got);
}

bool AudioReader::seek(std::int64_t frame)
{
  // sf_seek returns the new position on success, so anything else counts as failure.
  if (sf_seek(mFile.get(), frame, SEEK_SET) == frame)
  {
    mPosition = frame;
    return true;
  }
  // Only a rewind to the start can be imitated, by opening the file again; other positions report
  // false.
  if (frame != 0)
    return false;
  // A stream that cannot go back is opened again.
  open();
  return true;
}

// ---- AudioWriter ----

void AudioWriter::Closer::operator()(SNDFILE* file) const { sf_close(file); }

AudioWriter::AudioWriter(const std::string& path, const std::string& displayPath, int format, int sampleRate,
                         int numChannels)
    : mPath(path), mDisplayPath(displayPath), mNumChannels(numChannels), mClips(!isFloatFormat(format))
{
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = numChannels;
  info.format = format;
  errno = 0;
  mFile.reset(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!mFile)
  {
    const int savedErrno = errno;
    const std::string reason = sf_strerror(nullptr);
    throw HostError(HostError::kOutput,
                    displayPath + ": cannot be written (" +
                        (reason.find("System error") != std::string::npos ? failureReason(nullptr, savedErrno)
                                                                          : "libsndfile: " + reason) +
                        ")");
  }
  // A PEAK chunk carries the time of writing: without it the same samples always make the same file.
  sf_command(mFile.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // libsndfile's clipping clamps values beyond full scale on conversion to integer samples.
  if (mClips)
    sf_command(mFile.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const double* interleaved, std::int64_t frames)
{
  if (frames <= 0)
    return;
  if (mClips)
  {
    // Counted before writing, so clipped() reports the samples past 1.0 that the file holds
    // clamped.
    const std::int64_t samples = frames * mNumChannels;
    for (std::int64_t i = 0; i < samples; ++i)
      mClipped += std::fabs(interleaved[i]) > 1.0 ? 1 : 0;
  }
  errno = 0;
  if (sf_writef_double(mFile.get(), interleaved, frames) != frames)
    throw HostError(HostError::kOutput, mDisplayPath + ": write failed (" + failureReason(mFile.get(), errno) + ")");
  mFrames += frames;
}

void AudioWriter::close()
{
  // Closing writes the header's final sizes; a full disk can show up here.
  errno = 0;
  // release() hands the handle to sf_close, so the Closer never closes it a second time.
  if (sf_close(mFile.release()) != 0)
    throw HostError(HostError::kOutput,
                    mDisplayPath + ": could not be completed (" + failureReason(nullptr, errno) + ")");
  SF_INFO info{};
  std::unique_ptr<SNDFILE, Closer> check(sf_open(mPath.c_str(), SFM_READ, &info));
  if (!check)
    throw HostError(HostError::kOutput,
                    mDisplayPath + ": does not read back (" + std::string(sf_strerror(nullptr)) + ")");
  // A block encoding that pads its last block reads back longer than mFrames and is refused here.
  if (info.frames != mFrames)
    throw HostError(HostError::kOutput, mDisplayPath + ": reads back with " + std::to_string(info.frames) +
                                            " frames where " + std::to_string(mFrames) + " were written (the " +
                                            subtypeName(info.format) +
                                            " encoding pads its length here); choose another format");
}

// ---- whole files ----

AudioData readAudioFile(const std::string& path)
{
  AudioReader reader(path);
  AudioData audio;
  audio.sampleRate = reader.sampleRate();
  audio.format = reader.format();
  const int nch = reader.numChannels();
  audio.channels.assign(static_cast<std::size_t>(nch), {});
  for (auto& channel : audio.channels)
    channel.reserve(static_cast<std::size_t>(std::min<sf_count_t>(reader.frames(), kReserveFrames)));
  std::vector<double> interleaved(static_cast<std::size_t>(kChunkFrames * nch));
  for (;;)
  {
    const int got = reader.read(interleaved.data(), static_cast<int>(kChunkFrames));
    for (int i = 0; i < got; ++i)
      for (int ch = 0; ch < nch; ++ch)
        audio.channels[static_cast<std::size_t>(ch)].push_back(interleaved[static_cast<std::size_t>(i * nch + ch)]);
    // A short read ends the loop; a file of exactly 65536 frames takes one more call that returns
    // 0.
    if (got < kChunkFrames)
      break;
  }
  return audio;
}

std::int64_t writeAudioFile(const std::string& path, const AudioData& audio, int format)
{
  AudioWriter writer(path, path, format, audio.sampleRate, audio.numChannels());
  const int nch = audio.numChannels();
  const sf_count_t frames = audio.numFrames();
  // The buffer holds at most one block: 100000 stereo frames give 131072 doubles, and the last
  // block writes n = 34464.
  std::vector<double> interleaved(static_cast<std::size_t>(std::min(frames, kChunkFrames) * nch));
  for (sf_count_t start = 0; start < frames; start += kChunkFrames)
  {
    const sf_count_t n = std::min(kChunkFrames, frames - start);
    for (sf_count_t i = 0; i < n; ++i)
      for (int ch = 0; ch < nch; ++ch)
        interleaved[static_cast<std::size_t>(i * nch + ch)] =
            audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(start + i)];
    writer.write(interleaved.data(), n);
  }
  writer.close();
  return writer.clipped();
}

// ---- formats ----

int outputFormatFor(const std::string& path, int inputFormat, int sampleRate, int numChannels)
{
  const std::string ext = lowerExtension(path);
  int major = 0;
  for (const ContainerName& name : writableContainers())
    if (ext == "." + name.extension)
    {
      major = name.major;
      break;
    }
  if (major == 0)
    throw HostError(HostError::kUsage,
                    path + ": unknown output format '" + ext + "'; libsndfile writes " + writableExtensions());

  // Candidates in order: the input's own subtype if it keeps every frame, FLOAT for float input,
  // then PCM 24 and 16, Vorbis, MP3, unsigned and signed 8-bit.
  const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;
  const bool floatInput = inputSubtype == SF_FORMAT_FLOAT || inputSubtype == SF_FORMAT_DOUBLE;
  std::vector<int> candidates;
  if (keepsEveryFrame(inputSubtype))
    candidates.push_back(inputSubtype);
  if (floatInput)
    candidates.push_back(SF_FORMAT_FLOAT);
  for (int subtype : {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_PCM_U8,
                      SF_FORMAT_PCM_S8})
    candidates.push_back(subtype);
  // The first candidate the container holds wins: a float WAV written as FLAC fails the FLOAT
  // check and gets PCM 24.
  for (int subtype : candidates)
    if (containerHolds(major, subtype, sampleRate, numChannels))
      return major | subtype;
  throw HostError(HostError::kUsage, path + ": libsndfile cannot write this format at " + std::to_string(sampleRate) +
                                         " Hz with " + std::to_string(numChannels) + " channel(s)");
}

std::string writableExtensions()
{
  std::string text;
  for (const ContainerName& name : writableContainers())
    text += (text.empty() ? "." : ", .") + name.extension;
  return text;
}

bool isFloatFormat(int format)
{
  // These subtypes turn AudioWriter's clipping and its clipped-sample count off.
  switch (format & SF_FORMAT_SUBMASK)
  {
  case SF_FORMAT_FLOAT:
  case SF_FORMAT_DOUBLE:
  case SF_FORMAT_VORBIS:
  case SF_FORMAT_OPUS:
  case SF_FORMAT_MPEG_LAYER_III:
    return true;
  default:
    return false;
  }
}

NonFiniteSamples findNonFinite(const AudioData& audio)
{
  NonFiniteSamples found;
  const std::int64_t frames = audio.numFrames();
  const int nch = audio.numChannels();
  // One frame at a time is gathered from the separate channels so that scan's interleaved indexing
  // with startFrame i gives the right frame and channel.
  std::vector<double> frame(static_cast<std::size_t>(nch));
  for (std::int64_t i = 0; i < frames; ++i)
  {
    for (int ch = 0; ch < nch; ++ch)
      frame[static_cast<std::size_t>(ch)] = audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
    found.scan(frame.data(), 1, nch, i);
  }
  return found;
}
