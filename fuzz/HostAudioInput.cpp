// The command-line host's audio input: arbitrary bytes as an input file, read through libsndfile as the host
// reads it. A file it cannot use must be refused with the host's error, never crash or exhaust memory; what
// it accepts is mono or stereo, at a rate above 0, with channels of one length.
#include "host/AudioFile.h"
#include "host/HostError.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  // The bytes live in a memory file, reached through its /proc path like any file name.
  const int fd = memfd_create("tarvel-fuzz-input", 0);
  if (fd < 0)
    std::abort();
  for (size_t written = 0; written < size;)
  {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0)
      std::abort();
    written += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try
  {
    const AudioData audio = readAudioFile(path);
    if (audio.numChannels() < 1 || audio.numChannels() > 2 || audio.sampleRate <= 0 || audio.numFrames() <= 0)
      std::abort();
    for (const auto& channel : audio.channels)
      if (channel.size() != audio.channels[0].size())
        std::abort();
  }
  catch (const HostError&)
  {
  }
  close(fd);
  return 0;
}
