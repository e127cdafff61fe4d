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
#include "plugin/Preferences.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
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
//   - audio thread: ProcessBlock, ApplyStreamSettings (also on the thread that resets the stream, which the
//     framework only does while no block runs), ProcessOversampledBlock, and parameter changes that come with
//     a block;
//   - editor thread: the editor hooks, tagged messages, preferences and user presets, changes from the page;
//   - the learner's worker thread touches only the learner.
// Shared without a lock: the learning flags (sequentially consistent atomics) and the plain values
// mStreamChannels, mStreamBlockSize, mStreamSampleRate, mCorrectiveAmount, mTonalAmount, mConstantLoudness,
// mFoundFilterCount and mSettleCountdown (relaxed atomics, each read and written whole).
// Guarded: the editor's spectrum copies by mSpectrumMutex; preference writes and user-preset saves by
// mFileMutex; the learner's results by its own lock.
//
// Changes between two blocks (RunBetweenBlocks). The histories, frames and spectra, the finder's list,
// mFoundFilterCount and the learned bands belong to the audio thread while a block runs. Whatever replaces or
// resets them from another thread (a state read, the learning restart, a user-preset load) runs inside
// RunBetweenBlocks, which holds mBlockMutex around the change. ProcessBlock only try-locks that mutex: it
// never waits. A block that finds it held is passed through dry, delayed by the latency the plug-in reports
// (0 or 5 samples), so that the host's delay compensation still lines the audio up, and neither learning,
// the histories nor the meters see that block. A dry block was chosen over silence because a change that
// joins the learner's worker may take tens of milliseconds: a short stretch without the equaliser is far
// less audible than a dropout. The mutex is recursive, so a change may itself call something that runs
// between blocks (a user-preset load reads the state chunk).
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
  int ReadStateChunk(const IByteChunk& chunk, int startPos) override;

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
  // Input and output spectra every 2048 samples.
  void UpdateSpectra();
  // Forward transform of n samples into bins (natural order), with this instance's scratch buffer.
  void ComputeComplexSpectrum(const double* samples, FFTComplex* bins, int n);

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
  // the program file of that name, read between two blocks. False when nothing was written or loaded.
  bool SaveUserPreset(const std::string& name);
  bool LoadUserPreset(const std::string& name);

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
  // "Corrective EQ" / 100; 0.2 until the parameter's first change notification.
  std::atomic<double> mCorrectiveAmount{0.2};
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
  // Held by RunBetweenBlocks around a change; try-locked by ProcessBlock.
  std::recursive_mutex mBlockMutex;
  // Audio thread: ring positions of the histories, the transform's scratch buffer, the window (computed
  // once, value for value as each spectrum update uses it), and the last input samples of each channel for the dry
  // path (newest last).
  std::int32_t mInputHistoryPos = 0;
  std::int32_t mOutputHistoryPos = 0;
  std::vector<FFTComplex> mFFTScratch;
  std::vector<double> mWindow;
  std::array<std::array<double, kOversampledLatency>, 2> mDryTail{};
  // ProcessOversampledBlock bound to this object, made once so that no block builds a function object.
  OversampledBlockFunction mOversampledBlock;

private:
  void DeclareParameters();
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
  void ApplyBalanceState(const nlohmann::json& balance, LearningAhead ahead);
  // A state read's new start: every band's designs, the oversampler's filters and the loudness meters as
  // the stream settings left them, so that nothing of the audio before the read reaches the output.
  void RestartSound();
  // A harmonic phase that starts over: the finder empty, the analysis buffers clear, the spectra taken
  // from the next block on.
  void RearmHarmonicPhase();
  // Five seconds of blocks at the stream's rate and block size (0 before any stream settings).
  void ArmSettleCountdown();
  // Appends the per-frame channel means of a block to a history ring.
  void AppendToHistory(std::vector<double>& history, std::int32_t& pos, double* const* channels, int nFrames,
                       int nChannels);
  // Keeps the last input samples of each channel (before anything filters them in place).
  void RememberDryTail(double* const* inputs, int nFrames, int nChannels);
  // The block of a busy change: each connected output gets its input delayed by the reported latency.
  void PassThroughDelayed(double** inputs, double** outputs, int nFrames);
  // One history through the window, the transform and the scaling into a magnitude spectrum.
  void TakeSpectrum(const std::vector<double>& history, std::int32_t pos, std::vector<double>& frame,
                    std::vector<FFTComplex>& bins, std::vector<double>& spectrum);
};

// The instance factory of every host interface: builds one QuilloTarvel under a process-wide lock, so that
// instances are constructed one at a time. Any thread. A constructor that throws leaves nothing behind and
// passes the exception on.
Plugin* CreatePluginInstance(const InstanceInfo& info);
