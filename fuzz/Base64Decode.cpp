// Base64 decoding of page payloads: arbitrary text into buffers of every size; encoding round-trips.
#include "platform/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > (1u << 16))
    return 0;
  // The first byte sizes the buffer, as a dispatcher sizes it from the text (3n / 4) or smaller.
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t bufferSize = data[0] == 0xFF ? text.size() * 3 / 4 : data[0];
  // Guard bytes on both sides catch a write outside the buffer even without a sanitizer.
  std::vector<uint8_t> buffer(bufferSize + 16, 0xA5);
  const std::size_t written = Base64Decode(text, buffer.data() + 8, bufferSize);
  if (written > bufferSize)
    std::abort();
  for (std::size_t i = 0; i < 8; ++i)
    if (buffer[i] != 0xA5 || buffer[8 + bufferSize + i] != 0xA5)
      std::abort();
  for (std::size_t i = written; i < bufferSize; ++i)
    if (buffer[8 + i] != 0xA5)
      std::abort();

  const std::string encoded = Base64Encode(text.data(), text.size());
  if (encoded.size() + 1 != Base64EncodedSize(text.size()))
    std::abort();
  std::string decoded(text.size(), '\0');
  if (Base64Decode(encoded, decoded.data(), decoded.size()) != text.size() || decoded != text)
    std::abort();
  return 0;
}
