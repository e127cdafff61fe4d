#pragma once

#include "platform/IByteChunk.h"

#include <string>

// Whole-file reads and writes for the framework's files (program files). Any thread; not real-time safe.

// Replaces `chunk` with the file's bytes. False (chunk emptied) when the file cannot be opened or read, is
// not a regular file, or is larger than an IByteChunk can hold.
bool ReadFileBytes(const std::string& path, IByteChunk& chunk);

// Writes `chunk` as the whole content of `path`, replacing an earlier file only once the new one is complete
// (written under a temporary name beside it, then renamed), so that a failed write never leaves a cut file
// or loses the old one. The folder must exist. False when nothing was written.
bool WriteFileBytes(const std::string& path, const IByteChunk& chunk);
