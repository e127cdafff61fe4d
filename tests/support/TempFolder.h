#pragma once

#include <filesystem>
#include <stdlib.h>
#include <string>

// A fresh folder under the system's temporary folder, named "<prefix>-XXXXXX", removed with everything in it
// when the object goes.
class TempFolder
{
public:
  explicit TempFolder(const std::string& prefix)
  {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    mPath = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(mPath); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};
