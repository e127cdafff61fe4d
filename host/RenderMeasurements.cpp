/*
 * The host thread copies input and output frames into one staging buffer for each side and hands
 * every full chunk of 8192 frames to a queue; one worker thread scans each chunk for non-finite
 * samples, adds it to the loudness and to the optional spectrum, and counts its frames. mMutex
 * guards the queue, the spare buffers, mDraining and mStop, and mChanged wakes both threads. The
 * Side results can be read only after finish(), which hands over partial chunks, lets the worker
 * empty the queue, joins it and finishes the spectra.
 */
#include "host/RenderMeasurements.h"

#include <algorithm>

namespace
{
// Frames in one chunk: about 0.2 s at 44.1 kHz, so that the hand-overs cost next to nothing.
constexpr int kChunkFrames = 8192;
// Chunks that may wait for the thread before the host thread waits in turn.
constexpr std::size_t kMaxQueued = 8;
} // namespace

RenderMeasurements::Side::Side(int numChannels, int sampleRate, bool spectrum) : loudness(numChannels, sampleRate)
{
  // A spectrum is built only when one is asked for; otherwise it stays empty and the worker skips
  // it.
  if (spectrum)
    this->spectrum.emplace(sampleRate);
}

RenderMeasurements::RenderMeasurements(int numChannels, int sampleRate, bool spectra)
    : mNumChannels(numChannels), mInput(numChannels, sampleRate, spectra),
      mOutput(numChannels, sampleRate, spectra), mInputStage{&mInput, std::vector<double>(static_cast<std::size_t>(
                                                                          kChunkFrames * numChannels))},
      mOutputStage{&mOutput, std::vector<double>(static_cast<std::size_t>(kChunkFrames * numChannels))},
      mThread([this] { run(); })
{
}

RenderMeasurements::~RenderMeasurements()
{
  {
    std::lock_guard lock(mMutex);
    // Setting mStop under the lock keeps a waiting worker from missing it; the worker then
    // returns, even with chunks still queued.
    mStop = true;
  }
  mChanged.notify_all();
  if (mThread.joinable())
    mThread.join();
}

void RenderMeasurements::add(Stage& stage, const double* interleaved, int frames)
{
  while (frames > 0)
  {
    // Only the room left in the stage is filled: 5000 frames into a stage that holds 6000 fill
    // 2192, hand over, then start the next chunk with 2808.
    const int n = std::min(frames, kChunkFrames - stage.frames);
    std::copy_n(interleaved, static_cast<std::ptrdiff_t>(n) * mNumChannels,
                stage.samples.begin() + static_cast<std::ptrdiff_t>(stage.frames) * mNumChannels);
    stage.frames += n;
    interleaved += static_cast<std::ptrdiff_t>(n) * mNumChannels;
    frames -= n;
    if (stage.frames == kChunkFrames)
      handOver(stage);
  }
}

void RenderMeasurements::handOver(Stage& stage)
{
  std::unique_lock lock(mMutex);
  // With eight chunks waiting, the host thread blocks here until the worker takes one, which
  // bounds the memory in use.
  mChanged.wait(lock, [this] { return mQueue.size() < kMaxQueued || mStop; });
  std::vector<double> empty;
  // A buffer the worker has returned is reused; a new one is allocated only when none is spare.
  if (!mSpare.empty())
  {
    empty = std::move(mSpare.back());
    mSpare.pop_back();
  }
  else
    empty.resize(stage.samples.size());
  mQueue.push_back({stage.side, std::move(stage.samples), stage.frames});
  stage.samples = std::move(empty);
  stage.frames = 0;
  lock.unlock();
  mChanged.notify_all();
}

void RenderMeasurements::run()
{
  std::unique_lock lock(mMutex);
  for (;;)
  {
    mChanged.wait(lock, [this] { return !mQueue.empty() || mDraining || mStop; });
    // While draining, the worker returns only once the queue is empty.
    if (mStop || mQueue.empty())
      return;
    Chunk chunk = std::move(mQueue.front());
    mQueue.pop_front();
    // The lock is released while measuring, so the host can queue further chunks meanwhile.
    lock.unlock();
    mChanged.notify_all();

    Side& side = *chunk.side;
    // Only the worker touches a Side until finish() joins it; side.frames is advanced only after
    // the scan and the loudness have taken the chunk.
    side.nonFinite.scan(chunk.samples.data(), chunk.frames, mNumChannels, side.frames);
    side.loudness.add(chunk.samples.data(), chunk.frames);
    if (side.spectrum)
      side.spectrum->add(chunk.samples.data(), chunk.frames, mNumChannels);
    side.frames += chunk.frames;

    lock.lock();
    mSpare.push_back(std::move(chunk.samples));
  }
}

void RenderMeasurements::finish()
{
  // The last, partial chunks go out with fewer than 8192 frames; the chunk carries its own count.
  for (Stage* stage : {&mInputStage, &mOutputStage})
    if (stage->frames > 0)
      handOver(*stage);
  {
    std::lock_guard lock(mMutex);
    mDraining = true;
  }
  mChanged.notify_all();
  // After the join the host thread can read both sides without the lock, and the destructor finds
  // no thread to join.
  mThread.join();
  for (Side* side : {&mInput, &mOutput})
    if (side->spectrum)
      side->spectrum->finish();
}
