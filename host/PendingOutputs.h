#pragma once

#include <string>
#include <vector>

// The result files of one run, all or nothing. Each file is first written under a temporary name beside
// its final path; commit() renames them into place once every one is complete. A run that fails (or is
// interrupted) before commit leaves no result file behind and no earlier file of that name damaged: the
// destructor removes the temporary files.
//
// Host thread only.
class PendingOutputs
{
public:
  PendingOutputs() = default;
  ~PendingOutputs();
  PendingOutputs(const PendingOutputs&) = delete;
  PendingOutputs& operator=(const PendingOutputs&) = delete;

  // Creates an empty temporary file beside `finalPath` and returns its name, so that a path that cannot be
  // written is found before any work is done. Throws HostError (kOutput) naming the path and the reason;
  // also for a final path that is a folder or that two results share.
  std::string reserve(const std::string& finalPath);
  // Writes text into the temporary file of a reserved path. Throws HostError (kOutput).
  void writeText(const std::string& tempPath, const std::string& text);
  void writeBytes(const std::string& tempPath, const void* data, std::size_t size);
  // Renames every temporary file onto its final path. Throws HostError (kOutput) when a rename fails; the
  // files not yet renamed are removed.
  void commit();

private:
  struct Entry
  {
    std::string finalPath;
    std::string tempPath;
    bool done = false;
  };
  std::vector<Entry> mEntries;
};
