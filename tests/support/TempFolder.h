#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

// A fresh folder under the system's temporary folder, named "<prefix>-" and a random number, removed with
// everything in it when the object goes.
class TempFolder
{
public:
  explicit TempFolder(const std::string& prefix)
  {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
      const auto path = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(seed()));
      if (std::filesystem::create_directory(path)) // false when it was there already: take another name
      {
        mPath = path.string();
        return;
      }
    }
    throw std::runtime_error("cannot make a temporary folder for " + prefix);
  }
  ~TempFolder() { std::filesystem::remove_all(mPath); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return mPath; }

private:
  std::string mPath;
};
