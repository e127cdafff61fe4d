#pragma once

#include "host/AudioFile.h"
#include "host/AverageLevels.h"
#include "host/Loudness.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// What the summary and the picture tell of a render's input and output: the integrated loudness, the non-finite
// samples and, when asked, the average spectra. The frames are measured as they pass, on a thread of the object's
// own, so that the render pass itself only reads, processes and writes: a few chunks of frames at most wait for it,
// so memory does not grow with the file. Not real-time safe; every call on one thread (the host's).
class RenderMeasurements
{
public:
  struct Side
  {
    Side(int numChannels, int sampleRate, bool spectrum);
    std::int64_t frames = 0;
    NonFiniteSamples nonFinite;
    IntegratedLoudness loudness;
    std::optional<AverageLevels> spectrum;
  };

  RenderMeasurements(int numChannels, int sampleRate, bool spectra);
  // Stops the thread; what was not measured yet is dropped.
  ~RenderMeasurements();
  RenderMeasurements(const RenderMeasurements&) = delete;
  RenderMeasurements& operator=(const RenderMeasurements&) = delete;

  // Adds interleaved frames of the input or of the output, in order. Copies them; waits only while the thread is
  // a few chunks behind.
  void addInput(const double* interleaved, int frames) { add(mInputStage, interleaved, frames); }
  void addOutput(const double* interleaved, int frames) { add(mOutputStage, interleaved, frames); }
  // Waits until everything added has been measured and ends the spectra; input() and output() read the results
  // from then on.
  void finish();

  const Side& input() const { return mInput; }
  const Side& output() const { return mOutput; }

private:
  // Frames collected on the host thread before they go to the measuring thread as one chunk.
  struct Stage
  {
    Side* side;
    std::vector<double> samples;
    int frames = 0;
  };
  struct Chunk
  {
    Side* side;
    std::vector<double> samples;
    int frames;
  };

  void add(Stage& stage, const double* interleaved, int frames);
  // Hands a stage's frames to the thread and gives the stage an empty buffer.
  void handOver(Stage& stage);
  void run();

  const int mNumChannels;
  Side mInput, mOutput; // the measuring thread's until finish
  Stage mInputStage, mOutputStage;

  std::mutex mMutex; // guards everything below
  std::condition_variable mChanged;
  std::deque<Chunk> mQueue;
  std::vector<std::vector<double>> mSpare; // measured chunks' buffers, used again
  bool mDraining = false;                  // no more chunks come: measure the rest, then end
  bool mStop = false;                      // end at once
  std::thread mThread;                     // last: starts once everything above is in place
};
