/*
 * Loads the module with dlopen and finds its exports with dlsym; each hook is looked up by name
 * when called, so a failed load or missing hook returns false without calling anything.
 */
#include "tests/vst3/ModuleLibrary.h"

#include <dlfcn.h>

// RTLD_NOW resolves every symbol at load, so an unresolved reference fails here with dlerror's
// text.
ModuleLibrary::ModuleLibrary(const std::string& path) : mHandle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
  if (mHandle == nullptr)
    mError = dlerror();
}

ModuleLibrary::~ModuleLibrary()
{
  if (mHandle != nullptr)
    dlclose(mHandle);
}

void* ModuleLibrary::symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }

bool ModuleLibrary::hasHooks() const { return symbol("ModuleEntry") && symbol("ModuleExit"); }

bool ModuleLibrary::enter()
{
  const auto entry = reinterpret_cast<bool (*)(void*)>(symbol("ModuleEntry"));
  // ModuleEntry is handed the dlopen handle.
  return entry && entry(mHandle);
}

bool ModuleLibrary::exit()
{
  const auto exit = reinterpret_cast<bool (*)()>(symbol("ModuleExit"));
  return exit && exit();
}
