#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

// The VST3 module's class factory: describes the maker and the classes registered with it and creates their
// instances. Reference counted like every VST3 object; the last release destroys it and, when it is the
// process-wide factory, clears that pointer.
class CPluginFactory final : public Steinberg::IPluginFactory3
{
public:
  // Makes a new instance of a class; `context` is the pointer given at registration.
  using CreateFunction = Steinberg::FUnknown* (*)(void* context);

  // Starts with one reference, for its creator. `processFactory`, when not null, is the process-wide
  // pointer to this factory, cleared when it goes.
  explicit CPluginFactory(const Steinberg::PFactoryInfo& info, std::atomic<CPluginFactory*>* processFactory = nullptr);
  CPluginFactory(const CPluginFactory&) = delete;
  CPluginFactory& operator=(const CPluginFactory&) = delete;

  // Adds a class (host thread, before the factory is handed out). False for a null create function.
  bool registerClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context = nullptr);

  // ---- FUnknown ----
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // ---- IPluginFactory ----
  Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
  Steinberg::int32 PLUGIN_API countClasses() override;
  Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
  // Creates the class `cid` and hands out its `iid` interface (the creation's own reference is released).
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override;

  // ---- IPluginFactory2, IPluginFactory3 ----
  Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
  Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
  Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
  ~CPluginFactory();

  struct ClassEntry
  {
    Steinberg::PClassInfo2 info;
    CreateFunction create;
    void* context;
  };

  std::atomic<Steinberg::int32> mRefCount{1};
  Steinberg::PFactoryInfo mInfo;
  std::vector<ClassEntry> mClasses;
  std::atomic<CPluginFactory*>* const mProcessFactory;
};
