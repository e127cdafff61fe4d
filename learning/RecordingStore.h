#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The balance learner's recording while it grows on the audio thread: per channel, a list of chunks of
// kChunkFrames samples. The chunks come ready-made (allocated and touched) from a reserve that the owner's
// background thread keeps filled ahead of the recording (fillReserve, at intervals far shorter than the
// reserve lasts), so appending a block neither allocates, nor copies what was recorded before, nor waits,
// nor wakes anyone. When a run starts, the worker moves the content into one vector per channel (moveTo),
// releasing the chunks as it goes: the finished recording takes the memory of exactly its samples.
//
// Threads: append, restart and reservedFrames on the audio thread while it records (restart also where a
// stream change takes the recording between two blocks); moveTo on the worker once the recording has been
// handed over; clear where neither can run (the learner's reset, loadRecording, the constructor). frames
// and numChannels may be read from any thread. fillReserve on one background thread at a time, at any
// moment: it only pushes to the ring of spare chunks, from which only the audio thread pops.
class RecordingStore
{
public:
  // 16384 frames: about 0.37 s at 44.1 kHz, 128 KiB of doubles per channel.
  static constexpr std::size_t kChunkFrames = 16384;
  // Chunks kept ready per recorded channel: about 3 s ahead at 44.1 kHz, 0.7 s at 192 kHz, 0.34 s at
  // 384 kHz, against an owner that tops the reserve up every few milliseconds while recording.
  static constexpr std::size_t kSpareChunksPerChannel = 8;
  static constexpr int32_t kMaxChannels = 12;

  // `maxFrames`: the most frames per channel the recording will hold (the chunk lists are sized for it
  // up front). Fills the reserve for `numChannels` channels before it returns.
  RecordingStore(int64_t maxFrames, int32_t numChannels);
  ~RecordingStore();
  RecordingStore(const RecordingStore&) = delete;
  RecordingStore& operator=(const RecordingStore&) = delete;

  // Background thread: tops the reserve up to kSpareChunksPerChannel chunks per channel. Allocates; cheap
  // when the reserve is full.
  void fillReserve();

  // Not on the audio thread: `numChannels` empty channels (0 to kMaxChannels), every chunk released.
  void clear(int32_t numChannels);
  // Whoever holds the recording (the audio thread, or a stream change between two blocks): `numChannels`
  // empty channels; the chunks stay and are written again (nothing is released, so the audio thread may
  // call it).
  void restart(int32_t numChannels);
  // Audio thread: appends `frames` samples of each channel. Real-time safe while reservedFrames() covers
  // the block; only a reserve that has run dry makes it allocate a chunk itself.
  void append(const double* const* channels, int32_t frames);
  // Worker: moves the recording into `out` (numChannels vectors of frames() samples) and releases the
  // chunks; the store is left empty with its channel count.
  void moveTo(std::vector<std::vector<double>>& out);

  int64_t frames() const { return mFrames.load(std::memory_order_relaxed); }
  int32_t numChannels() const { return mNumChannels.load(std::memory_order_relaxed); }
  // Audio thread: frames that append can take right now without allocating.
  int64_t reservedFrames() const;

private:
  // A fixed ring of spare chunks: fillReserve pushes, the audio thread pops.
  static constexpr std::size_t kRingSize = 128;
  static_assert(kRingSize > kSpareChunksPerChannel * kMaxChannels);

  double* takeSpareChunk();
  void releaseChunks();

  std::array<std::vector<double*>, kMaxChannels> mChunks;
  std::atomic<int64_t> mFrames{0};
  std::atomic<int32_t> mNumChannels{0};

  std::array<std::atomic<double*>, kRingSize> mRing{};
  std::atomic<std::size_t> mRingHead{0}; // next to pop (audio thread)
  std::atomic<std::size_t> mRingTail{0}; // next to push (fillReserve)
};
