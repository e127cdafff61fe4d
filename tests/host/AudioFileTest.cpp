#include "host/AudioFile.h"

#include "host/HostError.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

// A file's header may claim any number of frames: a small FLAC file whose stream information claims 2^36 - 1
// frames is read for what it holds (or refused with the host's error), without making room for the claim.
TEST(AudioFile, AFrameCountInTheHeaderIsNotTakenOnTrust)
{
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvel-audio-file-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "claims-too-much.flac").string();
  {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> tone(100, 0.25);
    sf_writef_double(file, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(file);
  }
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // "fLaC", the block header, then the stream information: the 36-bit total sample count ends its 18th byte.
  ASSERT_GE(bytes.size(), 26u);
  ASSERT_EQ(std::string(bytes.data(), 4), "fLaC");
  bytes[8 + 13] = static_cast<char>(bytes[8 + 13] | 0x0F);
  for (int i = 14; i < 18; ++i)
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<char>(0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  try
  {
    const AudioData audio = readAudioFile(path);
    EXPECT_LE(audio.numFrames(), 100);
    EXPECT_LE(audio.channels[0].capacity(), std::size_t{1} << 22);
  }
  catch (const HostError& error)
  {
    SUCCEED() << error.what();
  }
  std::filesystem::remove_all(dir);
}
