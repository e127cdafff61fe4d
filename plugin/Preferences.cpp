#include "plugin/Preferences.h"

#include "platform/FileBytes.h"
#include "platform/JsonText.h"
#include "platform/ProgramFile.h"
#include "platform/UserFolder.h"
#include "plugin/JsonValues.h"
#include "plugin/QuilloTarvel.h"
#include "plugin/UserPresetFiles.h"

namespace
{
constexpr const char* kPreferencesFile = "/preferences.json";

// Creates the per-user folder when it does not exist yet; only this last level, its parent is expected to exist.
// A failure shows later as files that cannot be read or written.
void makeFolderIfMissing(const std::string& folder)
{
  if (!folder.empty() && !FolderExists(folder))
    CreateFolder(folder);
}
} // namespace

Preferences PreferencesFromText(std::string_view text)
{
  Preferences r;
  try
  {
    const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end());
    r.dark = JsonInt32(root.at("dark"));
    r.tilt = JsonNumber(root.at("tilt"));
    r.dbRange = JsonInt32(root.at("dbRange"));
  }
  catch (const nlohmann::json::exception&)
  {
    // Whatever was read before the error stays, except the colour mode.
    r.dark = 0;
  }
  return r;
}

std::string PreferencesToText(const Preferences& prefs)
{
  return JsonText({{"dark", prefs.dark}, {"tilt", prefs.tilt}, {"dbRange", prefs.dbRange}});
}

std::string QuilloTarvel::UserFolder() const { return SettingsPath(GetProductName()); }

Preferences QuilloTarvel::LoadPreferences()
{
  const std::string folder = UserFolder();
  makeFolderIfMissing(folder);
  // A file that cannot be read is empty input, which gives the defaults.
  IByteChunk bytes;
  if (!folder.empty())
    ReadFileBytes(folder + kPreferencesFile, bytes);
  return PreferencesFromText({reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::size_t>(bytes.Size())});
}

void QuilloTarvel::SavePreferences(const Preferences& preferences)
{
  std::lock_guard lock(mFileMutex);
  const std::string folder = UserFolder();
  if (folder.empty())
    return;
  const std::string text = PreferencesToText(preferences);
  IByteChunk bytes;
  bytes.PutBytes(text.data(), static_cast<int>(text.size()));
  // Written beside the old file and renamed over it: a failed write keeps the old preferences whole.
  WriteFileBytes(folder + kPreferencesFile, bytes);
}

void QuilloTarvel::ScanUserPresets()
{
  const std::string folder = UserFolder();
  makeFolderIfMissing(folder);
  mUserPresetNames.clear();
  if (const auto entries = ListFolder(folder))
    mUserPresetNames = UserPresetNames(*entries);
}

bool QuilloTarvel::SaveUserPreset(const std::string& name)
{
  bool saved = false;
  // A name that would lead out of the folder writes nothing; the listing follows all the same.
  if (const auto path = UserPresetPath(UserFolder(), name))
  {
    std::lock_guard lock(mFileMutex);
    saved = SaveProgramAsFXP(*path);
  }
  ScanUserPresets();
  return saved;
}

bool QuilloTarvel::LoadUserPreset(const std::string& name, std::string* why)
{
  const auto fail = [why](std::string reason)
  {
    if (why)
      *why = std::move(reason);
    return false;
  };
  const auto path = UserPresetPath(UserFolder(), name);
  if (!path)
    return fail("its name leads out of the preset folder");
  IByteChunk file;
  if (!ReadFileBytes(*path, file))
    return fail("the file cannot be read");
  // The load reads the state, stores it as the current preset and recalls it: one change for the audio thread.
  bool loaded = false;
  RunBetweenBlocks([&] { loaded = LoadProgramFromChunk(file); });
  if (loaded)
    return true;
  // The loader refuses a file that is not this plug-in's, and a state the plug-in refuses: which was it.
  const auto contents = ProgramFile::Read(file, GetUniqueID());
  if (!contents)
    return fail("it is not a preset of this plug-in");
  const auto fault = CheckStateChunk(file, contents->statePos);
  return fail(fault ? fault->describe() : "its state cannot be read");
}
