#include "eq/dsp/Butterworth.h"

namespace Dsp::Butterworth
{
ParamInfo lowPassInfo(int index)
{
  switch (index)
  {
  case 0:
    return ParamInfo::defaultSampleRateParam();
  case 1:
    return ParamInfo::defaultOrderParam();
  default:
    return ParamInfo::defaultCutoffFrequencyParam();
  }
}

ParamInfo bandPassInfo(int index)
{
  switch (index)
  {
  case 0:
    return ParamInfo::defaultSampleRateParam();
  case 1:
    return ParamInfo::defaultOrderParam();
  case 2:
    return ParamInfo::defaultCenterFrequencyParam();
  default:
    return ParamInfo::defaultBandwidthHzParam();
  }
}

ParamInfo shelfInfo(int index)
{
  switch (index)
  {
  case 0:
    return ParamInfo::defaultSampleRateParam();
  case 1:
    return ParamInfo::defaultOrderParam();
  case 2:
    return ParamInfo::defaultCutoffFrequencyParam();
  default:
    return ParamInfo::defaultGainParam();
  }
}

ParamInfo bandShelfInfo(int index)
{
  switch (index)
  {
  case 0:
    return ParamInfo::defaultSampleRateParam();
  case 1:
    return ParamInfo::defaultOrderParam();
  case 2:
    return ParamInfo::defaultCenterFrequencyParam();
  case 3:
    return ParamInfo::defaultBandwidthHzParam();
  default:
    return ParamInfo::defaultGainParam();
  }
}
} // namespace Dsp::Butterworth
