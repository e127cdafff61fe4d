/*
 * Tests the framing of a state chunk's text: a 32-bit length in host byte order followed by that
 * many bytes. AppendStateChunkText writes a frame at the chunk's end, and ReadStateChunkText reads
 * one from a given position. The read returns the position after the frame, or -1 when the
 * position is negative or fewer than four bytes remain. The text it returns stops at the first
 * zero byte and is empty when the length does not fit inside the chunk.
 */
#include "plugin/StateChunkFrame.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace std::string_literals;

namespace
{
// Lets a case put any bytes before the frame and a length that need not match the text, so frames
// with wrong lengths can be built.
IByteChunk chunkOf(const std::string& prefix, int32_t length, const std::string& text)
{
  IByteChunk chunk;
  chunk.PutBytes(prefix.data(), static_cast<int>(prefix.size()));
  chunk.Put(&length);
  chunk.PutBytes(text.data(), static_cast<int>(text.size()));
  return chunk;
}
} // namespace

TEST(StateChunkFrame, ResultAndTextForEveryPositionAndLength)
{
  struct Case
  {
    const char* what;
    IByteChunk chunk;
    int pos;
    int result;
    std::string text;
  };
  const int32_t big = std::numeric_limits<int32_t>::max();
  // The result is pos + 4 + length even for a bad length. Length 9 gives 13, -2 gives 2, and
  // INT32_MAX plus 4 wraps to INT32_MIN + 3. In these cases only the text is withheld.
  const Case cases[] = {
      {"whole frame", chunkOf("", 4, "{}{}"), 0, 8, "{}{}"},
      {"frame after other bytes", chunkOf("xyz", 2, "{}"), 3, 9, "{}"},
      {"bytes after the frame stay out", chunkOf("", 2, "{}tail"), 0, 6, "{}"},
      {"zero byte inside cuts the text", chunkOf("", 6, "{}\0abc"s), 0, 10, "{}"},
      {"zero byte first", chunkOf("", 3, "\0{}"s), 0, 7, ""},
      {"length past the end", chunkOf("", 9, "{}"), 0, 13, ""},
      {"length 0", chunkOf("", 0, "{}"), 0, 4, ""},
      {"negative length", chunkOf("", -2, "{}"), 0, 2, ""},
      {"most negative length", chunkOf("", std::numeric_limits<int32_t>::lowest(), ""), 0,
       std::numeric_limits<int32_t>::lowest() + 4, ""},
      {"largest length wraps", chunkOf("", big, "{}"), 0, std::numeric_limits<int32_t>::lowest() + 3, ""},
      {"three bytes left", chunkOf("", 2, "{}"), 3, -1, ""},
      {"position at the end", chunkOf("", 2, "{}"), 6, -1, ""},
      {"position past the end", chunkOf("", 2, "{}"), 1000, -1, ""},
      {"negative position", chunkOf("", 2, "{}"), -1, -1, ""},
      {"empty chunk", IByteChunk{}, 0, -1, ""},
  };
  for (const Case& c : cases)
  {
    const StateChunkText frame = ReadStateChunkText(c.chunk, c.pos);
    EXPECT_EQ(frame.result, c.result) << c.what;
    EXPECT_EQ(frame.text, c.text) << c.what;
  }
  // Near the end of the int range the position plus the length must not be taken as inside the chunk.
  const StateChunkText far = ReadStateChunkText(chunkOf("", big - 3, "{}"), 0);
  EXPECT_EQ(far.text, "");
}

TEST(StateChunkFrame, AppendedTextReadsBackFromItsPosition)
{
  IByteChunk chunk;
  chunk.PutBytes("ab", 2);
  AppendStateChunkText(chunk, "{\"version\":\"1.0.2\"}");
  // The chunk holds 2 prefix bytes, then 4 length bytes, then the 19 bytes of text.
  ASSERT_EQ(chunk.Size(), 2 + 4 + 19);
  const uint8_t lengthBytes[4] = {19, 0, 0, 0}; // host order, little-endian here
  EXPECT_EQ(std::memcmp(chunk.GetData() + 2, lengthBytes, 4), 0);
  const StateChunkText frame = ReadStateChunkText(chunk, 2);
  // The result equals the chunk size because the appended frame ends the chunk.
  EXPECT_EQ(frame.result, chunk.Size());
  EXPECT_EQ(frame.text, "{\"version\":\"1.0.2\"}");
}
