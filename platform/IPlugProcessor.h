#pragma once

#include "platform/Config.h"
#include "platform/IOConfig.h"

#include <atomic>
#include <vector>

// The audio side of a plug-in: its channel configurations and connected channels, the stream settings
// (sample rate, block size), latency, tail and bypass, and the block entry a host calls.
//
// The plug-in overrides two hooks:
//   ProcessBlock(inputs, outputs, nFrames)   audio thread; 64-bit samples, one pointer per channel of the
//                                            widest configuration on each side, every pointer valid
//   ApplyStreamSettings()                    the stream was reset: new rate or block size (see Reset)
//
// Bypass. While bypassed, the block entry does not call ProcessBlock: each output gets its input delayed by the
// plug-in's current latency (GetLatency), so that a host that delays every other track by the latency the
// plug-in reports keeps this one in line too, and switching bypass on or off moves nothing in time. The dry
// delay is fed with every frame the block entry receives, bypassed or not, so at the switch into bypass the
// dry signal goes on exactly where the processed one (delayed by the same latency) left off. Its length is
// fixed at set-up from Config::maxLatency; a latency above that delays the bypassed signal by maxLatency only.
// A plug-in may play the same dry signal from inside ProcessBlock (PassThroughDelayed).
//
// Threads and order of use:
//   - set-up (SetChannelConnections, SetSampleRate, SetBlockSize, Reset): the host's thread, only while no
//     block is being processed (a host deactivates first; HostDriver does it for its callers). SetBlockSize
//     allocates the conversion buffers and the dry delay; nothing else allocates.
//   - ProcessBuffers: the audio thread; real-time safe, allocates nothing, takes no lock.
//   - latency, tail, bypass, stream getters: any thread (relaxed atomics).
class IPlugProcessor
{
public:
  static constexpr double kDefaultSampleRate = 44100.0;
  static constexpr int kDefaultBlockSize = 512;

  explicit IPlugProcessor(const Config& config);
  virtual ~IPlugProcessor() = default;
  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // ---- hooks ----

  // Default: copies each connected input to its output and silences the other outputs.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  virtual void ApplyStreamSettings() {}

  // ---- block entry (audio thread, real-time safe) ----

  // Converts the host's buffers to 64-bit, calls ProcessBlock and converts back. `inputs` holds
  // NInChansConnected() pointers and `outputs` NOutChansConnected() (a null pointer reads as silence or is
  // skipped). Input and output may be the same memory. While bypassed ProcessBlock is not called: each output
  // is its input delayed by GetLatency() samples, bit for bit (outputs without an input are silent), and a
  // pending stream reset waits for the first processed block. Otherwise a pending stream reset runs first. A
  // block longer than the block size is processed in pieces of at most the block size. nFrames <= 0 does
  // nothing.
  void ProcessBuffers(const float* const* inputs, float* const* outputs, int nFrames);
  void ProcessBuffers(const double* const* inputs, double* const* outputs, int nFrames);

  // ---- set-up (host thread, never during ProcessBuffers) ----

  // Connected channel counts; refused (false, nothing changes) unless a configuration has exactly these
  // counts on its first buses.
  bool SetChannelConnections(int nInputs, int nOutputs);
  // A rate or block size that differs from the current one marks a stream reset as pending.
  // Rates must be finite and above 0, block sizes above 0; anything else is refused.
  bool SetSampleRate(double sampleRate);
  bool SetBlockSize(int blockSize);
  // The framework's stream reset: runs ApplyStreamSettings now and clears the pending mark.
  void Reset();
  bool IsResetPending() const { return mResetPending.load(std::memory_order_relaxed); }

  // ---- state (any thread) ----

  const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }
  // Largest channel count of any configuration on that side: the number of buffer pointers ProcessBlock gets.
  int MaxNChannels(ERoute direction) const { return direction == kInput ? mMaxInputs : mMaxOutputs; }
  int NInChansConnected() const { return mInputsConnected.load(std::memory_order_relaxed); }
  int NOutChansConnected() const { return mOutputsConnected.load(std::memory_order_relaxed); }
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }

  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // Samples of delay the plug-in adds. Any thread, real-time safe; overrides tell the host (see Plugin).
  virtual void SetLatency(int samples) { mLatency.store(samples, std::memory_order_relaxed); }
  int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
  void SetTailSize(int samples) { mTailSize.store(samples, std::memory_order_relaxed); }
  // Whether the host renders offline (a file export, a test): blocks need not keep real time, and the
  // plug-in may do work in the block that in real time it hands to another thread, for results that do not
  // depend on thread timing. Set by the host before its set-up; the plug-in reads it at the stream reset.
  bool GetRenderingOffline() const { return mRenderingOffline.load(std::memory_order_relaxed); }
  void SetRenderingOffline(bool offline) { mRenderingOffline.store(offline, std::memory_order_relaxed); }
  // Bypass (see above); takes effect at the next block. Any thread.
  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }

protected:
  // Inside ProcessBlock only (audio thread, real-time safe): writes to each connected output the block's input
  // delayed by GetLatency() samples, as a bypassed block plays it (outputs without an input are silent). The
  // input is the block's as the host handed it, whatever ProcessBlock has since done to its input buffers.
  // nFrames is the block's frame count.
  void PassThroughDelayed(double** outputs, int nFrames) const;

private:
  template <typename T> void processSamples(const T* const* inputs, T* const* outputs, int nFrames);
  template <typename T> void processPiece(const T* const* inputs, T* const* outputs, int offset, int nFrames);
  template <typename T> void bypassPiece(const T* const* inputs, T* const* outputs, int offset, int nFrames);
  // Appends nFrames frames of channel ch to the dry delay (silence for a null source); advanceDry then moves
  // every channel on by the frames written.
  template <typename T> void writeDry(int ch, const T* source, int nFrames);
  void advanceDry(int nFrames);
  // The last nFrames frames written to channel ch, delayed by `latency`, into dest.
  template <typename T> void readDry(int ch, T* dest, int nFrames, int latency) const;
  // GetLatency() limited to what the dry delay holds.
  int dryLatency() const;

  std::vector<IOConfig> mIOConfigs;
  int mMaxInputs = 0;
  int mMaxOutputs = 0;
  std::atomic<int> mInputsConnected{0};
  std::atomic<int> mOutputsConnected{0};
  std::atomic<double> mSampleRate{kDefaultSampleRate};
  std::atomic<int> mBlockSize{kDefaultBlockSize};
  std::atomic<bool> mResetPending{true};
  std::atomic<int> mLatency{0};
  std::atomic<int> mTailSize{0};
  std::atomic<bool> mBypassed{false};
  std::atomic<bool> mRenderingOffline{false};

  // 64-bit working buffers, one per channel of the widest configuration, each GetBlockSize() long; sized by
  // SetBlockSize only. Channels that are not connected read zeros.
  std::vector<std::vector<double>> mInputBuffers;
  std::vector<std::vector<double>> mOutputBuffers;
  std::vector<double*> mInputPointers;
  std::vector<double*> mOutputPointers;

  // The dry delay: per channel of the widest input configuration a ring of the newest input frames,
  // mDryLength long (a power of two, at least the block size plus the largest latency, so that a whole piece
  // is written before any of it is read: a host may hand the same memory for input and output). Channel ch
  // is mDryRing[ch * mDryLength, (ch + 1) * mDryLength). Sized and cleared by SetBlockSize; fed by the audio
  // thread only.
  int mMaxLatency = 0;
  std::size_t mDryLength = 0;
  std::vector<double> mDryRing;
  std::size_t mDryWritten = 0; // frames written to each channel so far; only its value modulo mDryLength counts
  int mPieceFrames = 0;        // frames of the piece ProcessBlock is running (for PassThroughDelayed)
};
