/*
 * Builds and lists user preset file paths: a name must pass IsSafePresetName before UserPresetPath
 * joins it to the folder, and UserPresetNames turns a folder's entries back into names by removing
 * the extension.
 */
#include "plugin/UserPresetFiles.h"

#include <algorithm>

namespace
{
constexpr std::string_view kExtension = ".fxp";

bool isRefusedByte(char c)
{
  // The cast lets bytes 0x80 and above compare as large values, so UTF-8 bytes in a name pass
  // while control bytes are refused.
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
}
} // namespace

bool IsSafePresetName(std::string_view name)
{
  return std::none_of(name.begin(), name.end(), isRefusedByte) && name.find("..") == std::string_view::npos;
}

std::optional<std::string> UserPresetPath(const std::string& folder, std::string_view name)
{
  if (folder.empty() || !IsSafePresetName(name))
    return std::nullopt;
  std::string path = folder;
  path += '/';
  path += name;
  path += kExtension;
  return path;
}

std::vector<std::string> UserPresetNames(const std::vector<std::string>& entries)
{
  std::vector<std::string> names;
  for (const std::string& entry : entries)
    if (entry.size() >= kExtension.size() && entry.ends_with(kExtension))
      names.push_back(entry.substr(0, entry.size() - kExtension.size()));
  return names;
}
