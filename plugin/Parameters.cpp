#include "plugin/QuilloTarvel.h"

void QuilloTarvel::DeclareParameters()
{
  // The switches first, then the amounts: the order the framework's hosts were first shown.
  GetParam(4)->InitBool("Constant loudness", false, "", 16, "", "off", "on");
  GetParam(5)->InitBool("Bypass", false, "", 16, "", "off", "on");
  GetParam(0)->InitPercentage("Corrective EQ", 100.0, 0.0, 200.0, 0, "");
  GetParam(1)->InitPercentage("Tonal Shaping", 100.0, 0.0, 200.0, 0, "");
  GetParam(2)->InitPercentage("Brightness", 0.0, -100.0, 100.0, 0, "");
  GetParam(3)->InitPercentage("VShape", 0.0, -100.0, 100.0, 0, "");
}

void QuilloTarvel::ApplyParameterChange(int paramIdx, int /*source*/, int /*sampleOffset*/)
{
  const IParam* param = GetParam(paramIdx);
  if (param == nullptr)
    return;
  const double v = param->Value();
  switch (paramIdx)
  {
  case 0:
    mCorrectiveAmount.store(v / 100.0, std::memory_order_relaxed);
    break;
  case 1:
    mTonalAmount.store(v / 100.0, std::memory_order_relaxed);
    break;
  case 2:
    // Multiplied first, then divided: the gain in dB is exactly v * 6 / 100.
    mBands[kTiltBand]->setGain(v * 6.0 / 100.0);
    break;
  case 3:
    mBands[kVShapeBand]->setGain(v * 9.0 / 100.0);
    break;
  case 4:
    mConstantLoudness.store(v >= 0.5, std::memory_order_relaxed);
    break;
  case 5:
    SetBypassed(v >= 0.5);
    break;
  default:
    break;
  }
}

void QuilloTarvel::ParameterChangeForEditor(int /*paramIdx*/, int /*source*/) {}
