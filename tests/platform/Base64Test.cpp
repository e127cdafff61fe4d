#include "platform/Base64.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(Base64, EncodesWithPaddingAndGivesTheSizeArgument)
{
  struct Case
  {
    std::string bytes;
    const char* text;
    std::size_t sizeArgument;
  };
  const Case cases[] = {
      {"", "", 1},
      {"a", "YQ==", 5},
      {"ab", "YWI=", 5},
      {"abc", "YWJj", 5},
      {"foob", "Zm9vYg==", 9},
      {"fooba", "Zm9vYmE=", 9},
      {"foobar", "Zm9vYmFy", 9},
      {std::string("\xff\xfe\x00", 3), "//4A", 5}, // the last two letters of the alphabet
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    const std::string text = Base64Encode(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Base64EncodedSize(c.bytes.size()), c.sizeArgument);
    EXPECT_EQ(text.size() + 1, c.sizeArgument);
  }
  EXPECT_EQ(Base64Encode(nullptr, 3), "");
}

TEST(Base64, DecodeStopsAtTheFirstCharacterOutsideTheAlphabet)
{
  struct Case
  {
    const char* text;
    std::size_t bufferSize;
    std::vector<uint8_t> expected; // the whole buffer afterwards (filled with 0xEE first)
    std::size_t written;
  };
  const Case cases[] = {
      {"MQ==", 3, {'1', 0xEE, 0xEE}, 1}, // the payload "1" as the page sends it: padding stops it
      {"YWJj", 3, {'a', 'b', 'c'}, 3},
      {"YWJjZA==", 3, {'a', 'b', 'c'}, 3},      // bounded by the buffer
      {"YW Jj", 4, {'a', 0xEE, 0xEE, 0xEE}, 1}, // a blank ends it; the six bits of "W" make no byte
      {"", 2, {0xEE, 0xEE}, 0},
      {"Y", 2, {0xEE, 0xEE}, 0}, // six bits are not a byte
      {"//4A", 3, {0xFF, 0xFE, 0x00}, 3},
      {"YWJj\n", 4, {'a', 'b', 'c', 0xEE}, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> buffer(c.bufferSize, 0xEE);
    EXPECT_EQ(Base64Decode(c.text, buffer.data(), buffer.size()), c.written);
    EXPECT_EQ(buffer, c.expected);
  }
  EXPECT_EQ(Base64Decode("YWJj", nullptr, 3), 0u);
}

TEST(Base64, RoundTripsEveryByteValue)
{
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  for (std::size_t n : {0u, 1u, 2u, 3u, 100u, 256u})
  {
    const std::string text = Base64Encode(bytes.data(), n);
    std::string back(n, '\0');
    EXPECT_EQ(Base64Decode(text, back.data(), back.size()), n);
    EXPECT_EQ(back, bytes.substr(0, n));
  }
}
