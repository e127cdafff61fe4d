/*
 * Gives the combined effect object its COM-style identity: one atomic reference count, and
 * interface queries answered with the matching base-class pointer.
 */
#include "platform/vst3/SingleComponentEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

SingleComponentEffect::SingleComponentEffect(const HostDriver::Factory& factory) : mPlug(factory) {}

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  // FUnknown and IPluginBase are answered with one pointer for both roles: the component's.
  void* found = nullptr;
  // IPluginBase is inherited through both IComponent and IEditController, so the cast has to pick
  // a path. Going through IComponent means FUnknown and IPluginBase queries return the same
  // pointer, and identity comparisons agree.
  if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, IPluginBase_iid))
    found = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
  else if (FUnknownPrivate::iidEqual(iid, IComponent_iid))
    found = static_cast<IComponent*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IAudioProcessor_iid))
    found = static_cast<IAudioProcessor*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IEditController_iid))
    found = static_cast<IEditController*>(this);
  else if (FUnknownPrivate::iidEqual(iid, IProcessContextRequirements_iid))
    found = static_cast<IProcessContextRequirements*>(this);
  *obj = found;
  if (found == nullptr)
    return kNoInterface;
  // The reference is added only on success; a failed query leaves the count as it was.
  addRef();
  return kResultOk;
}

uint32 PLUGIN_API SingleComponentEffect::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 PLUGIN_API SingleComponentEffect::release()
{
  const int32 left = mRefCount.fetch_sub(1) - 1;
  // The last release destroys the object, and with it the plug-in, so nothing may use it after
  // this point.
  if (left == 0)
    delete this;
  return static_cast<uint32>(left);
}
