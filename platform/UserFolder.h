#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The per-user folder where a plug-in keeps its own files (preferences, user presets), and the few folder
// operations it needs. Any thread; nothing here is real-time safe.

// Paths are UTF-8 text; each system has its own file (UserFolderPosix.cpp, UserFolderWindows.cpp).

// Linux: "$XDG_DATA_HOME/<productName>", or "~/.local/share/<productName>" when XDG_DATA_HOME is unset, empty
// or not an absolute path (such a value is to be ignored). The home folder comes from $HOME, else from the
// user database. Empty when no home folder can be found.
// Windows: the user's local application-data folder as the shell names it (CSIDL_LOCAL_APPDATA), then "\"
// and <productName>. Empty when the shell does not name one.
// Nothing is created here.
std::string SettingsPath(std::string_view productName);

// Whether `path` names an existing folder.
bool FolderExists(const std::string& path);
// Creates the last level of `path` only (on Linux with permission bits 0777 as filtered by the umask). True
// when the folder exists afterwards.
bool CreateFolder(const std::string& path);
// The names of the folder's entries in the order the system delivers them, without "." and "..": no
// sorting and no test of an entry's kind. nullopt when the folder cannot be read. On Windows a name that has
// no UTF-8 form (an unpaired surrogate) is listed under its short alternate name, or as "?".
std::optional<std::vector<std::string>> ListFolder(const std::string& path);
