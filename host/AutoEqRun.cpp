#include "host/AutoEqRun.h"

#include "host/HostError.h"
#include "host/HostedQuilloTarvel.h"
#include "platform/FileBytes.h"
#include "platform/ProgramFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

namespace
{
// Parameter indices of the plug-in.
enum Param
{
  kCorrective = 0,
  kTonal = 1,
  kBrightness = 2,
  kVShape = 3,
  kConstantLoudness = 4,
  kBypass = 5,
};

// Seconds of the input's end played once before rendering: more than the short-term meters' three
// seconds and the 8192-sample histories, so the render starts as on a second playback.
constexpr double kWarmUpSeconds = 10.0;
// Audio the learn pass may feed past its passes while the learner's loudness has settled: the learner hands its
// recording over after two seconds of steady loudness.
constexpr double kHandOverGraceSeconds = 3.0;

const char* const kHarmonicPhase = "Setting up corrective EQ ...";
const char* const kBalancePhase = "Setting up tonal EQ ...";

// Checks the chunk at `pos` of `bytes`: four length bytes whose length reaches exactly to the end, then a
// JSON object. Returns an empty text when it is good, else the reason.
std::string chunkProblem(const IByteChunk& bytes, int pos)
{
  std::int32_t length = 0;
  if (bytes.Get(&length, pos) < 0)
    return "it is too short to hold a state chunk";
  const std::int64_t end = static_cast<std::int64_t>(pos) + 4 + length;
  if (length < 1 || end != bytes.Size())
    return "its length field (" + std::to_string(length) + " bytes) does not match the file";
  const char* text = reinterpret_cast<const char*>(bytes.GetData()) + pos + 4;
  const nlohmann::json parsed = nlohmann::json::parse(text, text + length, nullptr, false);
  if (parsed.is_discarded())
    return "its text is not valid JSON";
  if (!parsed.is_object() || !parsed.contains("params"))
    return "its JSON holds no parameters";
  return {};
}

// Whether two band lists place the same bands (index, type, frequency, Q). Gains are left out: they
// follow the amounts, which a restore brings up to date from the parameters.
bool sameLayout(const std::vector<BandRow>& a, const std::vector<BandRow>& b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const BandRow& x, const BandRow& y) {
                      return x.index == y.index && x.type == y.type && x.hz == y.hz &&
                             std::fabs(x.q - y.q) <= 1e-9 * std::fabs(x.q);
                    });
}

// "0 (cut, 220 Hz), 34 (tilt, 1000 Hz)", or "none".
std::string bandList(const std::vector<BandRow>& bands)
{
  std::string text;
  for (const BandRow& b : bands)
    text += (text.empty() ? "" : ", ") + std::to_string(b.index) + " (" + b.role + ", " + std::to_string(b.hz) + " Hz)";
  return text.empty() ? "none" : text;
}

[[noreturn]] void refuse(const std::string& path, const std::string& what, const std::string& why)
{
  throw HostError(HostError::kInput, path + ": not a QuilloTarvel " + what + " (" + why +
                                         "); the plug-in would fall back to default settings, so nothing was rendered");
}

// A state the plug-in could not have written (a value out of its range, a number that is not finite): the
// plug-in refuses it whole, and the run ends before any output.
void refuseValues(HostDriver& probe, const IByteChunk& bytes, int pos, const std::string& path, const std::string& what)
{
  const auto& plugin = static_cast<HostedQuilloTarvel&>(probe.GetPlugin());
  if (const auto fault = plugin.CheckStateChunk(bytes, pos))
    throw HostError(HostError::kInput,
                    path + ": the plug-in refuses this " + what + ": " + fault->describe() + "; nothing was rendered");
}
} // namespace

StateSource checkStateFile(const std::string& path)
{
  StateSource source;
  source.kind = StateSource::Kind::kState;
  source.path = path;
  if (!ReadFileBytes(path, source.bytes))
    throw HostError(HostError::kInput, path + ": cannot read the state file");
  HostDriver probe(&HostedQuilloTarvel::Create);
  refuseValues(probe, source.bytes, 0, path, "state");
  if (const std::string why = chunkProblem(source.bytes, 0); !why.empty())
    refuse(path, "state", why);
  return source;
}

StateSource checkPresetFile(const std::string& path)
{
  StateSource source;
  source.kind = StateSource::Kind::kPreset;
  source.path = path;
  if (!ReadFileBytes(path, source.bytes))
    throw HostError(HostError::kInput, path + ": cannot read the preset file");
  // The plug-in's own identity decides whether the program file is one of its own.
  HostDriver probe(&HostedQuilloTarvel::Create);
  const auto contents = ProgramFile::Read(source.bytes, probe.GetPlugin().GetUniqueID());
  if (!contents)
    refuse(path, "preset", "its header is not a program file of this plug-in");
  if (contents->form == ProgramFile::Contents::Form::kChunk)
  {
    refuseValues(probe, source.bytes, contents->statePos, path, "preset");
    if (const std::string why = chunkProblem(source.bytes, contents->statePos); !why.empty())
      refuse(path, "preset", why);
  }
  return source;
}

AutoEqRun::AutoEqRun(const HostOptions& options, AudioReader& input, Progress& progress,
                     const std::atomic<bool>& interrupted)
    : mOptions(options), mInput(input), mProgress(progress), mInterrupted(interrupted)
{
  const auto nch = static_cast<std::size_t>(input.numChannels());
  const auto block = static_cast<std::size_t>(options.blockSize);
  mInterleaved.assign(nch * block, 0.0);
  mInterleavedOut.assign(nch * block, 0.0);
  mIn.assign(nch, std::vector<double>(block));
  mOut.assign(nch, std::vector<double>(block));
}

AutoEqRun::~AutoEqRun() = default;

std::unique_ptr<HostDriver> AutoEqRun::makeInstance(HostedQuilloTarvel*& plugin) const
{
  auto driver = std::make_unique<HostDriver>(&HostedQuilloTarvel::Create);
  plugin = static_cast<HostedQuilloTarvel*>(&driver->GetPlugin());
  const int nch = mInput.numChannels();
  if (!driver->SetChannels(nch, nch))
    throw HostError(HostError::kProcessing, "the plug-in refused " + std::to_string(nch) + " channels");
  if (!driver->SetupProcessing(mInput.sampleRate(), mOptions.blockSize))
    throw HostError(HostError::kProcessing, "the plug-in refused " + std::to_string(mInput.sampleRate()) +
                                                " Hz with blocks of " + std::to_string(mOptions.blockSize));
  return driver;
}

void AutoEqRun::applyParameters(HostDriver& driver, bool all) const
{
  const auto set = [&driver, all](int idx, std::optional<double> value)
  {
    if (value)
      driver.SetParameterPlain(idx, *value);
    else if (all)
      driver.SetParameterPlain(idx, driver.GetParam(idx)->GetDefault());
  };
  set(kCorrective, mOptions.corrective);
  set(kTonal, mOptions.tonal);
  set(kBrightness, mOptions.brightness);
  set(kVShape, mOptions.vshape);
  set(kConstantLoudness, mOptions.constantLoudness ? std::optional<double>(1.0) : std::nullopt);
  set(kBypass, mOptions.bypass ? std::optional<double>(1.0) : std::nullopt);
}

void AutoEqRun::checkInterrupted() const
{
  if (mInterrupted.load())
    throw HostError(HostError::kProcessing, "interrupted; no file written");
}

void AutoEqRun::readLooped(int frames)
{
  const int nch = mInput.numChannels();
  for (int done = 0; done < frames;)
  {
    done += mInput.read(mInterleaved.data() + static_cast<std::ptrdiff_t>(done) * nch, frames - done);
    if (done < frames)
      mInput.seek(0);
  }
}

void AutoEqRun::process(HostDriver& driver, int frames)
{
  const int nch = mInput.numChannels();
  for (int ch = 0; ch < nch; ++ch)
  {
    double* dst = mIn[static_cast<std::size_t>(ch)].data();
    const double* src = mInterleaved.data() + ch;
    for (int i = 0; i < frames; ++i)
      dst[i] = src[static_cast<std::ptrdiff_t>(i) * nch];
  }
  const double* inPtrs[2] = {mIn[0].data(), mIn[static_cast<std::size_t>(nch - 1)].data()};
  double* outPtrs[2] = {mOut[0].data(), mOut[static_cast<std::size_t>(nch - 1)].data()};
  driver.Process(inPtrs, outPtrs, frames);
}

void AutoEqRun::learn(RunReport& report)
{
  mLearnDriver = makeInstance(mLearnPlugin);
  applyParameters(*mLearnDriver, true);
  HostDriver& driver = *mLearnDriver;
  HostedQuilloTarvel& plugin = *mLearnPlugin;
  const int rate = mInput.sampleRate();
  const int block = mOptions.blockSize;

  // The file's length is the header's word until the first pass has reached its end.
  const auto budget = [this] { return mInput.frames() * mOptions.learnPasses; };
  const auto handOverGrace = static_cast<std::int64_t>(kHandOverGraceSeconds * rate);
  mProgress.start(kHarmonicPhase, static_cast<double>(budget()) / rate);
  std::int64_t fed = 0;
  const auto learnStart = std::chrono::steady_clock::now();
  mInput.seek(0);

  // Whole host blocks, the input looping seamlessly (a DAW's loop playback).
  while (plugin.learning())
  {
    // Past the passes, only a learner whose loudness has settled (it hands over within two seconds of audio) gets
    // more audio, and one whose result waits for the next block to place it.
    if (fed >= budget() && !plugin.balanceResultReady() &&
        (!plugin.balanceResultPending() || fed >= budget() + handOverGrace))
      break;
    mProgress.setPhase(plugin.learningHarmonics() ? kHarmonicPhase : kBalancePhase);
    checkInterrupted();
    readLooped(block);
    process(driver, block);
    fed += block;
    mProgress.update(static_cast<double>(std::min(fed, budget())) / rate);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - learnStart).count();
  if (!plugin.learning())
    mProgress.complete();
  mProgress.finish();

  report.source = "learned";
  report.learnedSeconds = static_cast<double>(fed) / rate;
  report.learnSpeed = wall > 0.0 ? report.learnedSeconds / wall : 0.0;
  report.harmonicPhaseFinished = !plugin.learningHarmonics();
  report.learningFinished = !plugin.learning();
  if (!report.learningFinished)
  {
    const std::vector<BandRow> placed = plugin.bands();
    const auto cuts = std::count_if(placed.begin(), placed.end(), [](const BandRow& b) { return b.role == "cut"; });
    if (plugin.learningHarmonics() && plugin.foundFilterCount() == 0)
      report.learningNote = "the corrective phase found no resonance between the harmonics of the strongest "
                            "frequency, and the tonal balance only starts after it, so no band was placed";
    else if (plugin.learningHarmonics())
      report.learningNote = "the corrective phase had not settled (it needs the finder's result to stay the same "
                            "for five seconds of audio), so no cut band and no tonal balance were placed";
    else
      report.learningNote = "the corrective phase placed " + std::to_string(cuts) +
                            " cut band(s), but the tonal balance was not measured (its loudness never settled)";
    report.learningNote += "; learning was stopped there";
    if (plugin.foundFilterCount() != 0 || !plugin.learningHarmonics())
      report.learningNote += ". A longer input or more --learn-passes may help";
    if (mOptions.bypass)
      report.learningNote = "\"Bypass\" is on, so the plug-in neither learned nor processed";
    // What the editor's stop button does: both phases off, the bands kept as they are.
    plugin.StopLearning();
  }
  mState.Clear();
  driver.GetState(mState);
}

void AutoEqRun::render(const StateSource& source, RunReport& report, RenderListener& listener)
{
  HostedQuilloTarvel* restored = nullptr;
  mRenderDriver = makeInstance(restored);

  if (source.kind == StateSource::Kind::kPreset)
  {
    if (!mRenderDriver->LoadProgramFile(source.path))
      throw HostError(HostError::kInput, source.path + ": the plug-in refused the preset; nothing was rendered");
    report.source = "restored from preset " + source.path;
  }
  else
  {
    if (source.kind == StateSource::Kind::kState)
    {
      mState = source.bytes;
      report.source = "restored from state " + source.path;
    }
    if (mRenderDriver->SetState(mState, 0) < 1)
      throw HostError(HostError::kInput, (source.path.empty() ? std::string("the learned state") : source.path) +
                                             ": the plug-in refused the state; nothing was rendered");
  }
  // The render pass only plays: a state saved while learning ran (or one without learning flags) would
  // otherwise go on learning and move the bands in the middle of the output.
  if (restored->learning())
  {
    if (source.kind != StateSource::Kind::kLearn)
      report.learningNote = "the state was saved while learning ran; learning stays stopped and the bands "
                            "placed so far are used";
    restored->StopLearning();
  }
  if (source.kind != StateSource::Kind::kLearn)
  {
    report.learningFinished = true;
    report.harmonicPhaseFinished = true;
    mState.Clear();
    mRenderDriver->GetState(mState);
  }

  HostDriver* driver = mRenderDriver.get();
  mRenderPlugin = restored;
  if (source.kind == StateSource::Kind::kLearn)
  {
    const std::vector<BandRow> learned = mLearnPlugin->bands();
    const std::vector<BandRow> fromState = restored->bands();
    if (!sameLayout(learned, fromState))
    {
      // The state chunk does not bring back the bands learning placed (a state taken while learning was
      // unfinished can carry results that were never placed): render with the instance that learned, and
      // say that a saved state will not reproduce this output.
      driver = mLearnDriver.get();
      mRenderPlugin = mLearnPlugin;
      report.warnings.push_back("the plug-in's state chunk restores the bands " + bandList(fromState) +
                                " where learning placed " + bandList(learned) +
                                "; the learning instance rendered, so --state-in with this state will not "
                                "reproduce this output");
    }
  }
  HostedQuilloTarvel& plugin = *mRenderPlugin;
  applyParameters(*driver, false);

  const int rate = mInput.sampleRate();
  const int nch = mInput.numChannels();
  const int block = mOptions.blockSize;
  const std::int64_t length = mInput.frames();
  auto warmUp = std::min<std::int64_t>(length, static_cast<std::int64_t>(kWarmUpSeconds * rate));
  double doneSeconds = 0.0;
  const auto start = std::chrono::steady_clock::now();
  mProgress.start("Rendering ...", static_cast<double>(warmUp + length) / rate);
  if (!mInput.seek(length - warmUp))
  {
    // A file that cannot go to its last seconds warms up on its first.
    mInput.seek(0);
  }
  while (warmUp > 0)
  {
    checkInterrupted();
    const int got = mInput.read(mInterleaved.data(), static_cast<int>(std::min<std::int64_t>(block, warmUp)));
    if (got == 0)
      break;
    process(*driver, got);
    warmUp -= got;
    doneSeconds += static_cast<double>(got) / rate;
    mProgress.update(doneSeconds);
  }

  // The latency is known once a block has run; the flush plays that many frames of silence after the end.
  const int latency = std::max(0, driver->GetReportedLatency());
  int toDrop = latency;
  int flush = latency;
  bool atEnd = false;
  mInput.seek(0);
  for (;;)
  {
    checkInterrupted();
    const int got = atEnd ? 0 : mInput.read(mInterleaved.data(), block);
    atEnd = atEnd || got < block;
    int frames = got;
    if (atEnd)
    {
      const int silence = std::min(block - got, flush);
      std::fill_n(mInterleaved.begin() + static_cast<std::ptrdiff_t>(got) * nch,
                  static_cast<std::ptrdiff_t>(silence) * nch, 0.0);
      frames += silence;
      flush -= silence;
    }
    if (frames == 0)
      break;
    listener.inputFrames(mInterleaved.data(), got);
    process(*driver, frames);
    for (int ch = 0; ch < nch; ++ch)
    {
      const double* src = mOut[static_cast<std::size_t>(ch)].data();
      double* dst = mInterleavedOut.data() + ch;
      for (int i = 0; i < frames; ++i)
        dst[static_cast<std::ptrdiff_t>(i) * nch] = src[i];
    }
    const int dropped = std::min(toDrop, frames);
    toDrop -= dropped;
    listener.outputFrames(mInterleavedOut.data() + static_cast<std::ptrdiff_t>(dropped) * nch, frames - dropped);
    doneSeconds += static_cast<double>(got) / rate;
    mProgress.update(doneSeconds);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mProgress.finish();

  report.latency = latency;
  report.renderSpeed = wall > 0.0 ? doneSeconds / wall : 0.0;
  report.bands = plugin.bands();
  for (int i = 0; i < driver->NParams(); ++i)
  {
    const IParam* param = driver->GetParam(i);
    const bool onOff = param->GetStepped() && param->GetMin() == 0.0 && param->GetMax() == 1.0;
    report.parameters.push_back({param->GetName(), driver->GetParameterPlain(i), onOff ? "" : " %"});
  }
}

void AutoEqRun::run(const StateSource& source, RunReport& report, RenderListener& listener)
{
  if (source.kind == StateSource::Kind::kLearn)
    learn(report);
  render(source, report, listener);
}

bool AutoEqRun::savePreset(const std::string& path)
{
  // The learn pass's instance when there was one (its state is the learned one), else the render's.
  HostDriver* driver = mLearnDriver ? mLearnDriver.get() : mRenderDriver.get();
  return driver && driver->SaveProgramFile(path);
}

double AutoEqRun::curveDb(double hz) const { return mRenderPlugin ? mRenderPlugin->curveDb(hz) : 0.0; }
