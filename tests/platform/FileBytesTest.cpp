#include "platform/FileBytes.h"

#include "tests/support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

TEST(FileBytes, EveryByteValueGoesThroughUnchanged)
{
  // Line ends, a Ctrl-Z and zeros are where a file opened as text would change or end what it reads.
  IByteChunk written;
  for (int round = 0; round < 3; ++round)
    for (int value = 0; value < 256; ++value)
    {
      const auto byte = static_cast<uint8_t>(value);
      written.PutBytes(&byte, 1);
    }
  const uint8_t crlf[] = {'\r', '\n', '\n', '\r', 0x1A, 0};
  written.PutBytes(crlf, sizeof crlf);

  TempFolder folder("filebytes");
  const std::string path = folder.Path() + "/bytes.bin";
  ASSERT_TRUE(WriteFileBytes(path, written));
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(written.Size()));
  IByteChunk read;
  ASSERT_TRUE(ReadFileBytes(path, read));
  ASSERT_EQ(read.Size(), written.Size());
  EXPECT_TRUE(std::equal(read.GetData(), read.GetData() + read.Size(), written.GetData()));

  // An existing file is replaced whole.
  IByteChunk shorter;
  shorter.PutBytes(crlf, sizeof crlf);
  ASSERT_TRUE(WriteFileBytes(path, shorter));
  ASSERT_TRUE(ReadFileBytes(path, read));
  EXPECT_EQ(read.Size(), shorter.Size());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left
}
