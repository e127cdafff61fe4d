#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <string>
#include <string_view>

// Text between our UTF-8 strings and the VST3 interfaces' UTF-16 ones. Any thread; allocation only where a
// std::string is returned.

// Writes `text` into a String128, cut to 127 UTF-16 units (never inside a surrogate pair) and terminated.
// Malformed UTF-8 becomes U+FFFD.
void CopyToString128(std::string_view text, Steinberg::Vst::String128 out);

// A zero-terminated UTF-16 text as UTF-8, reading at most `maxUnits` units; empty for null. Unpaired
// surrogates become U+FFFD.
std::string ToUtf8(const Steinberg::Vst::TChar* text, std::size_t maxUnits = 128);
