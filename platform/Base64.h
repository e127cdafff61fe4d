#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/"), "=" padding to a multiple of four characters
// and no line breaks. Any thread; allocates only the returned text.

std::string Base64Encode(const void* data, std::size_t size);

// The size argument the page calls carry for a payload of `size` bytes: the encoder's buffer, that is the
// length of the base64 text plus its terminator, 4 * ceil(size / 3) + 1 (1 for an empty payload).
constexpr std::size_t Base64EncodedSize(std::size_t size) { return 4 * ((size + 2) / 3) + 1; }

// Decodes `text` from its first character into `out`: each alphabet character adds six bits and every
// completed byte is stored. Stops at the first character outside the alphabet (the "=" padding, the end of
// the text or anything else) or when `outSize` bytes are written. Returns the number of bytes written; the
// rest of `out` is left as it was. Real-time safe (no allocation).
std::size_t Base64Decode(std::string_view text, void* out, std::size_t outSize);
