#pragma once

#include "platform/Config.h"
#include "platform/IByteChunk.h"
#include "platform/IHostCallbacks.h"
#include "platform/Plugin.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// The one way our own hosts run a plug-in (the tests, the command-line host, the stress suite, the VST3
// layer): it creates the instance, sets up and activates its processing, feeds it blocks, changes parameters
// as a host, saves and restores its state and presets, opens its editor and steps its timer. It checks
// every index and tracks activation, so no host-facing code reaches into the plug-in object.
//
//   HostDriver driver(&CreatePluginInstance);     // or any factory, e.g. a small test plug-in
//   driver.SetChannels(2, 2);
//   driver.SetupProcessing(48000.0, 512);          // the first set-up also activates
//   driver.Process(inputs, outputs, 512);          // audio thread
//   driver.SetParameterPlain(2, 50.0);             // "Brightness" 50 %, source 1
//
// Set-up for a new rate or block size deactivates, applies and reactivates; activation is the framework's
// stream reset (ApplyStreamSettings runs on the calling thread). A block longer than the block size is
// processed in pieces (see IPlugProcessor).
//
// The driver renders offline unless told otherwise (SetRenderingOffline(false)): the command-line host and
// the tests feed blocks as fast as they can, and their results must not depend on thread timing. A host that
// keeps real time (the VST3 layer for a real-time host, a timing measurement) says so.
//
// Threads (the host's duty, as with any plug-in interface):
//   - host thread: construction, destruction, set-up, activation, state, presets, program files;
//     never while Process runs;
//   - audio thread: Process, and SetParameter for changes that come with a block; real-time safe;
//   - editor thread: OpenEditor, CloseEditor, StepTimer (or the timer's own thread after StartTimer, which
//     then is the editor thread: make no editor calls from elsewhere while it runs);
//   - any thread: the getters, SetParameter, SetBypass.
// Notifications from the plug-in (edits in its editor, latency, editor resize) go to the listener given at
// construction; the driver also keeps the latency it was last told.
class HostDriver final : private IHostCallbacks
{
public:
  using Factory = std::function<Plugin*(const InstanceInfo&)>;

  // Creates the instance through `factory` (throws std::invalid_argument when it gives none; an exception
  // from the factory passes through). `listener` may be null; it must outlive the driver.
  explicit HostDriver(const Factory& factory, IHostCallbacks* listener = nullptr,
                      const InstanceInfo& info = InstanceInfo{});
  // Stops the timer, closes the editor, deactivates, then destroys the instance.
  ~HostDriver() override;
  HostDriver(const HostDriver&) = delete;
  HostDriver& operator=(const HostDriver&) = delete;

  // ---- set-up (host thread) ----

  // Connected input and output channels; false (nothing changes) unless a channel configuration of the
  // plug-in has exactly these counts. Applied like a set-up (deactivate, apply, reactivate).
  bool SetChannels(int nInputs, int nOutputs);
  // Sample rate (Hz, finite, > 0) and block size (frames, > 0); false (nothing changes) otherwise. Activates.
  bool SetupProcessing(double sampleRate, int blockSize);
  // Offline (true, the default) or real-time rendering; applied like a set-up.
  void SetRenderingOffline(bool offline);
  bool GetRenderingOffline() const { return mPlugin->GetRenderingOffline(); }
  // Activation runs the stream reset; false when set-up never succeeded.
  bool SetActive(bool active);
  bool IsActive() const { return mActive.load(); }
  void SetHostCode(int hostCode) { mPlugin->SetHost(hostCode); }
  void SetTrackName(const std::string& name) { mPlugin->SetTrackName(name); }

  // ---- processing (audio thread, real-time safe) ----

  // One block: `inputs` holds one pointer per connected input, `outputs` one per connected output (the same
  // memory as the inputs is allowed). False, with the outputs silenced, while inactive; false for
  // nFrames < 0. A block of 0 frames does nothing.
  bool Process(const float* const* inputs, float* const* outputs, int nFrames);
  bool Process(const double* const* inputs, double* const* outputs, int nFrames);
  // The host's own bypass (a VST3 host's bypass parameter, AAX's master bypass); the plug-in's "Bypass" sets the
  // same flag. While bypassed the plug-in's block is not called and the audio passes through delayed by the
  // latency the plug-in reports, so that it stays in line with the processed audio and with the host's delay
  // compensation; switching moves nothing in time (see IPlugProcessor). Takes effect at the next block.
  void SetBypass(bool bypassed) { mPlugin->SetBypassed(bypassed); }
  bool GetBypass() const { return mPlugin->GetBypassed(); }

  // ---- parameters as a host (source 1) ----

  int NParams() const { return mPlugin->NParams(); }
  // nullptr for an index without a parameter.
  const IParam* GetParam(int paramIdx) const { return mPlugin->GetParam(paramIdx); }
  // Sets a parameter from its normalised value, with the change's sample offset in the coming block (-1:
  // not with a block). False for an unknown index.
  bool SetParameter(int paramIdx, double normalizedValue, int sampleOffset = -1);
  // The same from a plain value (percent, 0/1, ...).
  bool SetParameterPlain(int paramIdx, double plainValue, int sampleOffset = -1);
  double GetParameterPlain(int paramIdx) const;
  double GetParameterNormalized(int paramIdx) const;

  // ---- state and presets (host thread, or the editor thread for presets) ----

  // The plug-in's state chunk, written into an emptied `chunk`. False when the plug-in wrote nothing.
  bool GetState(IByteChunk& chunk);
  // Restores a state chunk from `startPos`; returns the plug-in's result (the position after the state,
  // below 1 on failure).
  int SetState(const IByteChunk& chunk, int startPos = 0);
  int NPresets() const { return mPlugin->NPresets(); }
  const char* GetPresetName(int idx) const { return mPlugin->GetPresetName(idx); }
  bool RestorePreset(int idx) { return mPlugin->RestorePreset(idx); }
  bool RestorePreset(const std::string& name) { return mPlugin->RestorePreset(name); }
  bool SaveProgramFile(const std::string& path) { return mPlugin->SaveProgramAsFXP(path); }
  bool LoadProgramFile(const std::string& path) { return mPlugin->LoadProgramFromFXP(path); }

  // ---- what the host sees (any thread) ----

  int GetLatency() const { return mPlugin->GetLatency(); }
  // The latency last reported by the plug-in (its configured latency until it reports one) and how many
  // reports there were.
  int GetReportedLatency() const { return mReportedLatency.load(); }
  int GetLatencyReportCount() const { return mLatencyReports.load(); }
  int GetTailSize() const { return mPlugin->GetTailSize(); }
  double GetSampleRate() const { return mPlugin->GetSampleRate(); }
  int GetBlockSize() const { return mPlugin->GetBlockSize(); }
  int NInputs() const { return mPlugin->NInChansConnected(); }
  int NOutputs() const { return mPlugin->NOutChansConnected(); }

  // ---- editor (editor thread) ----

  // Opens the editor in `parent` (a window or web view the editor implementation understands); an open
  // editor is closed first. Returns the plug-in's handle for it (null when it opened nothing).
  void* OpenEditor(void* parent);
  // Closes an open editor; nothing when none is open.
  void CloseEditor();
  bool IsEditorOpen() const { return mEditorOpen; }
  // Runs `ticks` ticks of the idle timer on the calling thread. False when the timer runs its own thread.
  bool StepTimer(int ticks = 1);
  // Lets the timer tick on its own thread (which becomes the editor thread) until StopTimer.
  bool StartTimer();
  void StopTimer();

  // The instance, for inspection by tests. Host-facing code uses the calls above.
  Plugin& GetPlugin() { return *mPlugin; }

private:
  // IHostCallbacks: the plug-in's notifications, passed on to the listener.
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfLatencyChange(int latencySamples) override;
  bool ResizeEditorWindow(int width, int height) override;

  template <typename T> bool process(const T* const* inputs, T* const* outputs, int nFrames);

  std::unique_ptr<Plugin> mPlugin;
  IHostCallbacks* const mListener;
  std::atomic<bool> mActive{false};
  bool mSetUp = false;
  bool mEditorOpen = false;
  std::atomic<int> mReportedLatency{0};
  std::atomic<int> mLatencyReports{0};
};
