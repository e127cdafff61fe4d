/*
 * Plays one block per call. It waits on the pacer, fills both buffers from the music clip, and
 * then times only the plug-in's Process call with a steady clock, passing the same buffers as
 * input and output. The counters advance after the call, so each block's index and start describe
 * where it began.
 */
#include "tests/stress/AudioLoop.h"

#include <chrono>

namespace Stress
{
AudioLoop::AudioLoop(HostedPlugin& plugin, double rate, int blockSize, double speed)
    : mPlugin(plugin), mRate(rate), mBlockSize(blockSize), mClip(rate), mPacer(rate, speed),
      mLeft(static_cast<std::size_t>(blockSize)), mRight(static_cast<std::size_t>(blockSize))
{
}

// Time taken over the block's duration. For example, 32 frames at 48000 Hz last about 0.667 ms, so
// a call of 0.333 ms gives 0.5. With zero frames it gives 0 instead of dividing by zero.
double AudioLoop::Block::share() const { return frames > 0 ? seconds * rate / frames : 0.0; }

AudioLoop::Block AudioLoop::Play(BlockChange change)
{
  mPacer.Pace(mBlockSize);
  mClip.Fill(mLeft.data(), mRight.data(), mBlockSize);
  float* channels[2] = {mLeft.data(), mRight.data()};
  Block block;
  block.index = mBlocks++;
  block.startFrame = mFrames;
  block.startSeconds = PlayedSeconds();
  block.frames = mBlockSize;
  block.rate = mRate;
  const auto start = std::chrono::steady_clock::now();
  block.counts = mPlugin.Process(channels, channels, mBlockSize, change);
  block.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mFrames += mBlockSize;
  return block;
}
} // namespace Stress
