#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// User presets are program files named after the preset in the per-user folder: folder + "/" + name + ".fxp".
// The name comes from the editor page, that is from outside, so it is checked before it becomes part of a path.
// Any thread; pure functions.

// Whether `name` can stand as a preset's file name inside the folder: it holds no path separator ("/" or "\"),
// no "..", no zero byte and no control character (below 0x20, or 0x7F). The empty name is allowed: its file is
// ".fxp", which the listing shows as an empty name.
bool IsSafePresetName(std::string_view name);

// folder + "/" + name + ".fxp"; nullopt when the folder is unknown (empty) or the name is refused.
std::optional<std::string> UserPresetPath(const std::string& folder, std::string_view name);

// The preset names among a folder's entries, in the order given: every entry whose last four characters are
// exactly ".fxp" (case-sensitive), without them.
std::vector<std::string> UserPresetNames(const std::vector<std::string>& entries);
