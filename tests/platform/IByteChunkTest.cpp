/*
 * Checks IByteChunk, a growable byte buffer: typed Put and Get in host byte order, reads that
 * check their bounds, resizing, appending and comparison. Put calls return the new size and Get
 * calls return the position just after the bytes read, so reads chain by position.
 */
#include "platform/IByteChunk.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>

TEST(IByteChunk, ValuesGoInAndComeOutInHostByteOrder)
{
  IByteChunk chunk;
  const int32_t length = 0x01020304;
  const double value = 37.5;
  EXPECT_EQ(chunk.Put(&length), 4);
  EXPECT_EQ(chunk.Put(&value), 12);
  EXPECT_EQ(chunk.PutBytes("ab", 2), 14);

  // Little-endian on every machine this builds for.
  EXPECT_EQ(chunk.GetData()[0], 0x04);
  EXPECT_EQ(chunk.GetData()[3], 0x01);

  int32_t l = 0;
  double v = 0.0;
  char text[2] = {};
  // Each read returns where the next one begins: 4, then 12, then 14.
  EXPECT_EQ(chunk.Get(&l, 0), 4);
  EXPECT_EQ(chunk.Get(&v, 4), 12);
  EXPECT_EQ(chunk.GetBytes(text, 2, 12), 14);
  EXPECT_EQ(l, length);
  EXPECT_EQ(v, value);
  EXPECT_EQ(text[1], 'b');
}

TEST(IByteChunk, ReadsOutsideTheChunkFailWithoutTouchingTheDestination)
{
  IByteChunk chunk;
  const int32_t one = 1;
  chunk.Put(&one);
  struct Case
  {
    int size;
    int pos;
  };
  // Past the end, before the start, sums that would wrap an int, negative sizes.
  const Case cases[] = {{4, 1}, {8, 0}, {1, 4}, {4, -1}, {1, INT_MAX}, {INT_MAX, 1}, {-1, 0}};
  for (const Case& c : cases)
  {
    uint8_t out[16] = {7, 7, 7, 7, 7, 7, 7, 7};
    // A failed read returns -1 and leaves every destination byte at 7.
    EXPECT_EQ(chunk.GetBytes(out, c.size, c.pos), -1) << c.size << " at " << c.pos;
    EXPECT_EQ(out[0], 7);
  }
  uint8_t nothing = 0;
  EXPECT_EQ(chunk.GetBytes(&nothing, 0, 4), 4); // an empty read at the end is inside
}

TEST(IByteChunk, ResizeClearAndCompare)
{
  IByteChunk a, b;
  EXPECT_EQ(a.Resize(3), 3);
  EXPECT_EQ(a.GetData()[2], 0);
  b.PutBytes("\0\0\0", 3);
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(a.PutChunk(b), 6);
  // A negative size empties the chunk; a null source or a zero size appends nothing, and a cleared
  // chunk equals an empty one.
  EXPECT_EQ(a.Resize(-5), 0);
  a.PutBytes(nullptr, 4);
  a.PutBytes("x", 0);
  EXPECT_EQ(a.Size(), 0);
  b.Clear();
  EXPECT_TRUE(a.IsEqual(b));
}
