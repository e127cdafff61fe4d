#include "platform/aax/IPlugAAX.h"

AAX_Result AAX_CIPlugParameters::StaticDescribe(AAX_IEffectDescriptor* descriptor, const AAX_SIPlugSetupInfo& setupInfo)
{
  if (descriptor == nullptr)
    return AAX_ERROR_NULL_OBJECT;
  return descriptor->AddAlgorithm(setupInfo);
}

AAX_CIPlugParameters* IPlugAAX::Create(const HostDriver::Factory& factory)
{
  std::unique_ptr<Plugin> instance(factory ? factory(InstanceInfo{}) : nullptr);
  if (!instance)
    return nullptr;
  // The driver owns the instance once it exists; until then a failed allocation must not lose it.
  auto* parameters = new IPlugAAX(instance.get());
  instance.release();
  return parameters;
}

// The driver takes the finished instance over instead of making one.
IPlugAAX::IPlugAAX(Plugin* instance)
    : mDriver(std::make_unique<HostDriver>([instance](const InstanceInfo&) { return instance; }))
{
}

AAX_IEffectGUI* IPlugAAXView::Create() { return new IPlugAAXView(); }
