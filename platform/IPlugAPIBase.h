#pragma once

#include "platform/IHostCallbacks.h"
#include "platform/IPluginBase.h"
#include "platform/ParamChangeQueue.h"
#include "platform/Timer.h"

#include <atomic>
#include <memory>

// The host-facing part of a plug-in: carries parameter changes between the host, the plug-in and its
// editor, tells the host what the editor did, and owns the editor's idle timer.
//
// Parameter roads:
//   host   -> SetParameterValueFromHost: value set, ApplyParameterChange(source 1, sample offset), and queued
//             for the editor; the next tick sends it to the page (SendParamValueToPage with the plain value).
//   editor -> SetParameterValueFromEditor: value set, host informed of the normalised value,
//             ApplyParameterChange(source 3, -1), ParameterChangeForEditor(source 3).
//
// The idle timer is created with the object (CreateIdleTimer) but neither stepped nor started: the host
// interface decides which thread is the editor thread (see Timer). Each tick (OnIdleTick) first relays the
// host's changes in arrival order, then calls OnEditorIdle.
//
// Threads: SetHostCallbacks before anything else runs; SetParameterValueFromHost on any thread, real-time
// safe; the editor calls and the tick on the editor thread; CreateIdleTimer and StopIdleTimer on the owner's.
class IPlugAPIBase : public IPluginBase
{
public:
  // Host changes that can wait for the editor between two ticks; beyond it the next tick resends every value.
  static constexpr std::size_t kHostChangeQueueSize = 1024;

  explicit IPlugAPIBase(const Config& config);
  ~IPlugAPIBase() override;

  // Where the plug-in's notifications go (null: nowhere). Set by the host interface before use.
  void SetHostCallbacks(IHostCallbacks* host) { mHostCallbacks.store(host); }
  IHostCallbacks* GetHostCallbacks() const { return mHostCallbacks.load(); }

  // ---- host calls ----

  // A host's change of a parameter. False (nothing happens) for an index without a parameter.
  bool SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);

  // ---- editor calls (editor thread) ----

  void SetParameterValueFromEditor(int paramIdx, double normalizedValue) override;
  void BeginParameterEditFromEditor(int paramIdx) override;
  void EndParameterEditFromEditor(int paramIdx) override;
  bool EditorResize(int width, int height, bool platformResize) override;

  // ---- idle timer ----

  // Makes a new idle timer with the configured period, replacing (and stopping) an earlier one.
  void CreateIdleTimer();
  Timer* GetIdleTimer() { return mTimer.get(); }
  // Stops a started timer and waits for its tick; call before the plug-in's own members go.
  void StopIdleTimer();
  // One tick of the editor's idle work (what the timer calls).
  void OnIdleTick();

private:
  std::atomic<IHostCallbacks*> mHostCallbacks{nullptr};
  ParamChangeQueue mHostChanges{kHostChangeQueueSize};
  std::atomic<bool> mHostChangesLost{false};
  const int mIdleTimerIntervalMs;
  std::unique_ptr<Timer> mTimer;
};
