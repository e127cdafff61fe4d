#pragma once

#include <cstdint>

// Stand-ins for the AAX SDK's basic types, result codes and stem formats, with the SDK's values. The AAX SDK
// is not available on this platform; these let the effect description be built and tested here.

using AAX_Result = int32_t;
// A 32-bit four-character code (plug-in type, manufacturer and product identifiers), first character in the
// most significant byte.
using AAX_CTypeID = uint32_t;
// The identifier under which a creation callback is registered with an effect descriptor.
using AAX_CProcPtrID = int32_t;

constexpr AAX_Result AAX_SUCCESS = 0;
constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
constexpr AAX_Result AAX_ERROR_NULL_ARGUMENT = -20009;

// The SDK's creation-callback identifiers.
constexpr AAX_CProcPtrID kAAX_ProcPtrID_Create_EffectParameters = 0;
constexpr AAX_CProcPtrID kAAX_ProcPtrID_Create_EffectGUI = 1;

// Stem formats: the format's index in the upper 16 bits, its channel count in the lower 16.
constexpr uint32_t AAX_STEM_FORMAT(int32_t index, uint32_t channels)
{
  return (static_cast<uint32_t>(index) << 16) | (channels & 0xFFFFu);
}

enum AAX_EStemFormat : uint32_t
{
  AAX_eStemFormat_Mono = AAX_STEM_FORMAT(0, 1),     // 0x00000001
  AAX_eStemFormat_Stereo = AAX_STEM_FORMAT(1, 2),   // 0x00010002
  AAX_eStemFormat_LCR = AAX_STEM_FORMAT(2, 3),      // 0x00020003
  AAX_eStemFormat_Quad = AAX_STEM_FORMAT(4, 4),     // 0x00040004
  AAX_eStemFormat_5_0 = AAX_STEM_FORMAT(5, 5),      // 0x00050005
  AAX_eStemFormat_5_1 = AAX_STEM_FORMAT(6, 6),      // 0x00060006
  AAX_eStemFormat_7_0_DTS = AAX_STEM_FORMAT(11, 7), // 0x000B0007
  AAX_eStemFormat_7_1_DTS = AAX_STEM_FORMAT(12, 8), // 0x000C0008
  AAX_eStemFormat_7_0_2 = AAX_STEM_FORMAT(13, 9),   // 0x000D0009
  AAX_eStemFormat_7_1_2 = AAX_STEM_FORMAT(14, 10),  // 0x000E000A
  AAX_eStemFormat_None = AAX_STEM_FORMAT(-100, 0),  // 0xFF9C0000
};

// The stem format for `channels` channels: mono, stereo, the SDK's formats for 3 to 10 channels, and
// AAX_eStemFormat_None for any other count.
constexpr AAX_EStemFormat AAX_StemFormatForChannelCount(int channels)
{
  switch (channels)
  {
  case 1:
    return AAX_eStemFormat_Mono;
  case 2:
    return AAX_eStemFormat_Stereo;
  case 3:
    return AAX_eStemFormat_LCR;
  case 4:
    return AAX_eStemFormat_Quad;
  case 5:
    return AAX_eStemFormat_5_0;
  case 6:
    return AAX_eStemFormat_5_1;
  case 7:
    return AAX_eStemFormat_7_0_DTS;
  case 8:
    return AAX_eStemFormat_7_1_DTS;
  case 9:
    return AAX_eStemFormat_7_0_2;
  case 10:
    return AAX_eStemFormat_7_1_2;
  default:
    return AAX_eStemFormat_None;
  }
}
