// The plug-in's state reader on arbitrary bytes from arbitrary positions: a chunk with a value the plug-in never
// writes is refused whole and changes nothing; any other is read, what it restored is written, read and written
// again, and one audio block goes through it. What a state it took gives a listener is, at each of a few
// frequencies, never louder than the loudest state the plug-in can write.
#include "fuzz/FuzzQuilloTarvel.h"
#include "learning/BalanceLearner.h"
#include "platform/JsonText.h"
#include "plugin/StateChunkFrame.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace
{
using Session = FuzzQuilloTarvel::Session;

// The probe: a sine at each of these frequencies in turn, faded in and out over 5 ms so that no step rings the
// filters. The first waits until every setting has glided to its value (100 ms after a state read), the others a
// little for the filters to settle; then the peak is taken over 20 ms.
constexpr std::array<double, 5> kProbeHz = {50.0, 200.0, 800.0, 3200.0, 12800.0};
constexpr double kProbeAmplitude = 0.1;
constexpr double kFadeSeconds = 0.005;
constexpr double kFirstSettleSeconds = 0.11;
constexpr double kSettleSeconds = 0.03;
constexpr double kMeasureSeconds = 0.02;
// "Constant loudness" lifts the output by at most 12 dB.
constexpr double kConstantLoudnessLift = 3.9810717055349722;
// What the filters' transients may add.
constexpr double kMargin = 1.26; // 2 dB

using Peaks = std::array<double, kProbeHz.size()>;

// The largest output sample at each probe frequency, through what the instance holds now.
Peaks PeaksOf(const Session& session)
{
  const double rate = Session::kRate;
  const auto frames = [rate](double seconds) { return static_cast<int>(seconds * rate); };
  Peaks peaks{};
  std::vector<double> left, right;
  for (std::size_t f = 0; f < kProbeHz.size(); ++f)
  {
    const int fade = frames(kFadeSeconds);
    const int settle = frames(f == 0 ? kFirstSettleSeconds : kSettleSeconds);
    const int measure = frames(kMeasureSeconds);
    const int total = fade + settle + measure + fade;
    left.assign(static_cast<std::size_t>(total), 0.0);
    for (int i = 0; i < total; ++i)
    {
      const int edge = std::min(i, total - 1 - i);
      const double envelope = edge < fade ? 0.5 - 0.5 * std::cos(M_PI * edge / fade) : 1.0;
      left[static_cast<std::size_t>(i)] = envelope * kProbeAmplitude * std::sin(2.0 * M_PI * kProbeHz[f] * i / rate);
    }
    right = left;
    double* channels[2] = {left.data(), right.data()};
    session.driver->Process(channels, channels, total);
    for (int i = fade + settle; i < fade + settle + measure; ++i)
      peaks[f] = std::max(
          {peaks[f], std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
  }
  return peaks;
}

// The loudest the plug-in's own states can be at each probe frequency: every balance band at its largest boost,
// "Tonal Shaping" at 200 %, "VShape" at 100 %, "Brightness" at either end, no high-pass and no cut. (A boost or cut
// band is louder at every frequency the larger its gain; the cuts and the high-pass only take away.)
const Peaks& LoudestPeaks(const Session& session)
{
  static const Peaks loudest = [&session]
  {
    Peaks peaks{};
    for (const double brightness : {-100.0, 100.0})
    {
      // The baseline's own state (learning stopped, no cut, "Constant loudness" and "Bypass" off) with every
      // balance band at its largest boost, the high-pass off and the amounts at the loud ends.
      nlohmann::json state = nlohmann::json::parse(ReadStateChunkText(session.baseline, 0).text);
      nlohmann::json& balance = state["learningState"]["balanceEQ"];
      for (nlohmann::json& band : balance["bands"])
        band["gainDB"] = BalanceLearner::kMaxCorrectionDb;
      balance["hpFreq"] = -1.0;
      // The parameters in index order: "Corrective EQ", "Tonal Shaping", "Brightness", "VShape".
      for (const auto& [index, value] : {std::pair{0, 200.0}, {1, 200.0}, {2, brightness}, {3, 100.0}})
        state["params"][index]["value"] = value;
      IByteChunk chunk;
      AppendStateChunkText(chunk, JsonText(state));
      if (session.plugin->ReadStateChunk(chunk, 0) != chunk.Size())
        std::abort();
      const Peaks these = PeaksOf(session);
      for (std::size_t f = 0; f < peaks.size(); ++f)
        peaks[f] = std::max(peaks[f], these[f]);
    }
    session.Reset(false);
    return peaks;
  }();
  return loudest;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4 || size > (1u << 20))
    return 0;
  static const FuzzQuilloTarvel::Session session;
  static const Peaks& loudest = LoudestPeaks(session);
  session.Reset(false);

  // The first four bytes choose the start position: near the chunk, or anywhere an int reaches.
  int32_t raw = 0;
  std::memcpy(&raw, data, 4);
  const int startPos = (raw & 1) ? raw : (raw >> 1) % 64;
  IByteChunk chunk;
  chunk.PutBytes(data + 4, static_cast<int>(size - 4));

  const bool refused = session.plugin->CheckStateChunk(chunk, startPos).has_value();
  IByteChunk before;
  session.plugin->WriteStateChunk(before);
  const int result = session.plugin->ReadStateChunk(chunk, startPos);
  if (refused)
  {
    IByteChunk after;
    session.plugin->WriteStateChunk(after);
    if (result != -1 || !after.IsEqual(before))
      std::abort();
  }
  else if (result != ReadStateChunkText(chunk, startPos).result)
    std::abort();
  session.CheckParameters();

  // A state that was read as JSON is one the plug-in reads back as it wrote it. (A text that is not JSON sent the
  // read to the binary reader, which only sets parameters.)
  if (nlohmann::json::accept(ReadStateChunkText(chunk, startPos).text))
  {
    IByteChunk written;
    if (!session.plugin->WriteStateChunk(written))
      std::abort();
    if (session.plugin->ReadStateChunk(written, 0) != written.Size())
      std::abort();
    IByteChunk again;
    session.plugin->WriteStateChunk(again);
    if (!again.IsEqual(written))
      std::abort();
  }

  session.CheckBlock();
  if (!refused)
  {
    // Each probe frequency through what the state set up, learning stopped: no louder than the loudest own state.
    const double lift = session.plugin->GetParam(4)->Value() >= 0.5 ? kConstantLoudnessLift : 1.0;
    const Peaks peaks = PeaksOf(session);
    for (std::size_t f = 0; f < peaks.size(); ++f)
      if (peaks[f] > loudest[f] * lift * kMargin)
        std::abort();
  }
  return 0;
}
