/*
 * Checks the editor page that is stored as base64. It must decode strictly to exactly the built
 * document file, and that document must be standalone UTF-8 HTML that refers to no outside file or
 * address. Two local checkers, a base64 decoder and a UTF-8 test, do the checking, and their own
 * tests show that they refuse malformed input.
 */
#include "editor/EditorPage.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace
{

// A plain decoder of standard base64 with "=" padding that rejects anything
// else, so that a malformed stored text fails here rather than in the web view.
bool decodeBase64(std::string_view text, std::string& out)
{
  // Maps each byte to its 6-bit value. Every byte outside the alphabet, '=' included, stays -1, so
  // a '=' before the trailing padding is refused.
  std::array<int, 256> value{};
  value.fill(-1);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);

  // Padded base64 always comes in whole groups of four characters.
  if (text.size() % 4 != 0)
    return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=')
    ++padding;

  // Empty text gives padding 0 and no loop runs, so the result is empty and accepted.
  out.clear();
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i)
  {
    const int v = value[static_cast<unsigned char>(text[i])];
    if (v < 0)
      return false;
    // Each character adds 6 bits. Once 8 or more are held, the top 8 leave as a byte and count
    // keeps only the rest; only the low count bits of bits are read later.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8)
    {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // The padding must stand for exactly the bits left over, and those must be zero.
  const bool paddingFits = (padding == 0 && count == 0) || (padding == 1 && count == 2) || (padding == 2 && count == 4);
  // For "MQ==", two characters give 12 bits: one byte goes out, and 4 bits are left with padding
  // 2. Those bits are zero in 'Q' (16) but not in 'R' (17), so "MR==" is refused.
  return paddingFits && (bits & ((1u << count) - 1)) == 0;
}

// True when every byte sequence is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view text)
{
  std::size_t i = 0;
  while (i < text.size())
  {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80)
    {
      ++i;
      continue;
    }
    // The lead byte sets the sequence length and the smallest code point that length may carry. A
    // value below that minimum is an overlong form.
    if ((c & 0xE0) == 0xC0)
    {
      length = 2;
      min = 0x80;
      code = c & 0x1F;
    }
    else if ((c & 0xF0) == 0xE0)
    {
      length = 3;
      min = 0x800;
      code = c & 0x0F;
    }
    else if ((c & 0xF8) == 0xF0)
    {
      length = 4;
      min = 0x10000;
      code = c & 0x07;
    }
    else
    {
      // Continuation bytes and bytes from F8 up cannot start a sequence.
      return false;
    }
    // A sequence cut short by the end of the text is refused.
    if (i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k)
    {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (next & 0x3F);
    }
    // After assembly, the check refuses overlong forms, values above U+10FFFF and UTF-16 surrogate
    // halves.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::string readFile(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives empty text, which the caller's ASSERT catches.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EditorPage, StoredTextDecodesToTheBuiltDocument)
{
  const std::string_view stored = EditorPageBase64();
  ASSERT_FALSE(stored.empty());
  // The stored text must be one unbroken line, with no line breaks or spaces.
  EXPECT_EQ(stored.find_first_of("\r\n "), std::string_view::npos);

  std::string decoded;
  ASSERT_TRUE(decodeBase64(stored, decoded)) << "stored text is not standard padded base64";
  EXPECT_EQ(decoded.size(), EditorPageDocumentSize());
  // Padded base64 takes 4 characters per 3 bytes, rounded up: a 10-byte document gives 4 * 4 = 16.
  EXPECT_EQ(stored.size(), 4 * ((decoded.size() + 2) / 3));

  const std::string built = readFile(TARVEL_EDITOR_PAGE_DOCUMENT);
  ASSERT_FALSE(built.empty()) << "cannot read " << TARVEL_EDITOR_PAGE_DOCUMENT;
  // The comparison is byte for byte, against the file that the macro names.
  EXPECT_TRUE(decoded == built) << "stored page differs from the built document";
}

TEST(EditorPage, DocumentIsSelfContainedUtf8Html)
{
  std::string decoded;
  ASSERT_TRUE(decodeBase64(EditorPageBase64(), decoded));

  EXPECT_EQ(decoded.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"", 0), 0u);
  // The page may hold no zero byte.
  EXPECT_EQ(decoded.find('\0'), std::string::npos);
  EXPECT_TRUE(isUtf8(decoded));
  // Nothing is loaded from outside: no script, style sheet or image refers to a file or address.
  for (const char* reference : {"<script src=", "<link rel=\"stylesheet\"", "src=\"http", "src=\"images/", "url(../"})
  {
    EXPECT_EQ(decoded.find(reference), std::string::npos) << reference;
  }
  // These markers must be present: page functions, a class and the about box's id.
  for (const char* part : {"function SAMFD(", "class iControl", "function OnArbitraryMessage(", "id=\"aboutModal\""})
  {
    EXPECT_NE(decoded.find(part), std::string::npos) << part;
  }
}

TEST(EditorPage, DecoderRejectsMalformedText)
{
  std::string out;
  EXPECT_TRUE(decodeBase64("YWJj", out));
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(decodeBase64("MQ==", out));
  EXPECT_EQ(out, "1");
  // Three characters are not a multiple of four.
  EXPECT_FALSE(decodeBase64("YWJ", out));
  // '*' is outside the alphabet.
  EXPECT_FALSE(decodeBase64("YW*j", out));
  EXPECT_FALSE(decodeBase64("MR==", out));
}

TEST(EditorPage, Utf8CheckRejectsMalformedSequences)
{
  // The literal is split after \xBC because a hex escape takes every hex digit that follows it,
  // and 'c' would join it.
  EXPECT_TRUE(isUtf8("K\xC3\xBC"
                     "che \xE2\x80\x93 \xF0\x9F\x8E\xB5"));
  EXPECT_FALSE(isUtf8("\xC3"));         // cut short
  EXPECT_FALSE(isUtf8("\xC0\xAF"));     // overlong
  EXPECT_FALSE(isUtf8("\xED\xA0\x80")); // surrogate
  // FF can never start a sequence.
  EXPECT_FALSE(isUtf8("\xFF"));
}

} // namespace
