/*
 * Encodes bytes three at a time into four alphabet characters, padding the tail with "=". Decodes
 * through a 256-entry reverse table built at compile time, gathering six bits per character and
 * storing each byte as it completes.
 */
#include "platform/Base64.h"

#include <array>
#include <cstdint>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, "=" included, maps to -1, which Base64Decode takes as the end.
constexpr std::array<int8_t, 256> makeDecodeTable()
{
  std::array<int8_t, 256> table{};
  for (auto& v : table)
    v = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecode = makeDecodeTable();
} // namespace

std::string Base64Encode(const void* data, std::size_t size)
{
  std::string text;
  if (data == nullptr || size == 0)
    return text;
  // The size without its terminator: 4 bytes give 9 - 1 = 8 characters.
  text.reserve(Base64EncodedSize(size) - 1);
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3)
  {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += kAlphabet[(v >> 6) & 63];
    text += kAlphabet[v & 63];
  }
  if (const std::size_t rest = size - i; rest > 0)
  {
    // One leftover byte gives two characters and "=="; two give three characters and "=". For
    // example, 5 bytes give 4 + 3 characters plus "=".
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0u);
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    text += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::size_t Base64Decode(std::string_view text, void* out, std::size_t outSize)
{
  if (out == nullptr)
    return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  std::size_t written = 0;
  uint32_t bits = 0;
  int nBits = 0;
  for (char c : text)
  {
    if (written >= outSize)
      break;
    const int8_t v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0)
      break;
    // Older bits shift out of the unsigned word harmlessly; only the low nBits + 8 are ever read.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    nBits += 6;
    // Characters one to four bring nBits to 6, 12, 10 and 8. A byte is emitted at each of the last
    // three, leaving 4, 2 and 0, so four characters give three bytes.
    if (nBits >= 8)
    {
      nBits -= 8;
      bytes[written++] = static_cast<uint8_t>((bits >> nBits) & 0xFF);
    }
  }
  return written;
}
