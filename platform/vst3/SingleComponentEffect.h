/*
 * Wraps the VST3 layer in a single object that implements the component, audio processor, edit
 * controller and process-context-requirements interfaces. Each interface method is an inline
 * forward to the owned IPlugVST3, so the threading and state rules are those of IPlugVST3. The
 * object itself adds only identity and lifetime: interface queries and an atomic reference count
 * whose last release deletes it.
 */
#pragma once

#include "platform/vst3/IPlugVST3.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <atomic>

// The object a VST3 host holds for one instance: component, audio processor and edit controller in one
// (the host finds no separate controller class). It answers the interface queries and counts references;
// every call is forwarded to the VST3 layer (IPlugVST3), which owns the plug-in.
//
// References: the object starts with one, for its creator; the last release destroys it (and with it the
// plug-in). addRef and release are atomic, any thread.
class SingleComponentEffect final : public Steinberg::Vst::IComponent,
                                    public Steinberg::Vst::IAudioProcessor,
                                    public Steinberg::Vst::IEditController,
                                    public Steinberg::Vst::IProcessContextRequirements
{
public:
  // Builds the plug-in through IPlugVST3, so an exception from the plug-in factory leaves this
  // constructor. When a create function registered with CPluginFactory does the building,
  // createInstance turns that exception into kOutOfMemory or kInternalError.
  explicit SingleComponentEffect(const HostDriver::Factory& factory);

  // ---- FUnknown ----
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  // Any thread; returns the new count.
  Steinberg::uint32 PLUGIN_API addRef() override;
  // Returns the count left; a return of 0 means the object has already been deleted.
  Steinberg::uint32 PLUGIN_API release() override;

  // ---- IPluginBase (component and controller alike) ----
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override { return mPlug.initialize(context); }
  // A host that terminates the component and the controller separately reaches this twice on the
  // same object, which IPlugVST3::terminate allows.
  Steinberg::tresult PLUGIN_API terminate() override { return mPlug.terminate(); }

  // ---- IComponent ----
  Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override
  {
    return mPlug.getControllerClassId(classId);
  }
  // Forwarded unchanged; the result is whatever IPlugVST3 decides for the mode.
  Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override { return mPlug.setIoMode(mode); }
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override
  {
    return mPlug.getBusCount(type, dir);
  }
  Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                           Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override
  {
    return mPlug.getBusInfo(type, dir, index, bus);
  }
  Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                               Steinberg::Vst::RoutingInfo& outInfo) override
  {
    return mPlug.getRoutingInfo(inInfo, outInfo);
  }
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                            Steinberg::int32 index, Steinberg::TBool state) override
  {
    return mPlug.activateBus(type, dir, index, state);
  }
  // Forwarded unchanged; activation is tracked by IPlugVST3.
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override { return mPlug.setActive(state); }
  // IComponent and IEditController share these two.
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override { return mPlug.setState(state); }
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override { return mPlug.getState(state); }

  // ---- IAudioProcessor ----
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                   Steinberg::Vst::SpeakerArrangement* outputs,
                                                   Steinberg::int32 numOuts) override
  {
    // Arrangements are accepted or refused by IPlugVST3 against the plug-in's channel
    // configurations; the host calls this only while the processor is inactive.
    return mPlug.setBusArrangements(inputs, numIns, outputs, numOuts);
  }
  Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                  Steinberg::Vst::SpeakerArrangement& arr) override
  {
    return mPlug.getBusArrangement(dir, index, arr);
  }
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override
  {
    return mPlug.canProcessSampleSize(symbolicSampleSize);
  }
  // Can arrive on any thread, so it only reports a value and sends no pending restart request.
  Steinberg::uint32 PLUGIN_API getLatencySamples() override { return mPlug.getLatencySamples(); }
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override
  {
    return mPlug.setupProcessing(setup);
  }
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override { return mPlug.setProcessing(state); }
  // Audio thread. The forward adds no lock or allocation, so the block's real-time behaviour is
  // exactly that of IPlugVST3::process.
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override { return mPlug.process(data); }
  Steinberg::uint32 PLUGIN_API getTailSamples() override { return mPlug.getTailSamples(); }

  // ---- IProcessContextRequirements ----
  Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override
  {
    // IPlugVST3 asks for no process context, so the host need not fill transport or tempo.
    return mPlug.getProcessContextRequirements();
  }

  // ---- IEditController ----
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override
  {
    // Forwarded even though setState already restored the same state.
    return mPlug.setComponentState(state);
  }
  Steinberg::int32 PLUGIN_API getParameterCount() override { return mPlug.getParameterCount(); }
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                 Steinberg::Vst::ParameterInfo& info) override
  {
    return mPlug.getParameterInfo(paramIndex, info);
  }
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue valueNormalized,
                                                      Steinberg::Vst::String128 string) override
  {
    return mPlug.getParamStringByValue(id, valueNormalized, string);
  }
  Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                      Steinberg::Vst::ParamValue& valueNormalized) override
  {
    return mPlug.getParamValueByString(id, string, valueNormalized);
  }
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue valueNormalized) override
  {
    return mPlug.normalizedParamToPlain(id, valueNormalized);
  }
  Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                               Steinberg::Vst::ParamValue plainValue) override
  {
    return mPlug.plainParamToNormalized(id, plainValue);
  }
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override
  {
    return mPlug.getParamNormalized(id);
  }
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                   Steinberg::Vst::ParamValue value) override
  {
    // Any thread, so no pending restart request is delivered from here.
    return mPlug.setParamNormalized(id, value);
  }
  Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override
  {
    // IPlugVST3 keeps the handler in an atomic, so its notifications may read it from other
    // threads.
    return mPlug.setComponentHandler(handler);
  }
  // Whatever IPlugVST3 returns is passed straight to the host.
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override { return mPlug.createView(name); }

private:
  // Private, so the object cannot live on the stack or be deleted directly; it goes only through
  // release reaching zero.
  ~SingleComponentEffect() = default; // through release only

  // Starts at one for the creator. A creator that hands the object out through queryInterface and
  // then releases its own reference, as CPluginFactory::createInstance does, leaves the host with
  // exactly one.
  std::atomic<Steinberg::int32> mRefCount{1};
  // Owned by value: it is built with this object and destroyed when release deletes this object.
  IPlugVST3 mPlug;
};
