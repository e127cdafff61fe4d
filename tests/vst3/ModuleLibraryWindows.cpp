#include "tests/vst3/ModuleLibrary.h"

#include <filesystem>
#include <windows.h>

ModuleLibrary::ModuleLibrary(const std::string& path)
{
  // A path of the build machine ("/work/...") becomes "\work\..." on the current drive, which under Wine is the
  // drive that holds the whole Unix file system when the program starts there.
  mHandle = LoadLibraryW(std::filesystem::path(path).make_preferred().wstring().c_str());
  if (mHandle == nullptr)
    mError = "LoadLibraryW failed with error " + std::to_string(GetLastError()) + " for " + path;
}

ModuleLibrary::~ModuleLibrary()
{
  if (mHandle != nullptr)
    FreeLibrary(static_cast<HMODULE>(mHandle));
}

void* ModuleLibrary::symbol(const char* name) const
{
  return mHandle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(mHandle), name)) : nullptr;
}

bool ModuleLibrary::hasHooks() const { return symbol("InitDll") && symbol("ExitDll"); }

bool ModuleLibrary::enter()
{
  const auto entry = reinterpret_cast<bool (*)()>(symbol("InitDll"));
  return entry && entry();
}

bool ModuleLibrary::exit()
{
  const auto exit = reinterpret_cast<bool (*)()>(symbol("ExitDll"));
  return exit && exit();
}
