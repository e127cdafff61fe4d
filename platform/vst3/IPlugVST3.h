#pragma once

#include "platform/HostDriver.h"
#include "platform/IHostCallbacks.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <atomic>
#include <memory>

// The framework's VST3 layer: what a VST3 host's calls mean for a plug-in on our framework. One object is
// the component, the audio processor and the edit controller (a single-component effect); SingleComponentEffect
// is the interface object the host holds, and it forwards every call here. Everything reaches the plug-in
// through the host driver.
//
// What the host sees:
//   - one audio input bus and one audio output bus, mono or stereo as the plug-in's channel configurations
//     allow (stereo until the host arranges otherwise); no event buses;
//   - 32- and 64-bit processing at any sample rate the host sets up;
//   - the controller's own "Bypass" parameter (kBypassId, a list of "off" and "on") first, then one
//     parameter per plug-in parameter with the parameter's index as its identifier; bypassed, the audio keeps
//     the latency the plug-in reports (see HostDriver::SetBypass);
//   - the state: the plug-in's state chunk followed by the bypass state as an int32 (0 or 1);
//   - latency changes, announced with a restart request (kLatencyChanged) on a thread the host calls the
//     controller on, never in process: at the end of the host's set-up or activation call that made the
//     change; a change made in a block (a host that changed the stream without a reset) waits for the host's
//     run loop where it offers one (Linux: IRunLoop from the host context, polled every kRestartPollMs), else
//     for the next controller call;
//   - no editor view.
//
// Threads, as the VST3 interfaces assign them:
//   - host thread: initialize, terminate, buses and arrangements, setupProcessing, setActive, state,
//     parameter information and setComponentHandler;
//   - audio thread: process (real-time safe as far as the plug-in's block is; keeping state reads and writes
//     apart from a running block is the plug-in's part);
//   - any thread: getParamNormalized, setParamNormalized, the conversions, getLatencySamples (some hosts call
//     them from threads other than their UI thread, so none of them delivers a pending restart request).
class IPlugVST3 final : private IHostCallbacks
{
public:
  // The controller's bypass parameter.
  static constexpr Steinberg::Vst::ParamID kBypassId = 65536;
  // How often a host's run loop lets this object look for a restart request that a block left.
  static constexpr int kRestartPollMs = 50;

  // Creates the plug-in through `factory` (an exception of the factory passes through).
  explicit IPlugVST3(const HostDriver::Factory& factory);
  ~IPlugVST3() override;
  IPlugVST3(const IPlugVST3&) = delete;
  IPlugVST3& operator=(const IPlugVST3&) = delete;

  // ---- plug-in base calls (host thread) ----

  // Keeps the host's context, and registers with its run loop when it offers one. A second call keeps the
  // first context and succeeds.
  Steinberg::tresult initialize(Steinberg::FUnknown* context);
  // Deactivates and lets go of the host's context and component handler. Safe to call again.
  Steinberg::tresult terminate();

  // ---- component calls (host thread) ----

  Steinberg::tresult getControllerClassId(Steinberg::TUID classId);
  Steinberg::tresult setIoMode(Steinberg::Vst::IoMode mode);
  Steinberg::int32 getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir);
  Steinberg::tresult getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                Steinberg::int32 index, Steinberg::Vst::BusInfo& bus);
  Steinberg::tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo, Steinberg::Vst::RoutingInfo& outInfo);
  Steinberg::tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                 Steinberg::int32 index, Steinberg::TBool state);
  Steinberg::tresult setActive(Steinberg::TBool state);
  // The component's and the controller's state are one and the same here. Empty streams restore nothing.
  Steinberg::tresult setState(Steinberg::IBStream* state);
  Steinberg::tresult getState(Steinberg::IBStream* state);

  // ---- audio processor calls ----

  // Host thread, while inactive.
  Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts);
  Steinberg::tresult getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                       Steinberg::Vst::SpeakerArrangement& arr);
  Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize);
  Steinberg::uint32 getLatencySamples();
  Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup);
  Steinberg::tresult setProcessing(Steinberg::TBool state);
  // Called during process: cannot block. Reads every point of every parameter queue (also in flush calls
  // without buses or samples), then processes the block.
  Steinberg::tresult process(Steinberg::Vst::ProcessData& data);
  Steinberg::uint32 getTailSamples();
  Steinberg::uint32 getProcessContextRequirements() { return 0; } // no transport or tempo needed

  // ---- edit controller calls ----

  // The component's state reaches this object through setState already.
  Steinberg::tresult setComponentState(Steinberg::IBStream* state);
  Steinberg::int32 getParameterCount();
  Steinberg::tresult getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info);
  Steinberg::tresult getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized,
                                           Steinberg::Vst::String128 string);
  Steinberg::tresult getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                           Steinberg::Vst::ParamValue& valueNormalized);
  Steinberg::Vst::ParamValue normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                    Steinberg::Vst::ParamValue valueNormalized);
  Steinberg::Vst::ParamValue plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue);
  Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id);
  Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
  Steinberg::tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler);
  // The Linux module has no editor view.
  Steinberg::IPlugView* createView(Steinberg::FIDString name);

private:
  // IHostCallbacks: the plug-in's notifications, passed on to the host's component handler.
  void BeginInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfLatencyChange(int latencySamples) override;

#if SMTG_OS_LINUX
  // The run loop's timer: delivers a restart request that a block left. The object lives as long as this
  // one and is unregistered before it goes, so it keeps no reference count.
  class RestartTimer final : public Steinberg::Linux::ITimerHandler
  {
  public:
    explicit RestartTimer(IPlugVST3& owner) : mOwner(owner) {}
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    void PLUGIN_API onTimer() override { mOwner.sendPendingRestart(); }

  private:
    IPlugVST3& mOwner;
  };
#endif

  void applyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  template <typename T> void processSamples(Steinberg::Vst::ProcessData& data);
  void requestRestart(Steinberg::int32 flags);
  void sendPendingRestart();
  bool isPluginParam(Steinberg::Vst::ParamID id) const;

  std::unique_ptr<HostDriver> mDriver;
  Steinberg::FUnknown* mHostContext = nullptr;
  std::atomic<Steinberg::Vst::IComponentHandler*> mComponentHandler{nullptr};
  bool mActive = false;
  bool mSetUp = false;
  bool mBusActive[2] = {true, true};
  // A latency report waits here for a thread the host calls the controller on (see above).
  std::atomic<bool> mLatencyChangePending{false};
#if SMTG_OS_LINUX
  Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
  RestartTimer mRestartTimer{*this};
#endif
};
