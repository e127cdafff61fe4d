#include "learning/RecordingStore.h"

#include <algorithm>

namespace
{
double* makeChunk()
{
  // Written once here, so that the audio thread never meets a page the system has not yet backed.
  auto* chunk = new double[RecordingStore::kChunkFrames];
  std::fill_n(chunk, RecordingStore::kChunkFrames, 0.0);
  return chunk;
}
} // namespace

RecordingStore::RecordingStore(int64_t maxFrames, int32_t numChannels)
{
  // Room for every chunk the longest recording needs, plus a few for the block that crosses the limit.
  const auto chunksPerChannel = static_cast<std::size_t>(std::max<int64_t>(maxFrames, 0)) / kChunkFrames + 4;
  for (auto& list : mChunks)
    list.reserve(chunksPerChannel);
  mNumChannels.store(std::clamp(numChannels, 0, kMaxChannels));
  fillReserve();
}

RecordingStore::~RecordingStore()
{
  releaseChunks();
  for (std::size_t i = mRingHead.load(); i != mRingTail.load(); i = (i + 1) % kRingSize)
    delete[] mRing[i].load();
}

void RecordingStore::releaseChunks()
{
  for (auto& list : mChunks)
  {
    for (double* chunk : list)
      delete[] chunk;
    list.clear(); // keeps its capacity
  }
}

void RecordingStore::clear(int32_t numChannels)
{
  releaseChunks();
  mFrames.store(0, std::memory_order_relaxed);
  mNumChannels.store(std::clamp(numChannels, 0, kMaxChannels));
}

void RecordingStore::restart(int32_t numChannels)
{
  mFrames.store(0, std::memory_order_relaxed);
  mNumChannels.store(std::clamp(numChannels, 0, kMaxChannels));
}

int64_t RecordingStore::reservedFrames() const
{
  const int32_t channels = numChannels();
  if (channels <= 0)
    return INT64_MAX;
  const auto spare = static_cast<int64_t>((mRingTail.load() + kRingSize - mRingHead.load()) % kRingSize);
  // Chunks already in the lists (written again after a restart) count as room, as do the spare ones.
  int64_t attached = INT64_MAX;
  for (int32_t c = 0; c < channels; ++c)
    attached = std::min(attached, static_cast<int64_t>(mChunks[static_cast<std::size_t>(c)].size()));
  return (attached + spare / channels) * static_cast<int64_t>(kChunkFrames) - frames();
}

double* RecordingStore::takeSpareChunk()
{
  const std::size_t head = mRingHead.load();
  double* chunk = nullptr;
  if (head != mRingTail.load())
  {
    chunk = mRing[head].load();
    mRingHead.store((head + 1) % kRingSize);
  }
  // Only when the reserve has run dry (a feed far faster than real time): better an allocation here than
  // a lost block.
  return chunk != nullptr ? chunk : makeChunk();
}

void RecordingStore::append(const double* const* channels, int32_t frames)
{
  if (channels == nullptr || frames <= 0)
    return;
  const auto numChannels = static_cast<std::size_t>(this->numChannels());
  const auto start = static_cast<std::size_t>(mFrames.load(std::memory_order_relaxed));
  const auto count = static_cast<std::size_t>(frames);
  for (std::size_t c = 0; c < numChannels; ++c)
  {
    auto& list = mChunks[c];
    for (std::size_t done = 0; done < count;)
    {
      const std::size_t position = start + done;
      const std::size_t index = position / kChunkFrames;
      const std::size_t offset = position % kChunkFrames;
      if (index == list.size())
        list.push_back(takeSpareChunk()); // the list's capacity was reserved up front
      const std::size_t n = std::min(count - done, kChunkFrames - offset);
      std::copy_n(channels[c] + done, n, list[index] + offset);
      done += n;
    }
  }
  mFrames.store(static_cast<int64_t>(start + count), std::memory_order_relaxed);
}

void RecordingStore::moveTo(std::vector<std::vector<double>>& out)
{
  const auto numChannels = static_cast<std::size_t>(this->numChannels());
  const auto total = static_cast<std::size_t>(frames());
  out.assign(numChannels, {});
  for (std::size_t c = 0; c < numChannels; ++c)
  {
    auto& channel = out[c];
    channel.reserve(total);
    auto& list = mChunks[c];
    for (std::size_t index = 0; index < list.size(); ++index)
    {
      const std::size_t begin = index * kChunkFrames;
      if (begin < total)
        channel.insert(channel.end(), list[index], list[index] + std::min(kChunkFrames, total - begin));
      delete[] list[index];
    }
    list.clear();
  }
  // Chunks of channels beyond the count (left by a restart with fewer channels) go too.
  for (std::size_t c = numChannels; c < mChunks.size(); ++c)
  {
    for (double* chunk : mChunks[c])
      delete[] chunk;
    mChunks[c].clear();
  }
  mFrames.store(0, std::memory_order_relaxed);
}

void RecordingStore::fillReserve()
{
  const std::size_t wanted = kSpareChunksPerChannel * static_cast<std::size_t>(std::max(numChannels(), 1));
  for (;;)
  {
    const std::size_t tail = mRingTail.load();
    const std::size_t spare = (tail + kRingSize - mRingHead.load()) % kRingSize;
    if (spare >= wanted)
      return;
    mRing[tail].store(makeChunk());
    mRingTail.store((tail + 1) % kRingSize);
  }
}
