/*
 * Writes and reads program files: two private helpers put and get header integers most significant
 * byte first, Write lays out the opaque-chunk form field by field in header order, and Read checks
 * the shared header before choosing one form and bounding that form's fields.
 */
#include "platform/ProgramFile.h"

#include "platform/Config.h"

#include <algorithm>
#include <bit>

namespace ProgramFile
{
namespace
{
constexpr int32_t kFileMagic = MakeFourCharCode("CcnK");
constexpr int32_t kChunkForm = MakeFourCharCode("FPCh");
constexpr int32_t kParamListForm = MakeFourCharCode("FxCk");
constexpr int kNamePos = 28;
constexpr int kChunkSizePos = 56;
constexpr int kParamsPos = 56;

// 0x01020304 is written as the bytes 01 02 03 04, whatever the host's byte order.
void putBigEndian(IByteChunk& file, uint32_t v)
{
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
  file.PutBytes(bytes, 4);
}

std::optional<uint32_t> getBigEndian(const IByteChunk& file, int pos)
{
  uint8_t bytes[4];
  if (file.GetBytes(bytes, 4, pos) < 0)
    return std::nullopt;
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}
} // namespace

void Write(IByteChunk& file, int32_t uniqueID, int32_t programVersion, int nParams, std::string_view programName,
           const IByteChunk& stateChunk)
{
  // The chunk field: marker, chunk version, state.
  const auto chunkFieldSize = static_cast<uint32_t>(8 + stateChunk.Size());
  file.Clear();
  putBigEndian(file, static_cast<uint32_t>(kFileMagic));
  // This word equals the whole file's length: a 100-byte state gives a 108-byte chunk field, and
  // 60 + 108 = 168 bytes are written.
  putBigEndian(file, chunkFieldSize + 60);
  putBigEndian(file, static_cast<uint32_t>(kChunkForm));
  putBigEndian(file, 1);
  putBigEndian(file, static_cast<uint32_t>(uniqueID));
  putBigEndian(file, static_cast<uint32_t>(programVersion));
  putBigEndian(file, static_cast<uint32_t>(nParams));
  char name[kProgramNameSize] = {};
  std::copy_n(programName.data(), std::min<std::size_t>(programName.size(), kProgramNameSize - 1), name);
  file.PutBytes(name, kProgramNameSize);
  putBigEndian(file, chunkFieldSize);
  // Put stores the marker and version in host order, so builds are confined to little-endian
  // hosts, where those bytes match the layout.
  static_assert(std::endian::native == std::endian::little, "the chunk marker is stored in host order");
  file.Put(&kChunkMarker);
  file.Put(&kChunkVersion);
  file.PutChunk(stateChunk);
}

std::optional<Contents> Read(const IByteChunk& file, int32_t uniqueID)
{
  if (file.Size() < kMinFileSize)
    return std::nullopt;
  const auto magic = getBigEndian(file, 0);
  const auto form = getBigEndian(file, 8);
  const auto version = getBigEndian(file, 12);
  const auto id = getBigEndian(file, 16);
  // A nullopt from a failed read compares unequal to every value here, so a field that cannot be
  // read refuses the file.
  if (magic != static_cast<uint32_t>(kFileMagic) || version != 1u || id != static_cast<uint32_t>(uniqueID))
    return std::nullopt;
  if (form != static_cast<uint32_t>(kChunkForm) && form != static_cast<uint32_t>(kParamListForm))
    return std::nullopt;

  Contents contents;
  char name[kProgramNameSize + 1] = {};
  if (file.GetBytes(name, kProgramNameSize, kNamePos) < 0)
    return std::nullopt;
  contents.programName = name; // stops at the first zero byte; the extra byte ends a full-length name

  if (form == static_cast<uint32_t>(kChunkForm))
  {
    // The chunk field must lie inside the file: a cut file is refused rather than read from a stray position.
    const auto chunkSize = getBigEndian(file, kChunkSizePos);
    // With a 168-byte file, a chunk size of 108 ends exactly at the end and passes; 109 is
    // refused.
    if (!chunkSize || static_cast<int64_t>(kChunkFieldPos) + *chunkSize > file.Size())
      return std::nullopt;
    int32_t marker = 0;
    const bool hasMarker = file.Get(&marker, kChunkFieldPos) >= 0 && marker == kChunkMarker;
    contents.form = Contents::Form::kChunk;
    // Without the framework's marker, the whole chunk field from byte 60 is taken as state.
    contents.statePos = hasMarker ? kChunkFieldPos + 8 : kChunkFieldPos;
    return contents;
  }

  const auto count = getBigEndian(file, 24);
  // Three parameters need 56 + 12 = 68 bytes; this bound ensures each getBigEndian in the loop
  // below finds its four bytes.
  if (!count || static_cast<int64_t>(kParamsPos) + 4 * static_cast<int64_t>(*count) > file.Size())
    return std::nullopt;
  contents.form = Contents::Form::kParamList;
  contents.paramValues.reserve(*count);
  for (uint32_t i = 0; i < *count; ++i)
    contents.paramValues.push_back(std::bit_cast<float>(*getBigEndian(file, kParamsPos + 4 * static_cast<int>(i))));
  return contents;
}
} // namespace ProgramFile
