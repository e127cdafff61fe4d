#pragma once

#include <string>

// The built VST3 module as a host loads it: the shared library, what it exports, and the system's two module
// hooks that a host calls after loading and before unloading (ModuleEntry and ModuleExit on Linux, InitDll and
// ExitDll on Windows). One file per system: ModuleLibraryPosix.cpp, ModuleLibraryWindows.cpp. Test thread.
class ModuleLibrary
{
public:
  // Loads the library at `path`; loaded() tells whether that worked, error() why not.
  explicit ModuleLibrary(const std::string& path);
  // Unloads it (the system unloads it once every load of it in the process has been undone).
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  bool loaded() const { return mHandle != nullptr; }
  const std::string& error() const { return mError; }
  // The exported symbol `name`, or null.
  void* symbol(const char* name) const;
  // Whether both module hooks are exported.
  bool hasHooks() const;
  // Calls the entry hook, or the exit hook; false when it is missing or returns false.
  bool enter();
  bool exit();

private:
  void* mHandle = nullptr;
  std::string mError;
};
