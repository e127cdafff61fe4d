// Page messages from outside, through the real plug-in's dispatcher (DispatchPageMessage): the first byte
// chooses between a whole message text and a tagged message ("SAMFUI") whose payload is the rest of the input,
// with its tag chosen by the second byte. Nothing may crash, every parameter stays inside its range, the state
// still plays finite audio, and a user-preset name never reaches outside the per-user folder.
#include "fuzz/FuzzQuilloTarvel.h"
#include "platform/Base64.h"
#include "platform/MessageTag.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
constexpr int kTags[] = {kMsgTagResize,         kMsgTagLearning,       kMsgTagLoadFactoryPreset,
                         kMsgTagLoadUserPreset, kMsgTagSaveUserPreset, kMsgTagPreferences,
                         kMsgTagSpectrum,       kMsgTagUserPresets,    0};

// Entries of the data folder: the plug-in's own folder and nothing beside it.
int EntriesBesideTheUserFolder()
{
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::getenv("XDG_DATA_HOME")))
    count += entry.path().filename() != "QuilloTarvel";
  return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2 || size > (1u << 16))
    return 0;
  static const FuzzQuilloTarvel::Session session;
  session.Reset(true);
  session.ForgetUserFiles();

  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 2 == 0)
    session.plugin->DispatchPageMessage(rest.c_str());
  else
  {
    const int tag = kTags[data[1] % std::size(kTags)];
    const std::string message = R"({"msg":"SAMFUI","msgTag":)" + std::to_string(tag) + R"(,"ctrlTag":-1,"data":")" +
                                Base64Encode(rest.data(), rest.size()) + R"("})";
    session.plugin->DispatchPageMessage(message.c_str());
  }
  session.CheckParameters();
  session.CheckBlock();
  if (EntriesBesideTheUserFolder() != 0)
    std::abort();
  return 0;
}
