/*
 * Windows versions of the user-folder functions. Paths cross between UTF-8 and UTF-16 through
 * WideFromUtf8 and Utf8FromWide, and a failed or empty conversion counts as failure.
 */
#include "platform/UserFolder.h"
#include "platform/WideText.h"

#include <shlobj.h>
#include <windows.h>

namespace
{
// Closes a directory search on every way out.
struct Search
{
  HANDLE handle;
  ~Search()
  {
    // FindFirstFileW may fail, so the destructor closes only a valid handle.
    if (handle != INVALID_HANDLE_VALUE)
      FindClose(handle);
  }
};
} // namespace

std::string SettingsPath(std::string_view productName)
{
  // SHGetFolderPathW writes into a buffer of MAX_PATH wide characters.
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
    return {};
  const auto base = Utf8FromWide(folder);
  if (!base || base->empty())
    return {};
  return *base + "\\" + std::string(productName);
}

bool FolderExists(const std::string& path)
{
  const auto wide = WideFromUtf8(path);
  if (!wide || wide->empty())
    return false;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolder(const std::string& path)
{
  const auto wide = WideFromUtf8(path);
  if (!wide || wide->empty())
    return false;
  if (CreateDirectoryW(wide->c_str(), nullptr))
    return true;
  // ERROR_ALREADY_EXISTS also comes for a file of that name, so the folder test decides.
  return GetLastError() == ERROR_ALREADY_EXISTS && FolderExists(path);
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path)
{
  const auto wide = WideFromUtf8(path);
  if (!wide || wide->empty())
    return std::nullopt;
  WIN32_FIND_DATAW entry{};
  // Searches "<path>\*". FindFirstFileW already fills entry with the first match, which the
  // do-while handles before asking for the next one.
  const Search search{FindFirstFileW((*wide + L"\\*").c_str(), &entry)};
  if (search.handle == INVALID_HANDLE_VALUE)
    return std::nullopt;
  std::vector<std::string> names;
  do
  {
    const std::wstring_view name = entry.cFileName;
    // Inside a do-while, continue still goes to the FindNextFileW condition, so skipping "." and
    // ".." does not end the listing.
    if (name == L"." || name == L"..")
      continue;
    // A name that is no valid UTF-16 (an unpaired surrogate) has no UTF-8 form: its short alternate name
    // stands for it, else "?".
    if (auto utf8 = Utf8FromWide(entry.cFileName))
      names.push_back(std::move(*utf8));
    else if (auto alternate = Utf8FromWide(entry.cAlternateFileName); alternate && !alternate->empty())
      names.push_back(std::move(*alternate));
    else
      names.emplace_back("?");
  } while (FindNextFileW(search.handle, &entry));
  return names;
}
