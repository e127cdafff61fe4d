#include "vst3/Vst3Factory.h"

#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/SingleComponentEffect.h"
#include "plugin/QuilloTarvel.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <atomic>
#include <mutex>

using namespace Steinberg;

namespace
{
// The process-wide factory; the factory clears it when its last reference goes.
std::atomic<CPluginFactory*> gFactory{nullptr};

std::once_flag gClassInfoOnce;
PClassInfo2 gClassInfo;

void fillClassInfo()
{
  TUID cid;
  FUID(kQuilloTarvelClassIdWords[0], kQuilloTarvelClassIdWords[1], kQuilloTarvelClassIdWords[2],
       kQuilloTarvelClassIdWords[3])
      .toTUID(cid);
  // The vendor stays empty: hosts show the factory's.
  gClassInfo = PClassInfo2(cid, PClassInfo::kManyInstances, kVstAudioEffectClass, "QuilloTarvel",
                           Vst::kSimpleModeSupported, "Fx|Equalizer", "", "1.0.2", "VST 3.7.12");
}
} // namespace

FUnknown* CreateVst3Instance(void* /*context*/)
{
  return static_cast<Vst::IAudioProcessor*>(new SingleComponentEffect(&CreatePluginInstance));
}

IPluginFactory* PLUGIN_API GetPluginFactory()
{
  if (CPluginFactory* existing = gFactory.load())
  {
    existing->addRef();
    return existing;
  }
  try
  {
    // The maker's web and mail addresses are left empty.
    static const PFactoryInfo factoryInfo("Quillo", "", "", PFactoryInfo::kUnicode);
    auto* factory = new CPluginFactory(factoryInfo, &gFactory);
    gFactory.store(factory);
    std::call_once(gClassInfoOnce, fillClassInfo);
    factory->registerClass(gClassInfo, &CreateVst3Instance);
    return factory;
  }
  catch (...)
  {
    return nullptr; // nothing may cross into the host
  }
}
