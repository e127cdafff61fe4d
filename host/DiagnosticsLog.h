#pragma once

#include <cstdio>
#include <string>

// Keeps the plug-in's diagnostic lines (the learner's "Prepare EQ", "done", ... on standard output, its
// "ERROR:" lines on standard error) out of the host's own display: while it lives, file descriptors 1 and
// 2 write to a log file, and the host writes its own text through out() and err(), which still reach the
// original streams. A log that cannot be opened leaves everything as it was. Host thread; one at a time.
class DiagnosticsLog
{
public:
  explicit DiagnosticsLog(const std::string& path);
  ~DiagnosticsLog();
  DiagnosticsLog(const DiagnosticsLog&) = delete;
  DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

  bool active() const { return mActive; }
  const std::string& path() const { return mPath; }
  // The host's own standard output and standard error.
  std::FILE* out() const { return mOut; }
  std::FILE* err() const { return mErr; }

  // The default log: "quillo-tarvel.log" in the temporary folder ($TMPDIR, else /tmp).
  static std::string defaultPath();

private:
  std::string mPath;
  bool mActive = false;
  int mSavedOut = -1;
  int mSavedErr = -1;
  std::FILE* mOut = stdout;
  std::FILE* mErr = stderr;
};
