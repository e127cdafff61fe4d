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
  for (int i = paramCount() - 1; i >= 0; --i)
    if (describeParam(i).getId() == code)
      return i;
  return -1;
}

void Filter::setParamById(ParamCode code, double nativeValue)
{
  const int index = indexOfParam(code);
  if (index < 0)
    return;
  m_params[index] = nativeValue;
  applyParams(m_params);
}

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
