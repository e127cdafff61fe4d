// The dispatcher of the messages the editor page posts: arbitrary text as one message. Nothing may crash,
// a parameter may only take values inside its range, and a tagged message's payload must be exactly the
// size the dispatcher promises.
#include "fuzz/FuzzPlugin.h"
#include "platform/webview/RecordingWebViewHost.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
class DispatchPlugin final : public Plugin
{
public:
  DispatchPlugin() : Plugin(InstanceInfo{}, FuzzPlugin::MakeConfig())
  {
    GetParam(4)->InitBool("Constant loudness", false, "", 16);
    GetParam(5)->InitBool("Bypass", false, "", 16);
    GetParam(0)->InitPercentage("Corrective EQ", 100.0, 0.0, 200.0);
    GetParam(1)->InitPercentage("Tonal Shaping", 100.0, 0.0, 200.0);
    GetParam(2)->InitPercentage("Brightness", 0.0, -100.0, 100.0);
    GetParam(3)->InitPercentage("VShape", 0.0, -100.0, 100.0);
    SetWebViewHost(std::make_unique<RecordingWebViewHost>(/*waitsForPageReady*/ true));
  }

  bool OnTaggedMessage(int, int, int dataSize, const void* data) override
  {
    if (dataSize < 0 || (dataSize > 0 && data == nullptr))
      std::abort();
    // Every byte of the promised size must be readable.
    const auto* bytes = static_cast<const volatile unsigned char*>(data);
    unsigned sum = 0;
    for (int i = 0; i < dataSize; ++i)
      sum += bytes[i];
    return sum != 0xFFFFFFFFu;
  }

  void CheckParameters() const
  {
    for (int i = 0; i < NParams(); ++i)
    {
      const IParam* p = GetParam(i);
      if (!(p->Value() >= p->GetMin() && p->Value() <= p->GetMax()))
        std::abort();
    }
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 16))
    return 0;
  static DispatchPlugin plugin;
  const std::string text(reinterpret_cast<const char*>(data), size);
  plugin.DispatchPageMessage(text.c_str());
  plugin.CheckParameters();
  return 0;
}
