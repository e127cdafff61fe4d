#pragma once

#include "eq/BandChain.h"
#include "eq/BandDynamics.h"
#include "eq/eqBand.h"
#include "learning/AutoGain.h"
#include "learning/BalanceLearner.h"
#include "learning/HarmonicFinder.h"
#include "platform/FFT.h"
#include "platform/Oversampler.h"
#include "platform/Plugin.h"
#include "plugin/BlockGate.h"
#include "plugin/Preferences.h"
#include "plugin/StateChunkFrame.h"
#include "plugin/StateChunkLimits.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// QuilloTarvel: the equaliser plug-in. One object per instance, made by CreatePluginInstance and owned by the
// host through the framework. It owns the chain of 36 bands, the harmonic finder, the balance learner, the two
// short-term loudness meters, the oversampler and the analysis buffers for its whole life.
//
// Band chain: bands 0 to 33 are the learned region (cut bands from band 0, at most 27, then the six balance
// bands and the learned high-pass), band 34 the "Brightness" tilt band, band 35 the "VShape" band at 800 Hz.
//
// Threads:
//   - host thread: construction, destruction, the state chunk, parameter changes from the host;
//   - host thread: also the stream reset (ApplyStreamSettings, which the framework runs only while no block
//     runs): it prepares everything the blocks use at the new rate, block size and channel count;
//   - audio thread: ProcessBlock, ProcessOversampledBlock, parameter changes that come with a block, and
//     ApplyStreamSettings when a block meets settings that changed without a reset;
//   - editor thread: the editor hooks, tagged messages, preferences and user presets, changes from the page;
//   - the learner's worker thread touches only the learner;
//   - the analysis thread (real-time rendering only) takes the spectra and the finder's work (see Analysis).
// Shared without a lock: the learning flags (sequentially consistent atomics) and the plain values
// mStreamChannels, mStreamBlockSize, mStreamSampleRate, mCorrectiveAmount, mTonalAmount, mConstantLoudness,
// mFoundFilterCount and mSettleCountdown (relaxed atomics, each read and written whole).
// Guarded: the editor's spectrum copies by mSpectrumMutex; preference writes and user-preset saves by
// mFileMutex; the learner's results by its own lock.
//
// Changes between two blocks (RunBetweenBlocks). The histories, frames and spectra, the finder's list,
// mFoundFilterCount and the learned bands belong to the audio thread while a block runs. Whatever replaces or
// resets them from another thread (a state read, the learning restart, a user-preset load) runs inside
// RunBetweenBlocks, which holds mBlockGate (and mAnalysisMutex, for the analysis thread's buffers and
// finder) around the change. ProcessBlock only tries to enter mBlockGate and never takes the other: it
// never waits, and never wakes a waiting change (see BlockGate). A block that finds it held is passed through dry,
// delayed by the latency the plug-in reports (0 or 5 samples; the framework's dry delay, as a bypassed block plays),
// so that the host's delay compensation still lines the audio up, and neither learning, the histories nor the meters
// see that block. A dry block was chosen over silence
// because a change that joins the learner's worker may take tens of milliseconds: a short stretch without the equaliser
// is far less audible than a dropout. The gate may be held again from inside, so a change may itself call something
// that runs between blocks (a user-preset load reads the state chunk).
class QuilloTarvel : public Plugin
{
public:
  static constexpr int kNumBands = 36;
  static constexpr int kTiltBand = 34;
  static constexpr int kVShapeBand = 35;
  // Bands 0 to kNumLearnedBands - 1 are the learned region.
  static constexpr int kNumLearnedBands = 34;
  static constexpr int kMaxCutBands = 27;
  static constexpr int kHistoryLength = 8192;
  static constexpr int kSpectrumBins = 4096;
  // Samples between two spectra, at the host rate.
  static constexpr int kSpectrumInterval = 2048;
  // Latency reported while the chain runs at twice the host rate.
  static constexpr int kOversampledLatency = 5;
  // Frames of channel means the analysis's rings hold (a power of two): the window of 8192 and the slack the
  // analysis thread has to copy it before blocks overwrite it.
  static constexpr int kMeansRingLength = 65536;
  // Analysis requests that may wait for the analysis thread; more are left out.
  static constexpr std::uint32_t kMaxPendingRequests = 16;

  // The configuration the constructor hands to the framework: identity, channel configurations, editor size.
  // Also what the host-interface descriptions read before any instance exists. Any thread.
  static Config MakeConfig();

  // Host thread. Builds the whole object; prepares nothing at a sample rate.
  explicit QuilloTarvel(const InstanceInfo& info);
  // Host thread. Stops the editor timer, then joins the learner's worker and releases everything.
  ~QuilloTarvel() override;

  // ---- changes between two blocks ----

  // Runs `change` on the calling thread while no audio block runs; a block that arrives meanwhile passes its
  // input through (see above) and never waits. Any thread except the audio thread; may nest.
  void RunBetweenBlocks(const std::function<void()>& change);

  // Starts a learning run (the page's "1"): countdown armed, learner and finder reset, found count 0, both
  // phases on, bands 0 to 33 off, analysis buffers cleared; one unit between two blocks. Editor thread.
  void RestartLearning();
  // Ends learning where it is (the page's "0"): both phases off, learning-done raised. Any thread.
  void StopLearning();

  // ---- processor hooks (audio thread) ----

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
  void ApplyStreamSettings() override;

  // ---- parameters (thread of the change; neither locks nor allocates) ----

  void ApplyParameterChange(int paramIdx, int source, int sampleOffset) override;
  void ParameterChangeForEditor(int paramIdx, int source) override;

  // ---- state chunk (host thread, or the editor thread for user presets) ----

  bool WriteStateChunk(IByteChunk& chunk) override;
  // Refuses, with -1 and nothing changed, a chunk that CheckStateChunk finds a fault in.
  int ReadStateChunk(const IByteChunk& chunk, int startPos) override;
  // The first value of the state chunk at `startPos` that the plug-in could not have written
  // (StateChunkLimits.h), or, when the text is no JSON, a parameter value of the framework's binary form that is
  // not finite; nothing when ReadStateChunk takes the chunk. Any thread.
  std::optional<StateFault> CheckStateChunk(const IByteChunk& chunk, int startPos) const;
  bool RefusesStateChunk(const IByteChunk& chunk, int startPos) const override
  {
    return CheckStateChunk(chunk, startPos).has_value();
  }

  // ---- editor hooks (editor thread) ----

  void OnEditorOpened() override;
  void OnEditorClosed() override;
  void OnEditorIdle() override;
  bool OnTaggedMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;

protected:
  // ---- audio path (audio thread) ----

  // The band chain at the working rate; the oversampler's block function.
  void ProcessOversampledBlock(double** inputs, double** outputs, int nFrames);
  // The learning work of a block.
  void RunHarmonicPhase(double** inputs, int nFrames);
  void RunBalancePhase(double** inputs, int nFrames);
  void RefreshLearnedGains();
  // Band set-ups from the finder's list (also used by the state reader) and from the learner's result.
  void SetUpCutBands();
  void PlaceBalanceBands();
  // Chooses the oversampling, reports the latency and prepares every band at the working rate. From the
  // host's reset through ApplyStreamSettings, or in a block after a stream change without a reset; allocates.
  void PrepareWorkingRate();
  // Every 2048 samples: asks for the spectra someone reads (the input's while an editor is open or the
  // harmonic phase runs, the output's while an editor is open) and, in the harmonic phase, the finder's work
  // on the input's. Real time: the analysis thread does the work; offline: this block does it (see Analysis
  // below). Audio thread.
  void UpdateSpectra();
  // Forward transform of n samples (n = 8192) into bins (natural order), with this instance's transform.
  // Audio thread offline, the analysis thread in real time.
  void ComputeComplexSpectrum(const double* samples, FFTComplex* bins, int n);

  // ---- analysis (InputOutputFFT.cpp) ----
  //
  // The spectra and the harmonic finder's work run on the analysis thread while the host renders in real
  // time: a long-lived thread of normal priority, started at the first real-time set-up, that polls every
  // millisecond while an editor is open or the harmonic phase runs and every 50 ms otherwise. The audio
  // thread never waits for it and makes no call to wake it: it writes each frame's channel means into a ring
  // (mInputMeans, mOutputMeans; relaxed atomics, published through mMeansWritten) and posts a request (the
  // last frame, what is wanted) into a single-producer queue; the thread copies the 8192 frames it needs from
  // the ring, checks that the block did not overwrite them meanwhile, computes, hands the editor its copies
  // under mSpectrumMutex (the audio thread never takes that mutex) and publishes the finder's result through a
  // triple buffer, which the next harmonic-phase block adopts into mHarmonicFinder. The analysis thread works
  // on its own finder (mAnalysisFinder); mHarmonicFinder stays the audio thread's view of the results, which
  // the cut bands, the gains and the state chunk read as before.
  //
  // Offline (GetRenderingOffline) the block runs each request itself as soon as it posts it, on
  // mHarmonicFinder, so that learning does not depend on thread timing: the spectra and the finder then see
  // exactly what they see in real time when the analysis keeps up.
  struct AnalysisRequest
  {
    std::int64_t endFrame = 0; // the spectra are taken over the 8192 frames before this one
    bool output = false;       // the output's spectrum as well, and the editor's copies
    bool finder = false;       // the input's spectrum to the finder (harmonic phase)
    bool analyze = false;      // and an analysis after it (a block since the last request was not silent)
  };
  // A finder's result as the analysis thread publishes it.
  struct FinderResult
  {
    double threshold = 0.0;
    std::vector<FoundFilter> filters; // room for one per bin, reserved at construction
  };

  // Runs the requests posted so far with `finder`. Offline on the audio thread (inline), else on the analysis
  // thread under mAnalysisMutex.
  void RunAnalysisRequests(HarmonicFinder& finder, bool inlineRun);
  void RunAnalysisRequest(const AnalysisRequest& request, HarmonicFinder& finder, bool inlineRun);
  // Audio thread, harmonic phase: adopts the newest result the analysis thread published, if any.
  void AdoptFinderResult();
  // Host thread at the stream reset: real time or offline from now on, and the two finders in step.
  void ChooseAnalysisMode();
  // After a change between blocks (state read, learning restart): the analysis thread's finder follows what
  // the change did to mHarmonicFinder. Under mBlockGate and mAnalysisMutex.
  void FollowFinderChange();
  void AnalysisLoop();
  void StopAnalysisThread();
  // The editor hooks tell the analysis whether a page shows the spectra: spectra nobody reads are not taken.
  // Editor thread.
  void SetEditorReadsSpectra(bool reads);

  // ---- preferences and user presets (Preferences.cpp) ----

  // The per-user folder, "<settings folder>/QuilloTarvel".
  std::string UserFolder() const;
  // Constructor only.
  Preferences LoadPreferences();
  // Editor thread; takes mFileMutex.
  void SavePreferences(const Preferences& preferences);
  // Editor thread; rebuilds mUserPresetNames from the folder.
  void ScanUserPresets();
  // Editor thread. Save: under mFileMutex, the present state as "<folder>/<name>.fxp", then a rescan. Load:
  // the program file of that name, read between two blocks. False when nothing was written or loaded; a load
  // that fails changes nothing and tells `why` (when given) in a few words ("it is not a preset of this
  // plug-in", or the value the plug-in could not have written).
  bool SaveUserPreset(const std::string& name);
  bool LoadUserPreset(const std::string& name, std::string* why = nullptr);

  // ---- editor page (EditorHooks.cpp) ----

  // Loads the editor page into the web view; installed as the editor's initialisation function.
  void LoadEditorPage();
  // A JSON message to the page as the plug-in's JSON text under `msgTag`.
  void SendJsonToPage(int msgTag, const nlohmann::json& message);
  // SPVFD for every parameter, in index order, with its present normalised value.
  void SendParameterValuesToPage();
  // The page's preferences (tag 999) and resize (tag -99) messages; a malformed one changes nothing.
  void ApplyPreferencesMessage(const std::string& text);
  void ApplyResizeMessage(const std::string& text);

  // Zeros in the histories, frames, spectra and (under mSpectrumMutex) the editor's copies; the bins keep
  // their values. Only between two blocks.
  void ClearAnalysisBuffers();

  // ---- members, in the order of construction ----

  std::atomic<std::int32_t> mStreamChannels{2};
  std::atomic<std::int32_t> mStreamBlockSize{512};
  std::atomic<std::int32_t> mStreamSampleRate{44100};
  // Set by ApplyStreamSettings, cleared by the block's re-initialisation.
  std::atomic<bool> mReinitPending{true};
  bool mUiOpen = false; // editor thread only
  std::atomic<bool> mLearningDone{false};
  std::atomic<bool> mLearnHarmonics{false};
  std::atomic<bool> mLearnBalance{false};
  // "Corrective EQ" / 100, from the parameter's default of 100 %, so that the sound is what the knob shows.
  std::atomic<double> mCorrectiveAmount{1.0};
  std::atomic<double> mTonalAmount{1.0};     // "Tonal Shaping" / 100
  std::vector<std::string> mUserPresetNames; // editor thread only
  std::mutex mFileMutex;                     // preference writes and user-preset saves
  Oversampler mOversampler{Oversampler::Factor::kNone, 4, 2};
  Preferences mPreferences;
  std::unique_ptr<BalanceLearner> mLearner;
  std::unique_ptr<HarmonicFinder> mHarmonicFinder;
  std::array<std::unique_ptr<eqBand>, kNumBands> mBands;
  BandChain mBandChain; // the oversampled block's pass over mBands (audio thread)
  std::array<std::unique_ptr<BandDynamics>, kNumBands> mBandDynamics; // built and set, never run
  // Analysis buffers (audio thread; fixed lengths for the object's life). The histories are rings: the
  // oldest value stands at the write position (mInputHistoryPos, mOutputHistoryPos).
  std::vector<double> mInputHistory;
  std::vector<double> mInputFrame;
  std::vector<double> mInputSpectrum;
  std::vector<double> mOutputHistory;
  std::vector<double> mOutputFrame;
  std::vector<double> mOutputSpectrum;
  std::vector<double> mEditorInputSpectrum;  // under mSpectrumMutex
  std::vector<double> mEditorOutputSpectrum; // under mSpectrumMutex
  std::mutex mSpectrumMutex;
  std::vector<FFTComplex> mInputBins;
  std::vector<FFTComplex> mOutputBins;
  std::int32_t mSamplesSinceSpectrum = 0;
  AutoGainLUFSShortTerm mInputMeter;
  AutoGainLUFSShortTerm mOutputMeter;
  std::atomic<bool> mConstantLoudness{false};
  std::atomic<std::int32_t> mFoundFilterCount{0};
  std::atomic<std::int32_t> mSettleCountdown{0};

  // Our own additions.

  // Whether ApplyStreamSettings has prepared the learner, the meters and the countdown once: the first
  // stream settings do so whatever their values, later ones only on a change.
  std::atomic<bool> mStreamPrepared{false};
  // Held by RunBetweenBlocks around a change; entered by ProcessBlock, which tells ApplyStreamSettings the
  // host's reset from a block's call.
  BlockGate mBlockGate;
  // Audio thread: ring positions of the histories and the last input samples of each channel for the dry
  // path (newest last).
  std::int32_t mInputHistoryPos = 0;
  std::int32_t mOutputHistoryPos = 0;
  // The analysis (see above). Its work buffers (mInputFrame .. mOutputSpectrum, the bins, the transform, the
  // window) belong to whichever thread runs the requests: the analysis thread in real time, the audio
  // thread offline; changes between blocks and the mode switch hold mAnalysisMutex to reach them.
  std::unique_ptr<std::atomic<double>[]> mInputMeans;
  std::unique_ptr<std::atomic<double>[]> mOutputMeans;
  std::atomic<std::int64_t> mMeansWritten{0};   // frames whose means are in the rings
  std::atomic<std::int64_t> mMeansClaimed{0};   // frames whose means a block is writing or has written
  std::atomic<std::int64_t> mMeansClearedAt{0}; // frames before this read as zeros (the learning restart)
  std::array<AnalysisRequest, kMaxPendingRequests> mRequests{};
  std::atomic<std::uint32_t> mRequestsPosted{0};
  std::atomic<std::uint32_t> mRequestsTaken{0};
  std::atomic<std::uint64_t> mRequestsDropped{0}; // posted while the queue was full, or overwritten in the ring
  std::atomic<bool> mEditorReadsSpectra{false};   // see SetEditorReadsSpectra
  bool mHeardSinceSpectrum = false;               // audio thread: a block since the last request was not silent
  // Set by a harmonic phase that starts over (between blocks); the phase's next block starts the spectra's
  // count and the heard flag again, which only the audio thread touches.
  std::atomic<bool> mSpectraRestartPending{false};
  bool mAnalysisInline = true; // set at the stream reset (host thread, no block running)
  std::unique_ptr<HarmonicFinder> mAnalysisFinder;
  std::array<FinderResult, 3> mFinderResults; // triple buffer: the analysis thread's, the latest, the audio's
  static constexpr int kFreshResult = 4;
  std::atomic<int> mFinderResultLatest{1}; // index, plus kFreshResult when the audio thread has not taken it
  int mFinderResultWriting = 2;            // analysis thread
  int mFinderResultReading = 0;            // audio thread
  std::uint32_t mFinderRevisionFollowed = 0;
  std::recursive_mutex mAnalysisMutex; // held by the analysis thread for its requests, and around changes
  std::mutex mAnalysisWakeMutex;       // the analysis thread's sleep; never the audio thread's
  std::condition_variable mAnalysisWake;
  bool mAnalysisStop = false; // under mAnalysisWakeMutex
  std::thread mAnalysisThread;
  std::unique_ptr<RealFFT> mSpectrumFFT;
  std::vector<float> mFFTInput;
  std::vector<double> mWindow; // computed once, value for value as each spectrum uses it
  // ProcessOversampledBlock bound to this object, made once so that no block builds a function object.
  OversampledBlockFunction mOversampledBlock;

private:
  void DeclareParameters();
  // A state chunk's frame, its JSON when it parses, and the first fault in it (see CheckStateChunk).
  struct ExaminedState
  {
    StateChunkText frame;
    nlohmann::json root;
    bool parsed = false;
    std::optional<StateFault> fault;
  };
  ExaminedState ExamineStateChunk(const IByteChunk& chunk, int startPos) const;
  // Parts of ReadStateChunk (StateChunk.cpp), run between two blocks. A value of the wrong type or a missing
  // key throws nlohmann::json::exception, which sends the read to the binary fallback.
  void ApplyStateJson(const nlohmann::json& root);
  // The phases a restored state still has to run.
  struct LearningAhead
  {
    bool harmonics; // the harmonic phase (the learned region's layout is not settled yet)
    bool any;       // either phase: the balance result has not been placed
  };
  void ApplyHarmonicFinderState(const nlohmann::json& finder, LearningAhead ahead);
  // True when the state holds a learned balance (a gain that is not 0 dB).
  bool ApplyBalanceState(const nlohmann::json& balance, LearningAhead ahead);
  // A state read's new start: every band's designs, the oversampler's filters and the loudness meters as
  // the stream settings left them, so that nothing of the audio before the read reaches the output.
  void RestartSound();
  // A harmonic phase that starts over: the finder empty, the analysis buffers clear, the spectra taken
  // from the next block on.
  void RearmHarmonicPhase();
  // Five seconds of blocks at the stream's rate and block size (0 before any stream settings).
  void ArmSettleCountdown();
  // Appends the per-frame channel means of a block to a history ring and to the analysis's ring of means.
  void AppendToHistory(std::vector<double>& history, std::int32_t& pos, std::atomic<double>* means,
                       double* const* channels, int nFrames, int nChannels);
  // The 8192 means before endFrame into frame; false when the audio thread may have overwritten some of them
  // while they were read.
  bool CopyMeans(const std::atomic<double>* means, std::int64_t endFrame, std::vector<double>& frame) const;
  // One frame through the window, the transform and the scaling into a magnitude spectrum.
  void TakeSpectrum(std::vector<double>& frame, std::vector<FFTComplex>& bins, std::vector<double>& spectrum);
};

// The instance factory of every host interface: builds one QuilloTarvel under a process-wide lock, so that
// instances are constructed one at a time. Any thread. A constructor that throws leaves nothing behind and
// passes the exception on.
Plugin* CreatePluginInstance(const InstanceInfo& info);
