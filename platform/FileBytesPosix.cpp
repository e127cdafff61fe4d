/*
 * Reads and writes whole files through POSIX descriptors. ReadFileBytes sizes the chunk from fstat
 * and fills it with a read loop. WriteFileBytes writes a temporary beside the target, syncs it,
 * and renames it over the path. Descriptor closes the file on every return. The process id plus an
 * atomic counter keep the temporaries of concurrent writers apart.
 */
#include "platform/FileBytes.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Closes a descriptor on every way out.
struct Descriptor
{
  int fd = -1;
  ~Descriptor()
  {
    if (fd >= 0)
      close(fd);
  }
};

std::atomic<unsigned> gTemporaryCounter{0};
} // namespace

bool ReadFileBytes(const std::string& path, IByteChunk& chunk)
{
  chunk.Clear();
  Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0)
    return false;
  struct stat status
  {
  };
  // The limit matches IByteChunk's int size, and the regular-file check refuses folders, devices
  // and pipes.
  if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > std::numeric_limits<int>::max())
    return false;
  chunk.Resize(static_cast<int>(status.st_size));
  int done = 0;
  while (done < chunk.Size())
  {
    const ssize_t n = read(file.fd, chunk.GetData() + done, static_cast<std::size_t>(chunk.Size() - done));
    // A read interrupted by a signal before any byte gives EINTR; retrying keeps that from ending
    // the file early.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break; // the file shrank while being read: keep what is there
    done += static_cast<int>(n);
  }
  chunk.Resize(done);
  return true;
}

bool WriteFileBytes(const std::string& path, const IByteChunk& chunk)
{
  const std::string temporary =
      path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(gTemporaryCounter.fetch_add(1));
  {
    // O_EXCL makes open fail instead of reusing a file that already has this name.
    Descriptor file{open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (file.fd < 0)
      return false;
    int done = 0;
    while (done < chunk.Size())
    {
      const ssize_t n = write(file.fd, chunk.GetData() + done, static_cast<std::size_t>(chunk.Size() - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += static_cast<int>(n);
    }
    // The data is synced before the rename, and the descriptor closes at the end of this block, so
    // the file that replaces the old one is complete.
    if (done != chunk.Size() || fsync(file.fd) != 0)
    {
      unlink(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
  {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
