/*
 * Each reserve() makes a hidden file with mkstemp beside its final path and records the pair in
 * mEntries; the writes go to that temporary name, commit() renames the entries in order and marks
 * each one done, and the destructor deletes every temporary file not marked done. The order is
 * reserve, write, commit. If commit() throws midway, the files renamed before the failure stay in
 * place and the rest are deleted.
 */
#include "host/PendingOutputs.h"

#include "host/HostError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

PendingOutputs::~PendingOutputs()
{
  for (const Entry& entry : mEntries)
    if (!entry.done)
      std::remove(entry.tempPath.c_str());
}

std::string PendingOutputs::reserve(const std::string& finalPath)
{
  if (finalPath.empty())
    throw HostError(HostError::kOutput, "an output path is empty");
  std::error_code ec;
  // With an error code, a path that does not exist counts as no folder, so a new file name passes.
  if (fs::is_directory(finalPath, ec))
    throw HostError(HostError::kOutput, finalPath + ": is a folder; give a file name");
  const fs::path target = fs::absolute(finalPath, ec);
  // The paths are compared as absolute paths without resolving links, so the same name given twice
  // is refused.
  for (const Entry& entry : mEntries)
    if (fs::absolute(entry.finalPath, ec) == target)
      throw HostError(HostError::kOutput, finalPath + ": given for two results");

  fs::path folder = fs::path(finalPath).parent_path();
  // A bare file name has no parent; its temporary file goes in the current folder.
  if (folder.empty())
    folder = ".";
  // Hidden, beside the final file (a rename within one folder is atomic), and unique.
  std::string hidden = ".";
  hidden += fs::path(finalPath).filename().string();
  hidden += ".XXXXXX";
  // For example "out/song.wav" gives "out/.song.wav.XXXXXX"; mkstemp replaces the six X in the
  // buffer itself, which is why pattern.data() is passed.
  std::string pattern = (folder / hidden).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw HostError(HostError::kOutput, finalPath + ": cannot be written (" + std::strerror(errno) + ")");
  // mkstemp makes the file private; a result file gets the permissions any new file of the user gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  // The returned name is the key that writeBytes() later looks up to name the final path in its
  // errors.
  mEntries.push_back({finalPath, pattern, false});
  return pattern;
}

void PendingOutputs::writeText(const std::string& tempPath, const std::string& text)
{
  writeBytes(tempPath, text.data(), text.size());
}

void PendingOutputs::writeBytes(const std::string& tempPath, const void* data, std::size_t size)
{
  std::string finalPath = tempPath;
  for (const Entry& entry : mEntries)
    if (entry.tempPath == tempPath)
      finalPath = entry.finalPath;
  const auto fail = [&finalPath](int error)
  { throw HostError(HostError::kOutput, finalPath + ": write failed (" + std::strerror(error) + ")"); };

  // Without O_CREAT, only a temporary file that still exists can be opened; O_TRUNC drops the
  // contents of any earlier write.
  const int fd = open(tempPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0)
    fail(errno);
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;)
  {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    // A write of zero bytes counts as EIO, so the loop cannot spin forever.
    if (n <= 0)
    {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a full disk only when the file is closed.
  if (close(fd) != 0)
    fail(errno);
}

void PendingOutputs::commit()
{
  for (Entry& entry : mEntries)
  {
    // Each rename replaces any earlier file of that name in one step.
    if (std::rename(entry.tempPath.c_str(), entry.finalPath.c_str()) != 0)
      throw HostError(HostError::kOutput, entry.finalPath + ": cannot be written (" + std::strerror(errno) + ")");
    // The entry is marked only after its rename succeeds, so the destructor never deletes a file
    // that is already in place.
    entry.done = true;
  }
}
