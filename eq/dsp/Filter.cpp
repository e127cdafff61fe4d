/*
 * Implements the non-virtual parameter helpers of Filter: a default set built from each
 * parameter's record, lookup of a parameter by its code, and storing one value before the design's
 * applyParams reapplies the whole set.
 */
#include "eq/dsp/Filter.h"

namespace Dsp
{
Params Filter::defaultParams() const
{
  Params parameters{};
  for (int i = 0; i < paramCount(); ++i)
    parameters[i] = describeParam(i).getDefaultValue();
  return parameters;
}

int Filter::indexOfParam(ParamCode code) const
{
  // Because the search runs downward, if two records share a code, the higher index is the one
  // found.
  for (int i = paramCount() - 1; i >= 0; --i)
    if (describeParam(i).getId() == code)
      return i;
  return -1;
}

// A code the design lacks gives -1, which setParam ignores.
void Filter::setParamById(ParamCode code, double nativeValue) { setParam(indexOfParam(code), nativeValue); }

void Filter::setParam(int index, double nativeValue)
{
  if (index < 0 || index >= maxParameters)
    return;
  m_params[index] = nativeValue;
  applyParams(m_params);
}

double Filter::getParam(int index) const
{
  if (index < 0 || index >= maxParameters)
    return 0.0;
  return m_params[index];
}
} // namespace Dsp
