#include "plugin/StateChunkLimits.h"

#include "learning/BalanceLearner.h"
#include "learning/HarmonicFinder.h"
#include "plugin/JsonValues.h"
#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
using nlohmann::json;

// The highest host rate the plug-in is made for; every frequency it derives from a rate lies below its half.
constexpr double kHighestSupportedRate = 384000.0;
// The learned high-pass as the state holds it when it is off.
constexpr double kHighPassOff = -1.0;
// The lowest high-pass a run places: one bin of the learner's spectrum at the lowest supported rate, 8 kHz.
constexpr double kLowestHighPassHz = 1.0;
constexpr int kSpectrumBins = QuilloTarvel::kSpectrumBins;
// A found filter is at most as wide as twice the spectrum: its half-width reaches to a neighbouring harmonic.
constexpr int kWidestFilterBins = 2 * kSpectrumBins;
// Rounding in the finder's sums may put a level a hair further above the threshold than the exact bound.
constexpr double kRatioTolerance = 1e-9;

std::string numberText(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A value as the text has it (the library's shortest form of a number).
std::string valueText(const json& value) { return value.dump(); }

// The reader's integer rule: an integer, a floating-point value truncated, a boolean as 0 or 1.
bool isInteger(const json& value) { return value.is_number() || value.is_boolean(); }

class Checker
{
public:
  std::optional<StateFault> fault;

  void check(const json& root)
  {
    if (!root.is_object() || !root.contains("learningState") || !root["learningState"].is_object())
      return;
    const json& learning = root["learningState"];
    if (learning.contains("balanceEQ") && learning["balanceEQ"].is_object() && learning["balanceEQ"].contains("bands"))
      checkBalance(learning["balanceEQ"], "learningState.balanceEQ");
    if (!fault && learning.contains("harmonicFinder") && learning["harmonicFinder"].is_object())
      checkFinder(learning["harmonicFinder"], "learningState.harmonicFinder");
  }

private:
  void refuse(std::string field, const json& value, std::string allowed)
  {
    if (!fault)
      fault = StateFault{std::move(field), valueText(value), std::move(allowed)};
  }

  void checkBalance(const json& balance, const std::string& at)
  {
    const json& bands = balance["bands"];
    if (bands.is_array())
      for (std::size_t i = 0; i < bands.size() && i < BalanceLearner::kNumBands && !fault; ++i)
        if (bands[i].is_object())
          checkBand(bands[i], BalanceLearner::kBandLayout[i], at + ".bands[" + std::to_string(i) + "]");
    if (!fault && balance.contains("hpFreq") && balance["hpFreq"].is_number())
    {
      const double h = balance["hpFreq"].get<double>();
      if (h != kHighPassOff && !(h >= kLowestHighPassHz && h <= kHighestSupportedRate / 2))
        refuse(at + ".hpFreq", balance["hpFreq"],
               numberText(kHighPassOff) + " (off) or " + numberText(kLowestHighPassHz) + " to " +
                   numberText(kHighestSupportedRate / 2) + " Hz");
    }
  }

  // Keys in the text's order: filterType, freq, gainDB, q.
  void checkBand(const json& band, const BalanceLearner::BandLayout& layout, const std::string& at)
  {
    if (band.contains("filterType") && isInteger(band["filterType"]))
    {
      const std::int32_t type = JsonInt32(band["filterType"]);
      if (type != layout.type && type != layout.measuringType)
        refuse(at + ".filterType", band["filterType"],
               std::to_string(layout.type) + " (or " + std::to_string(layout.measuringType) +
                   " while the band is measured)");
    }
    if (band.contains("freq") && band["freq"].is_number() && band["freq"].get<double>() != layout.centreHz)
      refuse(at + ".freq", band["freq"], numberText(layout.centreHz) + " Hz");
    if (band.contains("gainDB") && band["gainDB"].is_number() &&
        !(std::fabs(band["gainDB"].get<double>()) <= BalanceLearner::kMaxCorrectionDb))
      refuse(at + ".gainDB", band["gainDB"],
             numberText(-BalanceLearner::kMaxCorrectionDb) + " to " + numberText(BalanceLearner::kMaxCorrectionDb) +
                 " dB");
    if (band.contains("q") && band["q"].is_number() && band["q"].get<double>() != layout.q)
      refuse(at + ".q", band["q"], numberText(layout.q));
  }

  // The list counts only together with its threshold; a cut band's depth is the threshold's distance from the
  // filter's level, so each level is checked against the threshold beside it.
  void checkFinder(const json& finder, const std::string& at)
  {
    if (!finder.contains("filtersData") || !finder.contains("dynThreshold") || !finder["dynThreshold"].is_number())
      return;
    const double threshold = finder["dynThreshold"].get<double>();
    if (!(threshold >= 0.0))
    {
      refuse(at + ".dynThreshold", finder["dynThreshold"], "0 or more");
      return;
    }
    const json& filters = finder["filtersData"];
    if (!filters.is_array() && !filters.is_object())
      return;
    // An object's values count in the order of their keys, as the reader takes them.
    std::size_t i = 0;
    for (auto it = filters.begin(); it != filters.end() && !fault; ++it, ++i)
      if (it->is_object())
        checkFilter(*it, threshold,
                    at + ".filtersData" + (filters.is_array() ? "[" + std::to_string(i) + "]" : "." + it.key()));
  }

  // Keys in the text's order: binsBW, centerBin, level.
  void checkFilter(const json& filter, double threshold, const std::string& at)
  {
    if (filter.contains("binsBW") && isInteger(filter["binsBW"]))
    {
      const std::int32_t width = JsonInt32(filter["binsBW"]);
      if (width < 1 || width > kWidestFilterBins)
        refuse(at + ".binsBW", filter["binsBW"], "1 to " + std::to_string(kWidestFilterBins) + " bins");
    }
    if (filter.contains("centerBin") && isInteger(filter["centerBin"]))
    {
      const std::int32_t bin = JsonInt32(filter["centerBin"]);
      if (bin < 1 || bin >= kSpectrumBins)
        refuse(at + ".centerBin", filter["centerBin"], "1 to " + std::to_string(kSpectrumBins - 1));
    }
    if (filter.contains("level") && filter["level"].is_number())
    {
      const double level = filter["level"].get<double>();
      const double lowestRatio = HarmonicFinder::lowestThresholdToLevel(kSpectrumBins);
      const double widestDb = -20.0 * std::log10(lowestRatio);
      if (!(level > 0.0) || !(threshold / level >= lowestRatio * (1.0 - kRatioTolerance)))
        refuse(at + ".level", filter["level"],
               "a level above 0 and at most " + numberText(widestDb) + " dB above the threshold " +
                   numberText(threshold));
    }
  }
};

// Where the JSON reader stopped, as a path of keys and indices: a SAX handler that only keeps track.
class PathTracker final : public json::json_sax_t
{
public:
  std::size_t errorPosition = 0;
  std::string errorToken;
  int errorId = 0;
  std::string path; // of the value at the error

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override
  {
    value();
    mFrames.push_back({false, 0, 0, {}});
    return true;
  }
  bool key(string_t& key) override
  {
    mFrames.back().key = key;
    return true;
  }
  bool end_object() override
  {
    mFrames.pop_back();
    return true;
  }
  bool start_array(std::size_t) override
  {
    value();
    mFrames.push_back({true, 0, 0, {}});
    return true;
  }
  bool end_array() override
  {
    mFrames.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& ex) override
  {
    errorPosition = position;
    errorToken = lastToken;
    errorId = ex.id;
    // The value that failed has not started: in an array it is the next element.
    for (std::size_t f = 0; f < mFrames.size(); ++f)
    {
      const Frame& frame = mFrames[f];
      if (frame.array)
        path += "[" + std::to_string(f + 1 == mFrames.size() ? frame.next : frame.current) + "]";
      else
        path += (path.empty() ? "" : ".") + frame.key;
    }
    return false;
  }

private:
  struct Frame
  {
    bool array;
    std::size_t current; // the element open now
    std::size_t next;    // the element to come
    std::string key;     // the member open now
  };
  bool value()
  {
    if (!mFrames.empty() && mFrames.back().array)
      mFrames.back().current = mFrames.back().next++;
    return true;
  }
  std::vector<Frame> mFrames;
};

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.'; }

// The word of the text around `at`: a literal such as NaN or -Infinity where the reader expected a value.
std::string wordAround(std::string_view text, std::size_t at)
{
  std::size_t begin = std::min(at, text.size());
  while (begin > 0 && isWordCharacter(text[begin - 1]))
    --begin;
  std::size_t end = begin;
  while (end < text.size() && isWordCharacter(text[end]))
    ++end;
  return std::string(text.substr(begin, end - begin));
}

bool isNonFiniteLiteral(std::string word)
{
  if (!word.empty() && (word[0] == '-' || word[0] == '+'))
    word.erase(0, 1);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  return word == "nan" || word == "inf" || word == "infinity";
}

// The library's error codes: a number beyond a double's range, and a token that is no JSON value.
constexpr int kNumberOverflow = 406;
constexpr int kSyntaxError = 101;
} // namespace

std::string StateFault::describe() const { return field + " is " + value + ", where the plug-in writes " + allowed; }

std::optional<StateFault> FindStateFault(const json& root)
{
  Checker checker;
  checker.check(root);
  return checker.fault;
}

std::optional<StateFault> FindNonFiniteNumber(std::string_view text)
{
  PathTracker tracker;
  if (json::sax_parse(text, &tracker))
    return std::nullopt;
  const char* const finite = "a finite number";
  if (tracker.errorId == kNumberOverflow)
    return StateFault{tracker.path, tracker.errorToken, finite};
  if (tracker.errorId == kSyntaxError && tracker.errorPosition > 0)
  {
    // The position counts the character the reader stopped at.
    const std::string word = wordAround(text, tracker.errorPosition - 1);
    if (isNonFiniteLiteral(word))
      return StateFault{tracker.path, word, finite};
  }
  return std::nullopt;
}
