#pragma once

#include "platform/IByteChunk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Program files (.fxp): one preset of one plug-in, in the VST 2 program-file layout. Header integers are
// big-endian; the framework's chunk marker and version and the state chunk behind them are in host order.
//
// Opaque-chunk form ("FPCh"), as written here:
//   0  "CcnK"    4  size of the chunk field + 60    8  "FPCh"    12  format version 1
//   16 plug-in's unique code    20  version as major * 10000 + minor * 100 + patch    24  parameter count
//   28 program name, 28 bytes, zero-padded    56  size of the chunk field
//   60 chunk marker "tffp" (0x70666674, host order)    64  chunk version 0x00010000 (host order)
//   68 the state chunk
// Parameter-list form ("FxCk"), read only: 56 one big-endian 32-bit float (normalised) per parameter.
//
// Any thread; pure functions on byte chunks.
namespace ProgramFile
{
constexpr int kMinFileSize = 20;
constexpr int kChunkFieldPos = 60;
constexpr int kProgramNameSize = 28;
constexpr int32_t kChunkMarker = 0x70666674;
constexpr int32_t kChunkVersion = 0x00010000;

// What a file holds, once its header has been accepted.
struct Contents
{
  enum class Form
  {
    kChunk,     // "FPCh": the state chunk starts at statePos
    kParamList, // "FxCk": normalised parameter values
  };
  Form form = Form::kChunk;
  std::string programName; // up to the first zero byte of the name field
  int statePos = 0;        // 68 behind the framework's chunk marker, else 60
  std::vector<float> paramValues;
};

// Writes the opaque-chunk form into `file` (emptied first). `programName` is cut to 27 bytes so that the
// field keeps a terminating zero.
void Write(IByteChunk& file, int32_t uniqueID, int32_t programVersion, int nParams, std::string_view programName,
           const IByteChunk& stateChunk);

// Accepts a file of at least 20 bytes that starts with "CcnK", has format version 1 and carries
// `uniqueID`, in either form, and whose fields lie wholly inside the file (a cut file is refused).
// nullopt when refused.
std::optional<Contents> Read(const IByteChunk& file, int32_t uniqueID);

// The decimal version of a 0xMMMMmmpp version code: 0x00010002 gives 10002.
constexpr int32_t DecimalVersion(int32_t versionCode)
{
  return ((versionCode >> 16) & 0xFFFF) * 10000 + ((versionCode >> 8) & 0xFF) * 100 + (versionCode & 0xFF);
}
} // namespace ProgramFile
