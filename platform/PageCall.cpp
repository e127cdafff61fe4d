/*
 * Each call text comes from one fixed format filled by FormatText; the two payload calls
 * base64-encode the bytes first and pass Base64EncodedSize(dataSize) as the size argument, so the
 * page receives the encoded length, not the raw byte count.
 */
#include "platform/PageCall.h"

#include "platform/Base64.h"
#include "platform/TextFormat.h"

namespace PageCall
{
std::string SPVFD(int paramIdx, double normalizedValue)
{
  return FormatText("SPVFD(%i, %f)", {paramIdx, normalizedValue});
}

std::string SAMFD(int msgTag, const void* data, std::size_t dataSize)
{
  const std::string base64 = Base64Encode(data, dataSize);
  return FormatText("SAMFD(%i, %lu, \"%s\")",
                    {msgTag, static_cast<unsigned long>(Base64EncodedSize(dataSize)), base64});
}

std::string SCVFD(int ctrlTag, double value) { return FormatText("SCVFD(%i, %f)", {ctrlTag, value}); }

std::string SCMFD(int ctrlTag, int msgTag, const void* data, std::size_t dataSize)
{
  const std::string base64 = Base64Encode(data, dataSize);
  return FormatText("SCMFD(%i, %i, %i, \"%s\")",
                    {ctrlTag, msgTag, static_cast<long long>(Base64EncodedSize(dataSize)), base64});
}

std::string SMMFD(int statusByte, int dataByte1, int dataByte2)
{
  return FormatText("SMMFD(%i, %i, %i)", {statusByte, dataByte1, dataByte2});
}

void LimitScriptLength(std::string& script, int maxLength)
{
  // A negative maxLength leaves the script untouched, as does one no longer than the limit; resize
  // only drops bytes from the end.
  if (maxLength >= 0 && script.size() > static_cast<std::size_t>(maxLength))
    script.resize(static_cast<std::size_t>(maxLength));
}
} // namespace PageCall
