#pragma once

#include "tests/stress/HostedPlugin.h"
#include "tests/stress/MusicClip.h"
#include "tests/stress/PlayClock.h"

#include <cstdint>
#include <vector>

// The host's audio thread in the real-time runs: block after block of the music clip into the plug-in, in place
// as many hosts do, at most `speed` times real time. Each block reports what the plug-in's call did (counted
// inside it) and how long it took.
//
//   Stress::AudioLoop loop(*plugin, 48000.0, 32, 4.0);
//   const Stress::AudioLoop::Block block = loop.Play();
//
// Play on one thread only (the audio thread), with the plug-in started at the same rate and block size.
namespace Stress
{
class AudioLoop
{
public:
  // Throws std::runtime_error when there is no music at `rate`.
  AudioLoop(HostedPlugin& plugin, double rate, int blockSize, double speed);

  struct Block
  {
    std::int64_t index = 0;      // 0: the first block after activation
    std::int64_t startFrame = 0; // frames played before it
    double startSeconds = 0.0;   // the same in seconds of audio
    int frames = 0;
    double rate = 0.0;
    RealTimeCounts counts;
    double seconds = 0.0; // the plug-in's call, wall-clock time
    // The share of its real-time budget (its frames' duration) the call took.
    double share() const;
  };
  Block Play(BlockChange change = {});

  double PlayedSeconds() const { return static_cast<double>(mFrames) / mRate; }
  std::int64_t Blocks() const { return mBlocks; }

private:
  HostedPlugin& mPlugin;
  double mRate;
  int mBlockSize;
  MusicClip mClip;
  Pacer mPacer;
  std::vector<float> mLeft, mRight;
  std::int64_t mFrames = 0;
  std::int64_t mBlocks = 0;
};
} // namespace Stress
