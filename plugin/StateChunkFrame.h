#pragma once

#include "platform/IByteChunk.h"

#include <cstdint>
#include <string>
#include <string_view>

// The frame of the plug-in's state inside a byte chunk: an int32 length L in the host's byte order, then L bytes
// of text (no terminating zero). Any thread; pure functions on byte chunks.

struct StateChunkText
{
  // pos + 4 + L when the four length bytes lie inside the chunk, else -1. A sum beyond the int32 range wraps, as
  // the state hooks pass positions as int.
  int result = -1;
  // The text when the whole frame lies inside the chunk and L is at least 1: the L bytes after the length, cut at
  // the first zero byte. Empty otherwise.
  std::string text;
};

StateChunkText ReadStateChunkText(const IByteChunk& chunk, int pos);

// Appends L, then the text. A text longer than the chunk can grow by appends nothing (the chunk can hold at most
// what an int counts).
void AppendStateChunkText(IByteChunk& chunk, std::string_view text);
