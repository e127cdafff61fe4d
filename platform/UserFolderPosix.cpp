/*
 * Finds the per-user data folder from XDG_DATA_HOME or the home folder, and wraps the POSIX calls
 * that test, create and list folders.
 */
#include "platform/UserFolder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string homeFolder()
{
  // HOME is used only when it is an absolute path; otherwise the user-database entry for the real
  // user id is read.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 when it sets no limit; 16384 bytes are used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384u, '\0');
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/')
    return result->pw_dir;
  return {};
}
} // namespace

std::string SettingsPath(std::string_view productName)
{
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    base = data;
  else if (std::string home = homeFolder(); !home.empty())
    base = home + "/.local/share";
  else
    return {};
  // Trailing slashes are trimmed but a lone "/" is kept: "/data//" gives "/data/<productName>".
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  return base + "/" + std::string(productName);
}

bool FolderExists(const std::string& path)
{
  struct stat status
  {
  };
  return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CreateFolder(const std::string& path)
{
  if (path.empty())
    return false;
  if (mkdir(path.c_str(), 0777) == 0)
    return true;
  // EEXIST also comes for a file at that path, so the folder test decides.
  return errno == EEXIST && FolderExists(path);
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path)
{
  // closedir runs on every return through the unique_ptr's deleter.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), &closedir);
  if (!folder)
    return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder.get()))
  {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  return names;
}
