/*
 * Returns each design's parameter records by index, picking from a list of defaults in which
 * sample rate comes first and order second.
 */
#include "eq/dsp/Butterworth.h"

namespace Dsp::Butterworth
{
namespace
{
using P = ParamInfo;
}

ParamInfo lowPassInfo(int index)
{
  // HighPass also uses this list.
  return paramInfoAt({P::defaultSampleRateParam, P::defaultOrderParam, P::defaultCutoffFrequencyParam}, index);
}

ParamInfo bandPassInfo(int index)
{
  return paramInfoAt(
      {P::defaultSampleRateParam, P::defaultOrderParam, P::defaultCenterFrequencyParam, P::defaultBandwidthHzParam},
      index);
}

ParamInfo shelfInfo(int index)
{
  return paramInfoAt(
      {P::defaultSampleRateParam, P::defaultOrderParam, P::defaultCutoffFrequencyParam, P::defaultGainParam}, index);
}

// Gain comes fifth, read by BandShelf as p[4].
ParamInfo bandShelfInfo(int index)
{
  return paramInfoAt({P::defaultSampleRateParam, P::defaultOrderParam, P::defaultCenterFrequencyParam,
                      P::defaultBandwidthHzParam, P::defaultGainParam},
                     index);
}
} // namespace Dsp::Butterworth
