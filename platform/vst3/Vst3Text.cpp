/*
 * Converts text between UTF-8 and the VST3 UTF-16 TChar strings. CopyToString128 decodes the UTF-8
 * code point by code point and writes UTF-16 units into a fixed 128-unit buffer. ToUtf8 reads up
 * to a unit limit or a zero, joins surrogate pairs and encodes the result as UTF-8. Malformed
 * input in either direction becomes U+FFFD instead of failing.
 */
#include "platform/vst3/Vst3Text.h"

namespace
{
// Stands in for any byte sequence or UTF-16 unit that does not form a valid code point.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from `text` at `pos` and moves past it.
char32_t decodeUtf8(std::string_view text, std::size_t& pos)
{
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80)
    return lead;
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // A continuation byte (0x80 to 0xBF) or a byte of 0xF8 or above cannot start a sequence; only
  // that one byte is consumed for the replacement.
  if ((lead & 0xE0) == 0xC0)
  {
    extra = 1;
    cp = lead & 0x1F;
    minimum = 0x80;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  }
  else
    return kReplacement;
  for (int i = 0; i < extra; ++i)
  {
    // A truncated sequence stops at the bad byte without consuming it, so that byte is decoded
    // again as the start of the next code point.
    if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
      return kReplacement;
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and encoded surrogates; for example, bytes C0 80
  // give a code point of 0, which is below the minimum of 0x80, so U+FFFD is returned.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return kReplacement;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80)
    out += static_cast<char>(cp);
  else if (cp < 0x800)
  {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else
  {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
} // namespace

void CopyToString128(std::string_view text, Steinberg::Vst::String128 out)
{
  // The caller's buffer must hold 128 units; output stops at 127 so the terminator always fits.
  constexpr std::size_t kLast = 127; // room for the terminating zero
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size())
  {
    const char32_t cp = decodeUtf8(text, pos);
    // Code points above the BMP become a surrogate pair; for example, U+1F600 gives v = 0xF600,
    // and the units are 0xD83D and 0xDE00.
    if (cp >= 0x10000)
    {
      // A pair that would not fit is dropped whole, so truncation never leaves half a pair.
      if (n + 2 > kLast)
        break;
      const char32_t v = cp - 0x10000;
      out[n++] = static_cast<Steinberg::Vst::TChar>(0xD800 + (v >> 10));
      out[n++] = static_cast<Steinberg::Vst::TChar>(0xDC00 + (v & 0x3FF));
    }
    else
    {
      if (n + 1 > kLast)
        break;
      out[n++] = static_cast<Steinberg::Vst::TChar>(cp);
    }
  }
  out[n] = 0;
}

std::string ToUtf8(const Steinberg::Vst::TChar* text, std::size_t maxUnits)
{
  std::string out;
  if (text == nullptr)
    return out;
  // maxUnits bounds the read, so a buffer without a terminating zero is still read safely.
  for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i)
  {
    const char32_t unit = static_cast<char16_t>(text[i]);
    // The i + 1 check stops a high surrogate in the last allowed unit from reading past the limit.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < maxUnits)
    {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF)
      {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone high or low surrogate has no code point of its own, so it becomes U+FFFD.
    appendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}
