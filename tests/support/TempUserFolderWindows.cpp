#include "tests/support/TempUserFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <shlobj.h>
#include <system_error>
#include <windows.h>

namespace
{
bool underWine()
{
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

[[noreturn]] void refuse(const char* why)
{
  std::fprintf(stderr, "tests: %s\n", why);
  std::abort();
}

// The shell names one local application-data folder per user, and nothing in the process moves it. So the
// tests run under Wine in a prefix of their own (scripts/test), where that folder is theirs, and every test
// program starts with the plug-in's folder in it removed; ctest runs no two programs that use it at once. On
// a real Windows machine that would remove the user's own presets: there the tests refuse to run.
std::string makeDataHome()
{
  if (!underWine())
    refuse("these tests empty the user's QuilloTarvel folder: run them under Wine with a prefix of their own");
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
    refuse("the shell names no local application-data folder");
  const std::filesystem::path home(folder);
  std::error_code ignored;
  std::filesystem::remove_all(home / "QuilloTarvel", ignored);
  return home.string();
}

// Made during static initialisation of the test program (this object file is linked into every one).
const std::string& dataHome()
{
  static const std::string home = makeDataHome();
  return home;
}
const bool kMadeBeforeMain = (dataHome(), true);
} // namespace

const std::string& TestDataHome() { return dataHome(); }
