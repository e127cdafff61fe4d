#pragma once

#include <optional>
#include <string>

// Windows only: conversions between the UTF-8 text our paths and names are kept in and the UTF-16 text of the
// system's wide-character calls. Any thread; not real-time safe. nullopt when the text is not valid in its
// encoding (a cut UTF-8 sequence, an unpaired surrogate).
std::optional<std::wstring> WideFromUtf8(const std::string& text);
std::optional<std::string> Utf8FromWide(const std::wstring& text);
