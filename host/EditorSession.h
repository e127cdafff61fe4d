#pragma once

#include "host/AudioFile.h"
#include "host/HostOptions.h"
#include "platform/HostDriver.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The live editor mode (--editor): a plug-in instance plays INPUT in a loop in real time (a clock paces the
// host blocks on an audio thread; the processed audio is not played back through a sound device) while its
// editor page shows in a WebKitGTK window, so the spectra, the curve, the learning overlay and the knobs
// work as in a DAW. Closing the window ends it, and so does `interrupted` (Ctrl-C in the terminal). The
// plug-in's diagnostic lines go to a log file that the host names before the window opens. Returns the exit
// code; throws HostError. Main thread (it becomes the editor thread).
int runEditorSession(const HostOptions& options, const std::string& inputPath, const std::atomic<bool>& interrupted);

// Plays `input` through the driver in a loop in real time, one host block of `blockSize` frames per block
// period of the clock, on a thread of its own (the session's audio thread), from construction until it is
// destroyed. The driver and the input must outlive it.
class LoopPlayer
{
public:
  LoopPlayer(HostDriver& driver, const AudioData& input, int blockSize);
  ~LoopPlayer();
  LoopPlayer(const LoopPlayer&) = delete;
  LoopPlayer& operator=(const LoopPlayer&) = delete;

private:
  void run();

  HostDriver& mDriver;
  const AudioData& mInput;
  const int mBlockSize;
  std::vector<std::vector<double>> mIn, mOut;
  std::atomic<bool> mStop{false};
  std::thread mThread; // last: starts once everything above is in place
};
