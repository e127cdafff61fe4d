#pragma once

#include <stdexcept>
#include <string>

// A failure the command-line host reports to its user: one line of text and the program's exit code.
// Thrown by the host's file readers and writers and by its passes; caught once in main.
class HostError : public std::runtime_error
{
public:
  // Exit codes, so that scripts can tell a wrong call from a bad file from a failed write.
  enum Code
  {
    kUsage = 2,      // the command line itself
    kInput = 3,      // an input, state or preset file that cannot be used
    kOutput = 4,     // a result file that cannot be written
    kProcessing = 5, // the plug-in refused a set-up
  };

  HostError(Code code, const std::string& message) : std::runtime_error(message), mCode(code) {}
  Code code() const { return mCode; }

private:
  Code mCode;
};
