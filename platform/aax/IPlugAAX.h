#pragma once

#include "platform/HostDriver.h"
#include "platform/aax/AAX.h"
#include "platform/aax/AAX_IEffectDescriptor.h"
#include "platform/aax/AAX_SIPlugSetupInfo.h"

#include <memory>

// The framework's AAX layer, as far as this platform has it: the effect-parameters object an AAX host
// creates for each instance, and the framework's AAX algorithm description.

// Stand-in for the AAX effect-parameters interface: what the host holds for one instance and deletes when it
// releases the instance.
class AAX_CIPlugParameters
{
public:
  virtual ~AAX_CIPlugParameters() = default;

  // The framework's AAX algorithm description: turns one setup record into the descriptor's algorithm and
  // its properties. Returns the descriptor's result; AAX_ERROR_NULL_OBJECT for a null descriptor.
  static AAX_Result StaticDescribe(AAX_IEffectDescriptor* descriptor, const AAX_SIPlugSetupInfo& setupInfo);
};

// Stand-in for the AAX effect-GUI interface.
class AAX_IEffectGUI
{
public:
  virtual ~AAX_IEffectGUI() = default;
};

using AAX_CreateEffectParametersProc = AAX_CIPlugParameters* (*)();
using AAX_CreateEffectGUIProc = AAX_IEffectGUI* (*)();

// The effect-parameters object of one instance: owns the plug-in and runs it through the host driver (the
// AAX host's parameter, state and render calls arrive here; this platform only creates and releases it).
class IPlugAAX final : public AAX_CIPlugParameters
{
public:
  // The instance callback's work: makes a plug-in with `factory` (an empty InstanceInfo) and wraps it.
  // Null when the factory gives no instance; an exception of the factory passes through.
  static AAX_CIPlugParameters* Create(const HostDriver::Factory& factory);

  HostDriver& GetDriver() { return *mDriver; }

private:
  explicit IPlugAAX(Plugin* instance);

  std::unique_ptr<HostDriver> mDriver;
};

// The framework's AAX editor: the object behind the editor creation callback. This platform has no AAX
// editor window, so the view holds nothing.
class IPlugAAXView final : public AAX_IEffectGUI
{
public:
  // The editor creation callback registered with every effect description.
  static AAX_IEffectGUI* Create();
};
