#include "platform/JsonText.h"
#include "plugin/JsonValues.h"
#include "plugin/QuilloTarvel.h"
#include "plugin/StateChunkFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The state chunk: an int32 length, then compact JSON with sorted keys:
//   {"learningState":{"balanceEQ":{"bands":[6 x {"filterType","freq","gainDB","q"}],"hpFreq"},
//                     "harmonicFinder":{"dynThreshold","filtersData":[{"binsBW","centerBin","level"}...],
//                                       "foundFilters"},
//                     "mLearnBalance","mLearnHarmonics"},
//    "params":[6 x {"name","value"}],"version":"1.0.2"}
// Hosts keep it in their sessions and user presets carry it, so its bytes stay as they are from version to version.

namespace
{
using nlohmann::json;

constexpr const char* kStateVersion = "1.0.2";
constexpr double kHighPassQ = 0.7;
constexpr double kLowestHighPassHz = 20.0;
constexpr int kHighPassType = 2;

// Whole hertz toward zero, held within the int range (a chunk may carry 1e300).
int truncatedHz(double hz)
{
  if (std::isnan(hz))
    return 0;
  constexpr double lowest = std::numeric_limits<int>::lowest();
  constexpr double highest = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(std::trunc(hz), lowest, highest));
}

// The members of an object that must be there: a missing one throws (json::out_of_range), like a wrong type.
const json& member(const json& object, const char* key) { return object.at(key); }

bool has(const json& object, const char* key) { return object.is_object() && object.contains(key); }
} // namespace

bool QuilloTarvel::WriteStateChunk(IByteChunk& chunk)
{
  // The finder's list belongs to the audio thread while a block runs.
  RunBetweenBlocks(
      [&]
      {
        json params = json::array();
        for (int i = 0; i < NParams(); ++i)
          params.push_back({{"name", GetParam(i)->GetName()}, {"value", GetParam(i)->Value()}});

        json bands = json::array();
        for (unsigned b = 0; b < BalanceLearner::kNumBands; ++b)
          bands.push_back({{"filterType", mLearner->getBandType(b)},
                           {"freq", mLearner->getBandFreq(b)},
                           {"gainDB", mLearner->getBandGain(static_cast<int>(b))},
                           {"q", mLearner->getBandQ(b)}});

        json filters = json::array();
        for (const FoundFilter& f : mHarmonicFinder->getFoundFilters())
          filters.push_back({{"binsBW", f.binsBW}, {"centerBin", f.centerBin}, {"level", f.level}});

        const json state = {{"learningState",
                             {{"balanceEQ", {{"bands", std::move(bands)}, {"hpFreq", mLearner->getHighPassFreq()}}},
                              {"harmonicFinder",
                               {{"dynThreshold", mHarmonicFinder->getDynThreshold()},
                                {"filtersData", std::move(filters)},
                                {"foundFilters", mFoundFilterCount.load(std::memory_order_relaxed)}}},
                              {"mLearnBalance", mLearnBalance.load()},
                              {"mLearnHarmonics", mLearnHarmonics.load()}}},
                            {"params", std::move(params)},
                            {"version", kStateVersion}};
        AppendStateChunkText(chunk, JsonText(state));
      });
  return chunk.Size() > 0;
}

QuilloTarvel::ExaminedState QuilloTarvel::ExamineStateChunk(const IByteChunk& chunk, int startPos) const
{
  ExaminedState state;
  state.frame = ReadStateChunkText(chunk, startPos);
  try
  {
    state.root = json::parse(state.frame.text); // an empty text is a parse error too
    state.parsed = true;
  }
  catch (const json::exception&)
  {
  }
  if (state.parsed)
  {
    state.fault = FindStateFault(state.root);
    return state;
  }
  state.fault = FindNonFiniteNumber(state.frame.text);
  if (state.fault)
    return state;
  // Not JSON: the binary reader's values, which a NaN or an infinity would reach as the default or a range end.
  for (int i = 0; i < NParams() && startPos >= 0; ++i)
  {
    const std::int64_t at = static_cast<std::int64_t>(startPos) + 8 * i;
    double value = 0.0;
    if (at > std::numeric_limits<int>::max() || chunk.Get(&value, static_cast<int>(at)) < 0)
      break;
    if (!std::isfinite(value))
    {
      state.fault = StateFault{"\"" + std::string(GetParam(i)->GetName()) + "\" in the binary form (bytes " +
                                   std::to_string(8 * i) + " to " + std::to_string(8 * i + 7) + ")",
                               std::isnan(value) ? "NaN"
                               : value > 0       ? "Infinity"
                                                 : "-Infinity",
                               "a finite number"};
      break;
    }
  }
  return state;
}

std::optional<StateFault> QuilloTarvel::CheckStateChunk(const IByteChunk& chunk, int startPos) const
{
  return ExamineStateChunk(chunk, startPos).fault;
}

int QuilloTarvel::ReadStateChunk(const IByteChunk& chunk, int startPos)
{
  // Parsed and checked before the audio thread is held off: only applying the state has to wait for a gap
  // between blocks. A chunk with a value the plug-in never writes is refused whole, before anything changes.
  const ExaminedState state = ExamineStateChunk(chunk, startPos);
  if (state.fault)
    return -1;

  RunBetweenBlocks(
      [&]
      {
        bool applied = false;
        if (state.parsed)
        {
          try
          {
            ApplyStateJson(state.root);
            applied = true;
          }
          catch (const json::exception&)
          {
          }
        }
        // On any error what was applied before it stays; the chunk may hold the framework's binary format instead.
        if (!applied)
          UnserializeParams(chunk, startPos);
        NotifyAllParameters(kParamSourcePresetRecall);
      });
  return state.frame.result;
}

void QuilloTarvel::ApplyStateJson(const json& root)
{
  if (!root.is_object() && !root.is_null())
    throw json::type_error::create(302, "state must be an object", &root);

  // Parameters by name; a later element with the same name wins.
  if (has(root, "params") && !root["params"].is_null())
  {
    const json& params = root["params"];
    if (!params.is_array())
      throw json::type_error::create(302, "\"params\" must be an array", &params);
    for (const json& element : params)
    {
      if (!element.is_object() || !member(element, "name").is_string())
        throw json::type_error::create(302, "a parameter needs a string \"name\"", &element);
      const std::string& name = element["name"].get_ref<const std::string&>();
      for (int i = 0; i < NParams(); ++i)
        if (GetParam(i)->GetName() == name)
          GetParam(i)->Set(JsonNumber(member(element, "value"))); // rounds to the step, limits to the range
    }
  }

  if (!has(root, "learningState") || !root["learningState"].is_object())
    return;
  const json& learning = root["learningState"];

  for (auto [key, flag] : {std::pair{"mLearnBalance", &mLearnBalance}, std::pair{"mLearnHarmonics", &mLearnHarmonics}})
    if (learning.contains(key))
    {
      if (!learning[key].is_boolean())
        throw json::type_error::create(302, std::string(key) + " must be a boolean", &learning[key]);
      flag->exchange(learning[key].get<bool>());
    }

  // The learned region holds what the state sets up and nothing else, whatever this instance had read or
  // learned before; and the sound starts afresh from it, as a new instance's that read the state.
  for (int i = 0; i < kNumLearnedBands; ++i)
    mBands[static_cast<std::size_t>(i)]->setEnabled(false);
  RestartSound();

  // A state saved while a phase was still to run goes on learning: a harmonic phase still to run starts over
  // with the restored list, and the balance result is placed when the balance phase comes to it.
  const LearningAhead ahead{mLearnHarmonics.load(), mLearnHarmonics.load() || mLearnBalance.load()};
  if (ahead.harmonics)
    RearmHarmonicPhase();
  if (ahead.any)
  {
    ArmSettleCountdown();
    mLearningDone.exchange(false);
  }

  if (has(learning, "harmonicFinder"))
    ApplyHarmonicFinderState(learning["harmonicFinder"], ahead);
  bool learned = false;
  if (has(learning, "balanceEQ") && has(learning["balanceEQ"], "bands"))
    learned = ApplyBalanceState(learning["balanceEQ"], ahead);
  // A learner that had not finished records again. One that had (its run ended, and the next block would have
  // placed the result) stays Finished, and the balance phase places the restored result.
  if (ahead.harmonics || (ahead.any && !learned))
    mLearner->resumeRecording();
}

void QuilloTarvel::ApplyHarmonicFinderState(const json& finder, LearningAhead ahead)
{
  if (!finder.is_object())
    return;
  if (finder.contains("foundFilters"))
    mFoundFilterCount.store(JsonInt32(finder["foundFilters"]), std::memory_order_relaxed);
  if (!finder.contains("filtersData") || !finder.contains("dynThreshold"))
    return;

  const double threshold = JsonNumber(finder["dynThreshold"]);
  const json& filters = finder["filtersData"];
  mHarmonicFinder->clearFoundFilters();
  if (!filters.is_array() && !filters.is_object() && !filters.is_null())
    throw json::type_error::create(302, "\"filtersData\" must be an array", &filters);
  // An object's values count in the order of their keys.
  for (const json& f : filters)
  {
    if (!f.is_object())
      throw json::type_error::create(302, "a found filter must be an object", &f);
    FoundFilter filter;
    filter.centerBin = JsonInt32(member(f, "centerBin"));
    filter.binsBW = JsonInt32(member(f, "binsBW"));
    filter.level = JsonNumber(member(f, "level"));
    mHarmonicFinder->appendFoundFilter(filter);
  }
  mHarmonicFinder->setDynThreshold(threshold);
  // A harmonic phase still to run sets the cut bands up when it ends, as it does for a new instance.
  if (!ahead.harmonics)
    SetUpCutBands();
}

bool QuilloTarvel::ApplyBalanceState(const json& balance, LearningAhead ahead)
{
  // The balance bands follow the cut bands, as the audio path places them.
  const int p = std::max(0, std::min<int>(mFoundFilterCount.load(std::memory_order_relaxed), kMaxCutBands));
  const double tonal = mTonalAmount.load(std::memory_order_relaxed);

  const json& bands = balance["bands"];
  if (!bands.is_array() && !bands.is_null())
    throw json::type_error::create(302, "\"bands\" must be an array", &bands);
  // A learner whose gains are all 0 has no result of a run: it is new or was restarted, and its high-pass is
  // the default (or what a restart left), not one that learning placed.
  bool learned = false;
  for (std::size_t i = 0; i < BalanceLearner::kNumBands && i < bands.size(); ++i)
  {
    const json& b = bands[i];
    if (!b.is_object())
      throw json::type_error::create(302, "a balance band must be an object", &b);
    const double gainDb = JsonNumber(member(b, "gainDB"));
    mLearner->setBandGain(static_cast<int>(i), gainDb);
    learned = learned || gainDb != 0.0;
    // While a phase is still to run, the bands go in when the balance phase places its result (after the
    // harmonic phase the region's layout may have moved).
    if (gainDb == 0.0 || ahead.any)
      continue;
    // The learner keeps its own band layout: type, frequency and Q set only the chain's band.
    const double freq = JsonNumber(member(b, "freq"));
    const double q = JsonNumber(member(b, "q"));
    const int type = JsonInt32(member(b, "filterType"));
    eqBand& band = *mBands[static_cast<std::size_t>(p) + i];
    band.setEnabled(true);
    band.setType(type);
    band.setFrequency(truncatedHz(freq));
    band.setQ(q);
    band.setGain(gainDb * tonal);
  }

  if (balance.contains("hpFreq"))
  {
    const double h = JsonNumber(balance["hpFreq"]);
    mLearner->setHighPassFreq(h); // a negative value switches the learner's high-pass off
    // Only where learning placed it: with a placed balance result.
    if (h > kLowestHighPassHz && learned && !ahead.any)
    {
      eqBand& band = *mBands[static_cast<std::size_t>(p) + BalanceLearner::kNumBands];
      band.setEnabled(true);
      band.setType(kHighPassType);
      band.setFrequency(truncatedHz(h));
      band.setQ(kHighPassQ);
      band.setGain(0.0);
    }
  }
  return learned;
}

void QuilloTarvel::RestartSound()
{
  // Before the working rate is prepared (no stream settings yet, or a change the next block applies) that
  // preparation starts everything afresh anyway.
  if (mReinitPending.load(std::memory_order_relaxed))
    return;
  // What the working rate's preparation does, but for the factor and the latency, which stay: the bands take
  // their settings at the next block without a glide and with silent histories, the oversampler's filters are
  // cleared (its buffers are sized already, so nothing grows).
  const int multiplier = mOversampler.factor() == Oversampler::Factor::k2x ? 2 : 1;
  mOversampler.reset(GetBlockSize());
  for (auto& band : mBands)
    band->prepare(mStreamSampleRate.load(std::memory_order_relaxed) * multiplier);
  // "Constant loudness" compares the last 3 s of input and output: they start again with the state.
  for (AutoGainLUFSShortTerm* meter : {&mInputMeter, &mOutputMeter})
    meter->resetGain();
}

void QuilloTarvel::RearmHarmonicPhase()
{
  mHarmonicFinder->reset();
  mFoundFilterCount.store(0, std::memory_order_relaxed);
  ClearAnalysisBuffers();
  // The spectra come every 2048 samples from the phase's next block, and the first one is analysed once a
  // block is heard.
  mSpectraRestartPending.store(true, std::memory_order_relaxed);
}
