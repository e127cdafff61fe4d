#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One plug-in parameter: its declaration (name, kind, range, default, step, flags, unit, group, display
// texts, shape) and its current plain value.
//
// Threads: the declaration is written once by an initialiser during the plug-in's construction and only read
// afterwards. The value is an atomic double: Value, Set, SetNormalized, GetNormalized and the conversions are
// safe on any thread, real-time safe and lock-free. The initialisers allocate and belong to construction.
//
// Plain and normalised values: a plain value is in the parameter's own unit (percent, 0/1 for a switch); the
// normalised value is 0..1 through the shape. Every stored value passes Constrain: rounded to the step when
// the parameter is stepped (value / step rounded half away from zero, times step), then limited to the range.
class IParam
{
public:
  // Kind codes, as the host interfaces and the editor page know them.
  enum EParamType
  {
    kTypeNone = 0,
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeEnum = 3,
    kTypeDouble = 4,
  };

  // Flag bits.
  enum EFlags
  {
    kFlagsNone = 0,
    kFlagCannotAutomate = 1,
    kFlagStepped = 2,
    kFlagNegateDisplay = 4,
    kFlagSignDisplay = 8,
    kFlagMeta = 16,
  };

  // Unit codes used by the initialisers (they only describe the value to hosts).
  enum EParamUnit
  {
    kUnitPercentage = 0,
    kUnitCustom = 21,
  };

  // Display codes of the shapes, as the editor page reads them.
  enum EDisplayType
  {
    kDisplayLinear = 0,
    kDisplayLog = 1,
    kDisplaySquared = 3,
    kDisplaySquareRoot = 4,
    kDisplayCubed = 5,
    kDisplayCubeRoot = 6,
  };

  // How the 0..1 normalised value maps onto the range. Shapes are immutable once the parameter is declared.
  class Shape
  {
  public:
    virtual ~Shape() = default;
    virtual std::unique_ptr<Shape> Clone() const = 0;
    virtual EDisplayType GetDisplayType() const = 0;
    // normalised 0..1 -> plain in [min, max]
    virtual double NormalizedToValue(double normalized, const IParam& param) const = 0;
    // plain in [min, max] -> normalised 0..1
    virtual double ValueToNormalized(double value, const IParam& param) const = 0;
  };

  // A parameter of no kind: range 0..1, linear, value 0, until an initialiser declares it.
  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // ---- initialisers (construction only) ----

  // A switch: range 0..1, step 1, stepped, unit code kUnitCustom, linear, with the texts for 0 and 1.
  void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0, const char* group = "",
                const char* offText = "off", const char* onText = "on");
  // A list of `nEnums` entries 0..nEnums-1, stepped; texts are added with SetDisplayText.
  void InitEnum(const char* name, int defaultValue, int nEnums, const char* label = "", int flags = 0,
                const char* group = "");
  // Whole numbers min..max, step 1, stepped.
  void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "", int flags = 0,
               const char* group = "");
  // A continuous value.
  void InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                  const char* label = "", int flags = 0, const char* group = "", const Shape& shape = ShapeLinearRef(),
                  EParamUnit unit = kUnitCustom);
  // A percentage: continuous, step 1, label "%", linear, unit code kUnitPercentage.
  void InitPercentage(const char* name, double defaultValue = 0.0, double minValue = 0.0, double maxValue = 100.0,
                      int flags = 0, const char* group = "");

  // Adds (or replaces) the text shown for the plain value `value`.
  void SetDisplayText(double value, const char* text);

  // ---- value (any thread, real-time safe) ----

  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  int Int() const { return static_cast<int>(Value()); }
  // Stores Constrain(value).
  void Set(double value) { mValue.store(Constrain(value), std::memory_order_relaxed); }
  // Stores FromNormalized(normalized).
  void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
  void SetToDefault() { mValue.store(mDefault, std::memory_order_relaxed); }
  double GetNormalized() const { return ToNormalized(Value()); }

  // Rounded to the step when stepped (halves away from zero), limited to the range. A NaN gives the default.
  double Constrain(double value) const;
  // Constrain, then the shape, then limited to 0..1.
  double ToNormalized(double plainValue) const;
  // Limited to 0..1, through the shape, then Constrain.
  double FromNormalized(double normalizedValue) const;

  // ---- declaration (any thread after construction) ----

  const std::string& GetName() const { return mName; }
  const std::string& GetLabel() const { return mLabel; }
  const std::string& GetGroup() const { return mGroup; }
  EParamType Type() const { return mType; }
  // "bool", "int", "enum", "float", or nullptr for a parameter of no kind.
  const char* GetTypeName() const;
  EParamUnit Unit() const { return mUnit; }
  int GetFlags() const { return mFlags; }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  const Shape& GetShape() const { return *mShape; }
  EDisplayType GetDisplayType() const { return mShape->GetDisplayType(); }

  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text for exactly this plain value, or nullptr when it has none.
  const char* GetDisplayText(double value) const;

private:
  static const Shape& ShapeLinearRef();
  void Init(EParamType type, const char* name, double defaultValue, double minValue, double maxValue, double step,
            const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit);

  std::atomic<double> mValue{0.0};
  EParamType mType = kTypeNone;
  EParamUnit mUnit = kUnitCustom;
  int mFlags = 0;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  std::unique_ptr<Shape> mShape;
  std::vector<std::pair<double, std::string>> mDisplayTexts;
};

// normalised = (plain - min) / (max - min)
class ShapeLinear final : public IParam::Shape
{
public:
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeLinear>(*this); }
  IParam::EDisplayType GetDisplayType() const override { return IParam::kDisplayLinear; }
  double NormalizedToValue(double normalized, const IParam& param) const override;
  double ValueToNormalized(double value, const IParam& param) const override;
};

// plain = min * (max / min)^normalised: equal ratios per equal travel. Needs 0 < min < max; any other
// range maps linearly, so that no range can produce a NaN.
class ShapeExp final : public IParam::Shape
{
public:
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeExp>(*this); }
  IParam::EDisplayType GetDisplayType() const override { return IParam::kDisplayLog; }
  double NormalizedToValue(double normalized, const IParam& param) const override;
  double ValueToNormalized(double value, const IParam& param) const override;
};

// plain = min + (max - min) * normalised^shape
class ShapePowCurve final : public IParam::Shape
{
public:
  // `shape` > 0; 1 is linear, above 1 gives more travel to the low end.
  explicit ShapePowCurve(double shape);
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapePowCurve>(*this); }
  // Cube root above 2.5, square root above 1.5, cubed below 0.4, squared below 2/3, else linear.
  IParam::EDisplayType GetDisplayType() const override;
  double NormalizedToValue(double normalized, const IParam& param) const override;
  double ValueToNormalized(double value, const IParam& param) const override;
  double GetShape() const { return mShape; }

private:
  double mShape;
};
