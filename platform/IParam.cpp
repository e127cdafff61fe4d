/*
 * Carries out parameter declaration, value limiting and plain/normalised conversion. Every typed
 * initialiser funnels into Init. Constrain is the gate that each stored or converted plain value
 * passes. The shapes map between the two scales and fall back to linear where their formula has no
 * valid range.
 */
#include "platform/IParam.h"

#include <algorithm>
#include <cmath>

namespace
{
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
} // namespace

// Each parameter owns its own clone, so mShape is never null even before an initialiser runs.
IParam::IParam() : mShape(ShapeLinearRef().Clone()) {}

const IParam::Shape& IParam::ShapeLinearRef()
{
  static const ShapeLinear linear;
  return linear;
}

void IParam::Init(EParamType type, const char* name, double defaultValue, double minValue, double maxValue, double step,
                  const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit)
{
  // A parameter keeps the kind it was first given: a switch declared through a list initialiser stays a switch.
  if (mType == kTypeNone)
    mType = type;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  mFlags = flags;
  // Reversed bounds are accepted. Passing min 10 and max 0 gives the range 0..10.
  mMin = std::min(minValue, maxValue);
  mMax = std::max(minValue, maxValue);
  // A step of zero or less becomes 1, so Constrain never divides by zero.
  mStep = step > 0.0 ? step : 1.0;
  mUnit = unit;
  mShape = shape.Clone();
  mDefault = mMin; // Constrain falls back on the default, so it must hold a valid value first
  // For example, a stepped 0..10 parameter given the default 12 stores 10.
  mDefault = Constrain(defaultValue);
  SetToDefault();
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText)
{
  // The stepped flag makes Constrain round, so setting 0.6 stores 1.
  Init(kTypeBool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group, ShapeLinearRef(),
       kUnitCustom);
  SetDisplayText(0.0, offText ? offText : "");
  SetDisplayText(1.0, onText ? onText : "");
}

void IParam::InitEnum(const char* name, int defaultValue, int nEnums, const char* label, int flags, const char* group)
{
  // With nEnums of 0 or 1, the range is 0..0 rather than a negative maximum.
  Init(kTypeEnum, name, defaultValue, 0.0, std::max(nEnums - 1, 0), 1.0, label, flags | kFlagStepped, group,
       ShapeLinearRef(), kUnitCustom);
}

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label, int flags,
                     const char* group)
{
  Init(kTypeInt, name, defaultValue, minValue, maxValue, 1.0, label, flags | kFlagStepped, group, ShapeLinearRef(),
       kUnitCustom);
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit)
{
  Init(kTypeDouble, name, defaultValue, minValue, maxValue, step, label, flags, group, shape, unit);
}

void IParam::InitPercentage(const char* name, double defaultValue, double minValue, double maxValue, int flags,
                            const char* group)
{
  InitDouble(name, defaultValue, minValue, maxValue, 1.0, "%", flags, group, ShapeLinearRef(), kUnitPercentage);
}

void IParam::SetDisplayText(double value, const char* text)
{
  // Matching is by exact equality, so repeating a value replaces its text instead of adding a
  // second entry.
  for (auto& [v, t] : mDisplayTexts)
    if (v == value)
    {
      t = text ? text : "";
      return;
    }
  mDisplayTexts.emplace_back(value, text ? text : "");
}

const char* IParam::GetDisplayText(double value) const
{
  // An exact double comparison: 1.0000001 does not find the text set for 1.0.
  for (const auto& [v, t] : mDisplayTexts)
    if (v == value)
      return t.c_str();
  return nullptr;
}

const char* IParam::GetTypeName() const
{
  switch (mType)
  {
  case kTypeBool:
    return "bool";
  case kTypeInt:
    return "int";
  case kTypeEnum:
    return "enum";
  case kTypeDouble:
    return "float";
  case kTypeNone:
    break;
  }
  return nullptr;
}

double IParam::Constrain(double value) const
{
  // A NaN would travel from a corrupt chunk or a careless host straight into the audio path.
  if (std::isnan(value))
    return mDefault;
  // For example, with step 0.5, the value 1.3 gives 1.3 / 0.5 = 2.6, rounded to 3, times 0.5 =
  // 1.5.
  if (GetStepped())
    value = mStep * std::round(value / mStep); // std::round takes halves away from zero
  return std::clamp(value, mMin, mMax);
}

double IParam::ToNormalized(double plainValue) const
{
  // For example, a linear 0..100 parameter maps 150 to 100 first and then to 1.
  return clamp01(mShape->ValueToNormalized(Constrain(plainValue), *this));
}

double IParam::FromNormalized(double normalizedValue) const
{
  // Checked before clamp01, because std::clamp returns a NaN unchanged.
  if (std::isnan(normalizedValue))
    return mDefault;
  return Constrain(mShape->NormalizedToValue(clamp01(normalizedValue), *this));
}

double ShapeLinear::NormalizedToValue(double normalized, const IParam& param) const
{
  return param.GetMin() + normalized * param.GetRange();
}

double ShapeLinear::ValueToNormalized(double value, const IParam& param) const
{
  const double range = param.GetRange();
  // A zero range gives 0 instead of dividing by zero.
  return range > 0.0 ? (value - param.GetMin()) / range : 0.0;
}

double ShapeExp::NormalizedToValue(double normalized, const IParam& param) const
{
  const double lo = param.GetMin(), hi = param.GetMax();
  // For example, 20..20000 at 0.5 gives 20 * 1000^0.5, about 632.5.
  if (!(lo > 0.0 && hi > lo))
    return ShapeLinear().NormalizedToValue(normalized, param);
  return lo * std::pow(hi / lo, normalized);
}

double ShapeExp::ValueToNormalized(double value, const IParam& param) const
{
  const double lo = param.GetMin(), hi = param.GetMax();
  if (!(lo > 0.0 && hi > lo))
    return ShapeLinear().ValueToNormalized(value, param);
  // Called from ToNormalized with a constrained value, so value is at least lo and the log
  // argument is at least 1.
  return std::log(value / lo) / std::log(hi / lo);
}

// A shape of zero, below zero or NaN becomes 1, which is linear.
ShapePowCurve::ShapePowCurve(double shape) : mShape(shape > 0.0 ? shape : 1.0) {}

IParam::EDisplayType ShapePowCurve::GetDisplayType() const
{
  if (mShape > 2.5)
    return IParam::kDisplayCubeRoot;
  if (mShape > 1.5)
    return IParam::kDisplaySquareRoot;
  if (mShape < 2.0 / 5.0)
    return IParam::kDisplayCubed;
  if (mShape < 2.0 / 3.0)
    return IParam::kDisplaySquared;
  return IParam::kDisplayLinear;
}

double ShapePowCurve::NormalizedToValue(double normalized, const IParam& param) const
{
  // For example, shape 2 on 0..100 at 0.5 gives 0.25 * 100 = 25.
  return param.GetMin() + std::pow(normalized, mShape) * param.GetRange();
}

double ShapePowCurve::ValueToNormalized(double value, const IParam& param) const
{
  const double range = param.GetRange();
  if (!(range > 0.0))
    return 0.0;
  // The max with 0 keeps pow from a negative base, which would give a NaN. The reverse of the
  // example above: 25 gives 0.25^(1/2) = 0.5.
  return std::pow(std::max((value - param.GetMin()) / range, 0.0), 1.0 / mShape);
}
