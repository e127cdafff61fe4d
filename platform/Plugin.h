#pragma once

#include "platform/Config.h"
#include "platform/IPlugAPIBase.h"
#include "platform/IPlugProcessor.h"

// The base a plug-in class derives from: the host-facing and editor parts (IPlugAPIBase, with IPluginBase
// and the editor delegate) and the audio part (IPlugProcessor), made from one configuration. It is the same
// for every host interface; HostDriver is how a host runs it.
//
// A plug-in overrides the hooks it needs, all with working defaults:
//   ProcessBlock, ApplyStreamSettings                      (IPlugProcessor; audio thread)
//   ApplyParameterChange, WriteStateChunk, ReadStateChunk  (IPluginBase)
//   OnEditorOpened, OnEditorClosed, OnEditorIdle, ParameterChangeForEditor, OnTaggedMessage
//                                                          (WebViewEditorDelegate; editor thread)
// and makes its instances through a factory function Plugin* (const InstanceInfo&) (CreatePluginInstance).
class Plugin : public IPlugAPIBase, public IPlugProcessor
{
public:
  Plugin(const InstanceInfo& info, const Config& config);

  // Stores the latency and, when it differs from the last value, tells the host (IHostCallbacks). Any
  // thread, real-time safe as long as the host's callback is.
  void SetLatency(int samples) override;
};
