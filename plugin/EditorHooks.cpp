#include "editor/ChartFrame.h"
#include "editor/EditorPage.h"
#include "platform/JsonText.h"
#include "platform/MessageTag.h"
#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string_view>

using nlohmann::json;

namespace
{
// The about box's notice line: the program is free software, and the line says under which licence.
constexpr const char* kCopyright = "Copyright (c) 2026 Quillo. Free software under the GNU GPL, version 3 or later.";
constexpr const char* kCorrectiveStatus = "Setting up corrective EQ ...";
constexpr const char* kTonalStatus = "Setting up tonal EQ ...";
// Bins whose input and output differ by more than this count as different in the snapshot diagnostics.
constexpr double kSnapDiffThreshold = 1e-9;
constexpr int kSnapDiffLinesMax = 10;
// Points whose input and output levels differ by more than this (dB) count in the frame diagnostics.
constexpr double kSpectrumDiffThresholdDb = 0.5;

// One diagnostic line on standard output, numbers in the stream's default form whatever the global locale.
template <class... Parts> void writeLine(const Parts&... parts)
{
  std::ostringstream line;
  line.imbue(std::locale::classic());
  (line << ... << parts);
  std::cout << line.str() << std::endl;
}

// The payload text of a page message: its bytes up to the first zero byte or its size.
std::string_view payloadText(int dataSize, const void* data)
{
  if (data == nullptr || dataSize <= 0)
    return {};
  const auto* bytes = static_cast<const char*>(data);
  const void* zero = std::memchr(bytes, '\0', static_cast<std::size_t>(dataSize));
  return {bytes, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                                 : static_cast<std::size_t>(dataSize)};
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number read from text like a decimal literal: leading blanks skipped, one optional sign, digits (and for
// a floating-point number an optional fraction and exponent) up to the first character that does not fit;
// 0 without digits. Integers beyond the 32-bit range stop at its ends.
std::int32_t readInteger(std::string_view text)
{
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
  value = negative ? -value : value;
  return static_cast<std::int32_t>(
      std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

double readFloat(std::string_view text)
{
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  const std::size_t start = i;
  const auto digits = [&]
  {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - from;
  };
  std::size_t count = digits();
  if (i < text.size() && text[i] == '.')
  {
    ++i;
    count += digits();
  }
  if (count == 0)
    return 0.0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
  {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (digits() > 0)
      end = i;
  }
  double value = 0.0;
  std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
  return negative ? -value : value;
}

// A JSON number as an integer, cut toward zero; nothing for a value that is no number or beyond 32 bits.
std::optional<int> jsonInteger(const json& object, const char* key)
{
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    return std::nullopt;
  const double v = std::trunc(it->get<double>());
  if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()))
    return std::nullopt;
  return static_cast<int>(v);
}
} // namespace

void QuilloTarvel::LoadEditorPage() { ::LoadEditorPage(*this); }

void QuilloTarvel::SendJsonToPage(int msgTag, const json& message)
{
  const std::string text = JsonText(message);
  SendTaggedMessageToPage(msgTag, static_cast<int>(text.size()), text.data());
}

void QuilloTarvel::SendParameterValuesToPage()
{
  for (int i = 0; i < NParams(); ++i)
    SendParamValueToPage(i, GetParam(i)->GetNormalized(), true);
}

void QuilloTarvel::OnEditorOpened()
{
  SendParameterValuesToPage();

  json factoryPresets = json::array();
  for (int i = 0; i < NPresets(); ++i)
    factoryPresets.push_back(GetPresetName(i));
  const json info = {
      {"buildDate", __DATE__},
      {"copyright", kCopyright},
      {"dark", mPreferences.dark},
      {"dbRange", mPreferences.dbRange},
      {"factoryPresets", std::move(factoryPresets)},
      {"height", GetConfig().plugHeight},
      {"manufacturer", GetMfrName()},
      {"name", GetPluginName()},
      {"numChans", mStreamChannels.load(std::memory_order_relaxed)},
      {"tilt", mPreferences.tilt},
      {"trackname", GetTrackName()},
      {"version", GetPluginVersionStr()},
      {"width", GetConfig().plugWidth},
  };
  SendJsonToPage(kMsgTagPluginInfo, info);

  ScanUserPresets();
  SendJsonToPage(kMsgTagUserPresets, json(mUserPresetNames));

  if (!mLearnHarmonics.load() && !mLearnBalance.load())
    SendJsonToPage(kMsgTagLearning, json{{"msg", kLearningDoneCode}});

  mUiOpen = true;
  SetEditorReadsSpectra(true);
}

void QuilloTarvel::OnEditorClosed()
{
  mUiOpen = false;
  SetEditorReadsSpectra(false);
}

void QuilloTarvel::OnEditorIdle()
{
  const std::int32_t sampleRate = mStreamSampleRate.load(std::memory_order_relaxed);
  if (!mUiOpen || sampleRate == 0)
    return;
  // A state or preset restored meanwhile moved parameters without a word to the page.
  SendChangedParamValuesToPage();

  ChartFrame::Spectra spectra;
  {
    // Held only for the copy: the audio thread refreshes the copies under the same lock.
    std::lock_guard<std::mutex> lock(mSpectrumMutex);
    std::copy(mEditorInputSpectrum.begin(), mEditorInputSpectrum.end(), spectra.in.begin());
    std::copy(mEditorOutputSpectrum.begin(), mEditorOutputSpectrum.end(), spectra.out.begin());
  }

  int differing = 0;
  double largest = 0.0;
  for (int k = 0; k < ChartFrame::kBins; ++k)
  {
    const double d = std::abs(spectra.in[k] - spectra.out[k]);
    if (!(d > kSnapDiffThreshold))
      continue;
    if (differing < kSnapDiffLinesMax)
      writeLine("Snap diff at bin ", k, ": in=", spectra.in[k], " out=", spectra.out[k], " d=", d);
    ++differing;
    largest = std::max(largest, d);
  }
  if (differing > 0)
    writeLine("Snap diffs bins=", differing, " max=", largest);

  const ChartFrame::Frame frame = ChartFrame::Compute(spectra, static_cast<double>(sampleRate),
                                                      [this](double hz)
                                                      {
                                                        double product = 1.0;
                                                        for (const auto& band : mBands)
                                                          product *= band->getMagnitude(hz);
                                                        return product;
                                                      });
  int differingPoints = 0;
  double largestDb = 0.0;
  for (int i = 0; i < ChartFrame::kPoints; ++i)
  {
    const double d = std::abs(frame.in[i] - frame.out[i]);
    if (d > kSpectrumDiffThresholdDb)
      ++differingPoints;
    largestDb = std::max(largestDb, d);
  }
  if (differingPoints > 0)
    writeLine("Spectrum diff bins=", differingPoints, " maxDiff=", largestDb);
  SendJsonToPage(kMsgTagSpectrum, ChartFrame::ToJson(frame));

  if (mLearningDone.load())
  {
    SendParameterValuesToPage();
    SendJsonToPage(kMsgTagLearning, json{{"msg", kLearningDoneCode}});
    // Cleared after the message went out: a run that finishes later is reported on a later tick.
    mLearningDone.exchange(false);
  }
  else if (mLearnBalance.load())
  {
    SendJsonToPage(kMsgTagLearningStatus, json{{"msg", mLearnHarmonics.load() ? kCorrectiveStatus : kTonalStatus}});
  }
}

bool QuilloTarvel::OnTaggedMessage(int msgTag, int /*ctrlTag*/, int dataSize, const void* data)
{
  const std::string text(payloadText(dataSize, data));
  // Nothing from the page may end the program: a JSON error ends only the handling of its message.
  try
  {
    switch (msgTag)
    {
    case kMsgTagLoadFactoryPreset:
      if (text == "Empty")
      {
        // The defaults, followed by the engine, without touching learning or the learned bands.
        DefaultParamValues();
        NotifyAllParameters(kParamSourcePresetRecall);
        SendParameterValuesToPage();
      }
      else
      {
        RestorePreset(text);
      }
      break;
    case kMsgTagLoadUserPreset:
    {
      // A preset that cannot be loaded changes nothing, and the page says so: the list offered it.
      std::string why;
      if (!LoadUserPreset(text, &why))
        SendJsonToPage(kMsgTagLoadUserPreset, json{{"msg", "The preset \"" + text + "\" could not be read: " + why +
                                                               ". The settings were kept."}});
      break;
    }
    case kMsgTagSaveUserPreset:
      SaveUserPreset(text); // writes under mFileMutex, then lists the folder again
      SendJsonToPage(kMsgTagUserPresets, json(mUserPresetNames));
      break;
    case kMsgTagPreferences:
      ApplyPreferencesMessage(text);
      break;
    case kMsgTagLearning:
      switch (readInteger(text))
      {
      case 1:
        RestartLearning();
        break;
      case 0:
        StopLearning();
        break;
      default:
        break;
      }
      break;
    case kMsgTagResize:
      ApplyResizeMessage(text);
      break;
    default:
      break;
    }
  }
  catch (const std::exception& e)
  {
    std::cerr << "ERROR: page message " << msgTag << " not handled: " << e.what() << std::endl;
  }
  return true;
}

void QuilloTarvel::ApplyPreferencesMessage(const std::string& text)
{
  const json message = json::parse(text, nullptr, /*allow_exceptions*/ false);
  if (message.is_discarded() || !message.is_object())
    return;
  for (const char* key : {"dark", "tilt", "dbRange"})
    if (message.contains(key) && !message[key].is_string())
      return;
  if (message.contains("dark"))
    mPreferences.dark = readInteger(message["dark"].get_ref<const std::string&>());
  if (message.contains("tilt"))
    mPreferences.tilt = readFloat(message["tilt"].get_ref<const std::string&>());
  if (message.contains("dbRange"))
    mPreferences.dbRange = readInteger(message["dbRange"].get_ref<const std::string&>());
  SavePreferences(mPreferences);
}

void QuilloTarvel::ApplyResizeMessage(const std::string& text)
{
  const json message = json::parse(text, nullptr, /*allow_exceptions*/ false);
  if (message.is_discarded() || !message.is_object())
    return;
  const auto height = jsonInteger(message, "y");
  const auto width = jsonInteger(message, "x");
  if (!height || !width)
    return;
  if (WebViewHost* host = GetWebViewHost())
    host->SetWebViewBounds({0, 0, *width, *height}, 1.0f);
  EditorResize(*width, *height, true);
}
