#pragma once

#include <cstddef>
#include <string>

// The texts of the calls the plug-in makes into the editor page, exactly as the page's bridge script
// expects them. Payloads travel as base64 with their size argument (Base64EncodedSize). Formatting never
// depends on the user's locale. Any thread; each call allocates its text.
namespace PageCall
{
// The longest call text the editor evaluates, in bytes; longer calls are cut to exactly this length.
constexpr int kMaxScriptLength = 1048576;

// SPVFD(%i, %f): a parameter's normalised value.
std::string SPVFD(int paramIdx, double normalizedValue);
// SAMFD(%i, %lu, "%s"): a tagged message with its payload.
std::string SAMFD(int msgTag, const void* data, std::size_t dataSize);
// SCVFD(%i, %f): a control's value.
std::string SCVFD(int ctrlTag, double value);
// SCMFD(%i, %i, %i, "%s"): a message to one control with its payload.
std::string SCMFD(int ctrlTag, int msgTag, const void* data, std::size_t dataSize);
// SMMFD(%i, %i, %i): a MIDI message.
std::string SMMFD(int statusByte, int dataByte1, int dataByte2);

// Cuts `script` to `maxLength` bytes when it is longer (a cut call no longer parses, so the page drops it
// rather than acting on half a message).
void LimitScriptLength(std::string& script, int maxLength = kMaxScriptLength);
} // namespace PageCall
