/*
 * Implements the VST3 class factory: classes registered through registerClass are listed by the
 * three getClassInfo variants and built by createInstance, which calls the stored create function
 * and hands out the requested interface. The object is reference counted through atomic addRef and
 * release. Its last release deletes it and, when it was made with a process-wide pointer, the
 * destructor clears that pointer.
 */
#include "platform/vst3/PluginFactory.h"

#include <cstring>
#include <new>

using namespace Steinberg;

CPluginFactory::CPluginFactory(const PFactoryInfo& info, std::atomic<CPluginFactory*>* processFactory)
    : mInfo(info), mProcessFactory(processFactory)
{
}

CPluginFactory::~CPluginFactory()
{
  // compare_exchange clears the shared pointer only while it still names this factory, so a newer
  // factory stored there in the meantime is left in place.
  if (mProcessFactory != nullptr)
  {
    CPluginFactory* self = this;
    mProcessFactory->compare_exchange_strong(self, nullptr);
  }
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
  if (create == nullptr)
    return false;
  // Duplicate class IDs are not rejected; createInstance uses the first entry that matches.
  mClasses.push_back({info, create, context});
  return true;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  // All four interfaces form one single-inheritance chain, so the same IPluginFactory3 pointer
  // serves for each of them.
  if (FUnknownPrivate::iidEqual(iid, FUnknown_iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory_iid) ||
      FUnknownPrivate::iidEqual(iid, IPluginFactory2_iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3_iid))
  {
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 PLUGIN_API CPluginFactory::release()
{
  const int32 left = mRefCount.fetch_sub(1) - 1;
  if (left == 0)
    delete this;
  return static_cast<uint32>(left);
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
  if (info == nullptr)
    return kInvalidArgument;
  *info = mInfo;
  return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
  if (info == nullptr || index < 0 || index >= countClasses())
    return kInvalidArgument;
  // PClassInfo holds the first fields of PClassInfo2, so the older query is answered by copying
  // those fields.
  const PClassInfo2& source = mClasses[static_cast<std::size_t>(index)].info;
  std::memcpy(info->cid, source.cid, sizeof(TUID));
  info->cardinality = source.cardinality;
  std::memcpy(info->category, source.category, sizeof(info->category));
  std::memcpy(info->name, source.name, sizeof(info->name));
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
  if (info == nullptr || index < 0 || index >= countClasses())
    return kInvalidArgument;
  *info = mClasses[static_cast<std::size_t>(index)].info;
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
  if (info == nullptr || index < 0 || index >= countClasses())
    return kInvalidArgument;
  info->fromAscii(mClasses[static_cast<std::size_t>(index)].info);
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
  if (obj == nullptr)
    return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr)
    return kInvalidArgument;
  for (const ClassEntry& entry : mClasses)
  {
    if (!FUnknownPrivate::iidEqual(entry.info.cid, cid))
      continue;
    // No exception may cross into the host.
    FUnknown* instance = nullptr;
    try
    {
      // Converting exceptions here keeps a throwing create function, such as an effect whose
      // plug-in factory throws, from unwinding through the host.
      instance = entry.create(entry.context);
    }
    catch (const std::bad_alloc&)
    {
      return kOutOfMemory;
    }
    catch (...)
    {
      return kInternalError;
    }
    if (instance == nullptr)
      return kInternalError;
    // For an object that starts with one reference, as SingleComponentEffect does, the count goes
    // 1, then 2 after a successful query, then 1 after the release, and that reference is the
    // caller's. If the query fails, the release drops the count to 0 and destroys the instance.
    const tresult result = instance->queryInterface(iid, obj);
    instance->release();
    if (result != kResultOk)
      *obj = nullptr;
    return result;
  }
  // No registered class has this ID.
  return kNoInterface;
}

// The host context is not kept, so calls made on this factory never depend on it.
tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* /*context*/) { return kNotImplemented; }
