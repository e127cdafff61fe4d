/*
 * Swaps descriptors 1 and 2 over to a log file for the object's lifetime. The constructor keeps
 * duplicates of the originals as mOut and mErr, then points 1 and 2 at the log, and the destructor
 * points them back. Any failure before the swap leaves mOut and mErr as stdout and stderr and
 * mActive false.
 */
#include "host/DiagnosticsLog.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

DiagnosticsLog::DiagnosticsLog(const std::string& path) : mPath(path)
{
  const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (log < 0)
    return;
  // Buffered text is flushed first so that it reaches the original destination, not the log.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  mSavedOut = dup(STDOUT_FILENO);
  mSavedErr = dup(STDERR_FILENO);
  mOut = mSavedOut >= 0 ? fdopen(mSavedOut, "w") : nullptr;
  mErr = mSavedErr >= 0 ? fdopen(mSavedErr, "w") : nullptr;
  if (!mOut || !mErr)
  {
    if (mOut)
      std::fclose(mOut);
    else if (mSavedOut >= 0)
      close(mSavedOut);
    if (mErr)
      std::fclose(mErr);
    else if (mSavedErr >= 0)
      close(mSavedErr);
    mOut = stdout;
    mErr = stderr;
    close(log);
    return;
  }
  // Progress and messages of the host must appear at once, as on the original streams.
  std::setvbuf(mErr, nullptr, _IONBF, 0);
  dup2(log, STDOUT_FILENO);
  dup2(log, STDERR_FILENO);
  close(log);
  mActive = true;
}

DiagnosticsLog::~DiagnosticsLog()
{
  if (!mActive)
    return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::fflush(mOut);
  dup2(fileno(mOut), STDOUT_FILENO);
  dup2(fileno(mErr), STDERR_FILENO);
  std::fclose(mOut);
  std::fclose(mErr);
}

std::string DiagnosticsLog::defaultPath()
{
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path folder = tmp && *tmp ? tmp : "/tmp";
  return (folder / "quillo-tarvel.log").string();
}
