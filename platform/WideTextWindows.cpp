/*
 * Converts text between UTF-8 and UTF-16 with the Win32 conversion calls. Each conversion takes
 * two passes: the first measures the result and the second fills a string of exactly that size.
 */
#include "platform/WideText.h"

#include <climits>
#include <windows.h>

std::optional<std::wstring> WideFromUtf8(const std::string& text)
{
  if (text.empty())
    return std::wstring();
  // The Win32 calls take an int length, so longer text cannot be passed to them.
  if (text.size() > INT_MAX)
    return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  // Because of the error flag, malformed input makes the measuring pass return 0, which becomes
  // nullopt here.
  if (wideLength <= 0)
    return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideLength);
  return wide;
}

std::optional<std::string> Utf8FromWide(const std::wstring& text)
{
  if (text.empty())
    return std::string();
  if (text.size() > INT_MAX)
    return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int utf8Length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0)
    return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), utf8Length, nullptr, nullptr);
  return utf8;
}
