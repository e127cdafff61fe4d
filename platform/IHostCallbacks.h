#pragma once

// What a plug-in tells its host: edits made in its editor, a new latency, a wish to resize the editor window.
// Each host-facing part implements the calls it can pass on (HostDriver forwards every one of them to the
// listener it was given); the defaults drop them.
class IHostCallbacks
{
public:
  virtual ~IHostCallbacks() = default;

  // ---- editor edits (editor thread) ----

  // An edit gesture on a parameter begins.
  virtual void BeginInformHostOfParamChange(int /*paramIdx*/) {}
  // The parameter now has this normalised value (0..1).
  virtual void InformHostOfParamChange(int /*paramIdx*/, double /*normalizedValue*/) {}
  // The gesture ends.
  virtual void EndInformHostOfParamChange(int /*paramIdx*/) {}

  // ---- latency (any thread, often the audio thread: must not block or allocate) ----

  // The plug-in's latency changed to `latencySamples`. A host interface that may only restart the plug-in
  // from its own thread notes it here and acts later.
  virtual void InformHostOfLatencyChange(int /*latencySamples*/) {}

  // ---- editor window (editor thread) ----

  // The editor would like a window of this size (pixels). Returns whether the host resized it.
  virtual bool ResizeEditorWindow(int /*width*/, int /*height*/) { return false; }
};
