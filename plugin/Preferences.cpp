#include "platform/UserFolder.h"
#include "plugin/QuilloTarvel.h"

// Placeholder until the preferences file and the user-preset folder arrive: the defaults, nothing on disk.

std::string QuilloTarvel::UserFolder() const { return SettingsPath(GetProductName()); }

Preferences QuilloTarvel::LoadPreferences() { return Preferences{}; }

void QuilloTarvel::SavePreferences(const Preferences& /*preferences*/) { std::lock_guard<std::mutex> lock(mFileMutex); }

void QuilloTarvel::ScanUserPresets() { mUserPresetNames.clear(); }

bool QuilloTarvel::SaveUserPreset(const std::string& /*name*/) { return false; }

bool QuilloTarvel::LoadUserPreset(const std::string& /*name*/) { return false; }
