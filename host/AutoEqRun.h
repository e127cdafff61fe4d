#pragma once

#include "host/AudioFile.h"
#include "host/HostOptions.h"
#include "host/Progress.h"
#include "host/RunReport.h"
#include "platform/HostDriver.h"
#include "platform/IByteChunk.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class HostedQuilloTarvel;

// Where the render pass's state comes from.
struct StateSource
{
  enum class Kind
  {
    kLearn,  // a learn pass on the input
    kState,  // a state chunk file (--state-in)
    kPreset, // an .fxp program file (--preset-in)
  };
  Kind kind = Kind::kLearn;
  std::string path;
  IByteChunk bytes; // the file's bytes, checked by checkStateFile / checkPresetFile
};

// Reads a state chunk file (the chunk's four length bytes and its JSON text) or an .fxp preset and checks
// that it holds a state this plug-in reads as such: the length covers the file exactly and the text is a
// JSON object. The plug-in itself falls back to default parameter values on a chunk it cannot read, so
// the host refuses such a file rather than render with defaults. Throws HostError (kInput).
StateSource checkStateFile(const std::string& path);
StateSource checkPresetFile(const std::string& path);

// What the render pass hands on as it plays, in order, each frame once: the input's frames as it reads them and
// the output's frames lined up with them (as many as the input has). Both interleaved.
class RenderListener
{
public:
  virtual ~RenderListener() = default;
  virtual void inputFrames(const double* interleaved, int frames) = 0;
  virtual void outputFrames(const double* interleaved, int frames) = 0;
};

// The two passes of the main job, through HostDriver as a DAW runs the plug-in. Both stream the input from its
// file in host blocks.
//
// Learn pass: a fresh instance, every parameter set as a host sets it, gets the input in host blocks, looped, until
// learning is done or the input has been played `learnPasses` times. The instance renders offline, so the block
// that hands the learner's recording to its worker returns with the worker's result, as the pace of real time
// would leave it the time: the same input and options always learn the same state in the same number of blocks. A
// learner whose loudness has just settled when the passes run out gets the few seconds of audio it needs to hand over.
// Learning that has not finished by then is stopped as the editor's stop button does, keeping what was placed.
// The learned instance's state chunk is what the render pass uses (and what --state-out and --preset-out write).
//
// Render pass: a fresh instance restores that chunk (or the file of --state-in / --preset-in), takes the
// command line's parameters, plays the input's last ten seconds once so that its filters, histories and
// meters stand as on a second playback, then plays the whole input from its start followed by as many
// frames of silence as its latency; the first `latency` output frames are dropped, so the output lines up
// with the input sample for sample. Restoring in both cases makes a run with --state-out and a later run
// with --state-in render the same samples.
//
// Host thread. Throws HostError.
class AutoEqRun
{
public:
  AutoEqRun(const HostOptions& options, AudioReader& input, Progress& progress, const std::atomic<bool>& interrupted);
  ~AutoEqRun();

  // Runs both passes (the learn pass only for Kind::kLearn), handing the render's frames to `listener`. Fills
  // `report` with the learning outcome, the parameters, the bands, the speeds, the latency and warnings.
  void run(const StateSource& source, RunReport& report, RenderListener& listener);

  // After run: the state chunk of the learn pass (or the restored file's chunk).
  const IByteChunk& stateChunk() const { return mState; }
  // After run: writes the learned state as an .fxp program file. False when nothing was written.
  bool savePreset(const std::string& path);
  // After run: the chain's gain in dB at hz, from the rendering instance's own bands.
  double curveDb(double hz) const;

private:
  std::unique_ptr<HostDriver> makeInstance(HostedQuilloTarvel*& plugin) const;
  // Sets the parameters the command line gives, as a host does (source 1); with `all`, every other one at
  // its default as well, as a DAW does when it opens a project, so that the learning instance works with
  // the same amounts a restored one has.
  void applyParameters(HostDriver& driver, bool all) const;
  void learn(RunReport& report);
  void render(const StateSource& source, RunReport& report, RenderListener& listener);
  // Reads `frames` frames into mInterleaved, going on from the input's start at its end (a DAW's loop).
  void readLooped(int frames);
  // Processes `frames` frames of mInterleaved through `driver`; the output is in mOut.
  void process(HostDriver& driver, int frames);
  void checkInterrupted() const;

  const HostOptions& mOptions;
  AudioReader& mInput;
  Progress& mProgress;
  const std::atomic<bool>& mInterrupted;
  IByteChunk mState;
  std::unique_ptr<HostDriver> mLearnDriver;
  HostedQuilloTarvel* mLearnPlugin = nullptr;
  std::unique_ptr<HostDriver> mRenderDriver;
  HostedQuilloTarvel* mRenderPlugin = nullptr;
  // One host block: interleaved as the file gives it, one buffer per channel as the plug-in takes it, and the
  // output interleaved again.
  std::vector<double> mInterleaved;
  std::vector<std::vector<double>> mIn, mOut;
  std::vector<double> mInterleavedOut;
};
