/*
 * Tests ProgramFile's writer and reader and the plug-in calls built on them. The file starts with
 * a CcnK header, then either an opaque chunk form (FPCh) or a parameter-list form (FxCk). Next
 * come the unique code, the version, the parameter count and a 28-byte name. The chunk form then
 * holds a chunk size and the plug-in state. The tests check the exact bytes written and which
 * damaged files the reader accepts. They also check that loading reads the state and then recalls
 * it as the current preset, that a refused file changes nothing, and that files on disk work.
 */
#include "platform/ProgramFile.h"

#include "platform/FileBytes.h"
#include "tests/platform/TestPlugin.h"
#include "tests/support/TempFolder.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> bytesOf(const IByteChunk& chunk)
{
  return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

// Builds a chunk from raw bytes so that hand-made or damaged files can be passed to
// ProgramFile::Read.
IByteChunk chunkOf(const std::vector<uint8_t>& bytes)
{
  IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk;
}

// Appends v most significant byte first, so 10002 becomes 00 00 27 12.
void putBE(std::vector<uint8_t>& bytes, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(v >> shift));
}

// A parameter-list program ("FxCk") with the given normalised values.
std::vector<uint8_t> paramListFile(int32_t id, std::vector<float> values)
{
  // The size field counts everything after its own eight bytes: 48 bytes of fixed fields plus 4
  // per value, so two values give 56.
  std::vector<uint8_t> bytes = {'C', 'c', 'n', 'K'};
  putBE(bytes, 48 + 4 * static_cast<uint32_t>(values.size()));
  bytes.insert(bytes.end(), {'F', 'x', 'C', 'k'});
  putBE(bytes, 1);
  putBE(bytes, static_cast<uint32_t>(id));
  putBE(bytes, 10002);
  putBE(bytes, static_cast<uint32_t>(values.size()));
  // The array initialiser pads the name with zeros to its 28 bytes.
  const char name[28] = "Old Mix";
  bytes.insert(bytes.end(), name, name + 28);
  // Each float is stored by its bit pattern, big-endian.
  for (float v : values)
    putBE(bytes, std::bit_cast<uint32_t>(v));
  return bytes;
}

} // namespace

TEST(ProgramFile, OpaqueChunkFormByteForByte)
{
  TestPlugin plugin;
  // The state is a four-byte little-endian length of 5 followed by the five bytes, nine bytes in
  // all.
  plugin.customState = std::string("\x05\x00\x00\x00hello", 9); // a length-prefixed state of five bytes
  IByteChunk file;
  plugin.WriteProgramFile(file);

  std::vector<uint8_t> expected = {
      'C', 'c', 'n', 'K', 0,   0, 0,    77,   // chunk field (8 + 9) + 60
      'F', 'P', 'C', 'h', 0,   0, 0,    1,    // opaque chunk, format version 1
      'd', 'i', 'R', 'o', 0,   0, 0x27, 0x12, // unique code, version 10002
      0,   0,   0,   6,                       // parameters
      'E', 'm', 'p', 't', 'y',                // program name, zero-padded to 28 bytes
  };
  // Seven four-byte header fields take bytes 0 to 27, so the name fills bytes 28 to 55 and the
  // chunk size starts at 56.
  expected.resize(56, 0);
  // The chunk field is 4 marker bytes, 4 version bytes and the 9 state bytes, which gives 17. The
  // state therefore starts at 56 + 4 + 8 = 68.
  const std::vector<uint8_t> tail = {0,   0,   0,   17,  // chunk field size
                                     't', 'f', 'f', 'p', // chunk marker 0x70666674, little-endian
                                     0,   0,   1,   0,   // chunk version 0x00010000, little-endian
                                     5,   0,   0,   0,   'h', 'e', 'l', 'l', 'o'};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(bytesOf(file), expected);
}

TEST(ProgramFile, LongProgramNamesKeepATerminatingZero)
{
  IByteChunk file, state;
  ProgramFile::Write(file, 1, 1, 0, std::string(40, 'n'), state);
  // A 40-character name keeps only 27 characters, and byte 28 + 27, the last of the name field, is
  // zero.
  EXPECT_EQ(file.GetData()[28 + 26], 'n');
  EXPECT_EQ(file.GetData()[28 + 27], 0);
  const auto contents = ProgramFile::Read(file, 1);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->programName, std::string(27, 'n'));
}

TEST(ProgramFile, ReaderAcceptanceRules)
{
  TestPlugin plugin;
  IByteChunk good;
  plugin.WriteProgramFile(good);
  const std::vector<uint8_t> base = bytesOf(good);
  const int32_t id = plugin.GetUniqueID();

  // Overwrites bytes starting at pos in a copy of the good file.
  auto with = [&](std::size_t pos, std::vector<uint8_t> bytes)
  {
    std::vector<uint8_t> changed = base;
    std::copy(bytes.begin(), bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(pos));
    return changed;
  };
  auto cut = [&](std::size_t size)
  { return std::vector<uint8_t>(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(size)); };
  // Overwriting the marker at 60, right after the four-byte chunk size, makes the reader take the
  // whole chunk as state starting at 60.
  std::vector<uint8_t> noMarker = with(60, {'x', 'x', 'x', 'x'});

  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    int statePos;
  };
  // The bytes changed sit at 0 (CcnK), 8 (form), 12 (format version), 16 (unique code) and 56
  // (chunk size). Accepted files report where the plug-in state starts.
  const Case cases[] = {
      {"our own file", base, true, 68},
      {"no chunk marker: the state starts at 60", noMarker, true, 60},
      {"trailing bytes",
       [&]
       {
         auto b = base;
         b.push_back(0);
         return b;
       }(),
       true, 68},
      {"19 bytes", cut(19), false, 0},
      {"20 bytes, header only", cut(20), false, 0},
      {"cut inside the chunk", cut(base.size() - 1), false, 0},
      {"not CcnK", with(0, {'C', 'c', 'n', 'k'}), false, 0},
      {"format version 2", with(12, {0, 0, 0, 2}), false, 0},
      {"another plug-in", with(16, {'d', 'i', 'R', 'p'}), false, 0},
      {"unknown form", with(8, {'F', 'B', 'C', 'h'}), false, 0},
      {"chunk size beyond the file", with(56, {0x7F, 0xFF, 0xFF, 0xFF}), false, 0},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto contents = ProgramFile::Read(chunkOf(c.bytes), id);
    // ASSERT ends the loop at the first mismatch, so contents is dereferenced only when it holds a
    // value.
    ASSERT_EQ(contents.has_value(), c.accepted);
    if (c.accepted)
    {
      EXPECT_EQ(contents->form, ProgramFile::Contents::Form::kChunk);
      EXPECT_EQ(contents->statePos, c.statePos);
      EXPECT_EQ(contents->programName, "Empty");
    }
  }

  // The parameter-list form yields the values and the name instead of a state position, and a file
  // one byte short is refused.
  const auto list = ProgramFile::Read(chunkOf(paramListFile(id, {0.25f, 1.0f})), id);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->form, ProgramFile::Contents::Form::kParamList);
  EXPECT_EQ(list->paramValues, (std::vector<float>{0.25f, 1.0f}));
  EXPECT_EQ(list->programName, "Old Mix");
  auto cutList = paramListFile(id, {0.25f, 1.0f});
  cutList.pop_back();
  EXPECT_FALSE(ProgramFile::Read(chunkOf(cutList), id));
}

TEST(ProgramFile, LoadingReadsTheStateThenStoresAndRecallsItAsTheCurrentPreset)
{
  TestPlugin source;
  source.GetParam(0)->Set(37.5);
  source.GetParam(4)->Set(1.0);
  source.ModifyCurrentPreset("My Mix");
  IByteChunk file;
  source.WriteProgramFile(file);

  TestPlugin target;
  target.applied.clear();
  ASSERT_TRUE(target.LoadProgramFromChunk(file));
  // 68 is the state position in the file, and 0 is where the recalled preset's own state starts.
  EXPECT_EQ(target.stateReads, (std::vector<int>{68, 0})); // from the file, then the recalled preset
  EXPECT_EQ(target.GetParam(0)->Value(), 37.5);
  EXPECT_EQ(target.GetParam(4)->Value(), 1.0);
  EXPECT_STREQ(target.GetPresetName(0), "My Mix");
  // Twelve is two reads times the six parameters.
  EXPECT_EQ(target.applied.size(), 12u); // notified once by each read

  // Another load of a file without a name keeps the current preset's name.
  IByteChunk unnamed;
  // Written with the plug-in's own code, version 10002, six parameters, an empty name and an empty
  // state.
  ProgramFile::Write(unnamed, target.GetUniqueID(), 10002, 6, "", IByteChunk());
  EXPECT_TRUE(target.LoadProgramFromChunk(unnamed));
  EXPECT_STREQ(target.GetPresetName(0), "My Mix");
}

TEST(ProgramFile, ARefusedFileChangesNothing)
{
  TestPlugin source;
  source.GetParam(0)->Set(37.5);
  IByteChunk file;
  source.WriteProgramFile(file);
  IByteChunk truncated;
  truncated.PutBytes(file.GetData(), file.Size() - 8);

  // Neither a file cut by 8 bytes nor one with another unique code may read state, notify or
  // rename. Parameter 0 stays at 100 and the preset stays "Empty".
  TestPlugin target;
  target.applied.clear();
  EXPECT_FALSE(target.LoadProgramFromChunk(truncated));
  IByteChunk other;
  ProgramFile::Write(other, MakeFourCharCode("abcd"), 10002, 6, "x", IByteChunk());
  EXPECT_FALSE(target.LoadProgramFromChunk(other));
  EXPECT_TRUE(target.stateReads.empty());
  EXPECT_TRUE(target.applied.empty());
  EXPECT_EQ(target.GetParam(0)->Value(), 100.0);
  EXPECT_STREQ(target.GetPresetName(0), "Empty");
}

TEST(ProgramFile, ParameterListFormSetsNormalisedValues)
{
  TestPlugin target;
  // As the expectations show, 0.25 and 0.5 give 50 and 100 on the first two parameters, 1 and 0
  // give 100 and -100 on the next two, and 0.6 gives 1 on the switch.
  const auto bytes = paramListFile(target.GetUniqueID(), {0.25f, 0.5f, 1.0f, 0.0f, 0.6f, std::nanf("")});
  ASSERT_TRUE(target.LoadProgramFromChunk(chunkOf(bytes)));
  EXPECT_EQ(target.GetParam(0)->Value(), 50.0);
  EXPECT_EQ(target.GetParam(1)->Value(), 100.0);
  EXPECT_EQ(target.GetParam(2)->Value(), 100.0);
  EXPECT_EQ(target.GetParam(3)->Value(), -100.0);
  EXPECT_EQ(target.GetParam(4)->Value(), 1.0);
  EXPECT_EQ(target.GetParam(5)->Value(), 0.0); // NaN: the default
  EXPECT_STREQ(target.GetPresetName(0), "Old Mix");
  // The parameter-list form reads no state from the file, so the only read is the recall at
  // position 0.
  EXPECT_EQ(target.stateReads, std::vector<int>{0}); // the recall
}

TEST(ProgramFile, FilesOnDisk)
{
  TempFolder folder("fxp");
  const std::string path = folder.Path() + "/My Mix.fxp";
  TestPlugin source;
  source.GetParam(1)->Set(150.0);
  ASSERT_TRUE(source.SaveProgramAsFXP(path));
  source.GetParam(1)->Set(20.0);
  // The folder holds one entry after the second save.
  ASSERT_TRUE(source.SaveProgramAsFXP(path));                                          // replaces the earlier file
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no temporary left

  TestPlugin target;
  ASSERT_TRUE(target.LoadProgramFromFXP(path));
  EXPECT_EQ(target.GetParam(1)->Value(), 20.0);

  EXPECT_FALSE(target.LoadProgramFromFXP(folder.Path() + "/missing.fxp"));
  // A missing path or a folder fails, and a save into a missing folder fails without creating it.
  EXPECT_FALSE(target.LoadProgramFromFXP(folder.Path())); // a folder is not a file
  EXPECT_FALSE(source.SaveProgramAsFXP(folder.Path() + "/no/such/folder.fxp"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/no"));
}
