#include "host/HostProgram.h"

#include "host/AudioFile.h"
#include "host/AutoEqRun.h"
#include "host/CurvePlot.h"
#include "host/DiagnosticsLog.h"
#include "host/HostError.h"
#include "host/HostOptions.h"
#include "host/PendingOutputs.h"
#include "host/Progress.h"
#include "host/RenderMeasurements.h"
#include "host/RunReport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace
{
namespace fs = std::filesystem;

std::atomic<bool> gInterrupted{false};
std::atomic<int> gSignal{0};

extern "C" void onInterrupt(int signal)
{
  gSignal.store(signal);
  gInterrupted.store(true);
}

// Ctrl-C, a kill (SIGTERM), a closed terminal or SSH session, Ctrl-\ and a closed pipe all end the passes at the
// next block; no result file is left behind. SIGKILL cannot be caught: it can leave the hidden temporary files,
// never a half-written result. A file size limit makes a write fail with its reason instead of ending the
// program on the spot.
void installSignalHandlers()
{
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  // Reads and writes go on where the signal met them; the flag ends the run at the next block.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::string signalName(int signal)
{
  switch (signal)
  {
  case SIGINT:
    return "SIGINT";
  case SIGTERM:
    return "SIGTERM";
  case SIGHUP:
    return "SIGHUP";
  case SIGQUIT:
    return "SIGQUIT";
  case SIGPIPE:
    return "SIGPIPE";
  default:
    return "signal " + std::to_string(signal);
  }
}

// Standard output that did not take what the run wrote there. Its message says what was lost; the SIGPIPE of a
// closed pipe comes with the failed write and is no interruption of its own.
class StandardOutputError : public HostError
{
public:
  StandardOutputError(const std::string& what, int error, const std::string& consequence)
      : HostError(kOutput,
                  "standard output: " + what + " could not be written (" + std::strerror(error) + "); " + consequence)
  {
  }
};

// Writes text to standard output and makes sure every byte went out; returns the system's reason when not (0: all
// went out).
int writeStandardOutput(const std::string& text)
{
  errno = 0;
  if (std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0)
    return 0;
  return errno != 0 ? errno : EIO;
}

std::string secondsText(double seconds)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// Whether two paths name one file (the same device and inode, after links and relative paths).
bool sameFile(const std::string& a, const std::string& b)
{
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

// A run's diagnostic log when --log is not given: beside the output, named after it ("song-tarvel.log").
std::string defaultLogPath(const std::string& output)
{
  const fs::path out(output);
  return (out.parent_path() / (out.stem().string() + ".log")).string();
}

// What the program does with the render's frames as they pass: the output goes to its file, and both sides are
// measured.
class RenderedAudio final : public RenderListener
{
public:
  RenderedAudio(AudioWriter& writer, RenderMeasurements& measurements) : mWriter(writer), mMeasurements(measurements) {}
  void inputFrames(const double* interleaved, int frames) override { mMeasurements.addInput(interleaved, frames); }
  void outputFrames(const double* interleaved, int frames) override
  {
    mWriter.write(interleaved, frames);
    mMeasurements.addOutput(interleaved, frames);
  }

private:
  AudioWriter& mWriter;
  RenderMeasurements& mMeasurements;
};

// A result path that names the input file would replace it: refused before any work.
void refuseInputAsResult(const HostOptions& o, const std::string& logPath)
{
  const std::pair<const char*, const std::string*> results[] = {
      {"output", &o.output}, {"report", &o.report}, {"plot", &o.plot}, {"state", &o.stateOut}, {"preset", &o.presetOut},
  };
  for (const auto& [what, path] : results)
    if (sameFile(*path, o.input))
      throw HostError(HostError::kUsage, *path + ": is the input file itself; writing the " + what +
                                             " there would replace it. Nothing was done; give another name");
  // The log is written from the start: it must not be a file the run reads either.
  for (const std::string* read : {&o.input, &o.stateIn, &o.presetIn})
    if (sameFile(logPath, *read))
      throw HostError(HostError::kUsage, logPath + ": is a file this run reads; the log would overwrite it. "
                                                   "Nothing was done; give another name");
}

int run(HostOptions o, const std::string& demoClip, const EditorMode& editor)
{
  if (o.editor)
  {
    if (!editor)
      throw HostError(HostError::kUsage, "--editor: this build has no editor window (it needs the WebKitGTK web view)");
    if (o.input.empty() && (demoClip.empty() || !fs::exists(demoClip)))
      throw HostError(HostError::kInput, "the built-in demo clip was not built (it needs fluidsynth and "
                                         "fluid-soundfont-gm; scripts/setup installs them): give an INPUT file");
    return editor(o, o.input.empty() ? demoClip : o.input, gInterrupted);
  }
  const bool demo = o.input.empty();
  std::string demoCopy;
  std::string logPath = o.log;
  if (demo)
  {
    if (demoClip.empty() || !fs::exists(demoClip))
      throw HostError(HostError::kInput, "the built-in demo clip was not built (it needs fluidsynth and "
                                         "fluid-soundfont-gm; scripts/setup installs them): give an INPUT file");
    o.input = demoClip;
    std::error_code ec;
    fs::create_directories(o.demoFolder, ec);
    if (ec)
      throw HostError(HostError::kOutput, o.demoFolder + ": cannot create the demo's folder (" + ec.message() + ")");
    const fs::path folder(o.demoFolder);
    if (o.output.empty())
      o.output = (folder / "demo-output.wav").string();
    if (o.report.empty())
      o.report = (folder / "report.json").string();
    if (o.plot.empty())
      o.plot = (folder / "plot.svg").string();
    demoCopy = (folder / "demo-input.wav").string();
    if (logPath.empty())
      logPath = (folder / "plugin.log").string();
    // The line goes out before any work: a standard output that cannot take it could not take the summary either.
    if (const int error = writeStandardOutput("Demo: processing the built-in clip; results go to " +
                                              fs::absolute(o.demoFolder).lexically_normal().string() + "/\n"))
      throw StandardOutputError("the demo's first line", error, "nothing was processed");
  }
  if (o.output.empty())
    o.output = defaultOutputPath(o.input);
  // A log the user names is written where it is, from the start, and kept whatever happens; the run's own log
  // is one of its results.
  const bool logIsResult = o.log.empty();
  if (logPath.empty())
    logPath = defaultLogPath(o.output);

  // Everything that can be checked is checked before any work: the input, the state or preset to restore,
  // that no result would replace the input, the output format and every result path.
  AudioReader input(o.input);
  StateSource source;
  if (!o.stateIn.empty())
    source = checkStateFile(o.stateIn);
  else if (!o.presetIn.empty())
    source = checkPresetFile(o.presetIn);
  refuseInputAsResult(o, logPath);
  const int outFormat = outputFormatFor(o.output, input.format(), input.sampleRate(), input.numChannels());

  PendingOutputs outputs;
  const std::string outputTemp = outputs.reserve(o.output);
  const std::string reportTemp = o.report.empty() ? "" : outputs.reserve(o.report);
  const std::string plotTemp = o.plot.empty() ? "" : outputs.reserve(o.plot);
  const std::string stateTemp = o.stateOut.empty() ? "" : outputs.reserve(o.stateOut);
  const std::string presetTemp = o.presetOut.empty() ? "" : outputs.reserve(o.presetOut);
  const std::string demoCopyTemp = demoCopy.empty() ? "" : outputs.reserve(demoCopy);
  const std::string logTemp = logIsResult ? outputs.reserve(logPath) : logPath;
  // Opening the output is the last check: libsndfile refuses here what it cannot write after all.
  AudioWriter writer(outputTemp, o.output, outFormat, input.sampleRate(), input.numChannels());

  RunReport report;
  report.input = o.input;
  report.sampleRate = input.sampleRate();
  report.channels = input.numChannels();

  const bool showProgress = !o.quiet && isTerminal(stderr);
  auto log = std::make_unique<DiagnosticsLog>(logTemp);
  const bool logged = log->active();
  Progress progress(showProgress, log->err());
  RenderMeasurements measured(input.numChannels(), input.sampleRate(), !o.plot.empty());
  RenderedAudio rendered(writer, measured);
  AutoEqRun autoEq(o, input, progress, gInterrupted);
  autoEq.run(source, report, rendered);
  progress.finish();
  log.reset();
  writer.close();
  measured.finish();

  report.seconds = static_cast<double>(measured.input().frames) / input.sampleRate();
  // What the input holds comes before what the passes found.
  if (const NonFiniteSamples& bad = measured.input().nonFinite; bad.count > 0)
    report.warnings.insert(report.warnings.begin(),
                           o.input + " holds " + std::to_string(bad.count) +
                               " non-finite sample(s) (NaN or infinity), the first at " +
                               secondsText(static_cast<double>(bad.firstFrame) / input.sampleRate()) + " in channel " +
                               std::to_string(bad.firstChannel + 1) +
                               "; they went to the plug-in as they are (it has no handling of its own for them)");
  if (const NonFiniteSamples& bad = measured.output().nonFinite; bad.count > 0)
    report.warnings.push_back("the output holds " + std::to_string(bad.count) + " non-finite sample(s), the first at " +
                              secondsText(static_cast<double>(bad.firstFrame) / input.sampleRate()));
  if (writer.clipped() > 0)
    report.warnings.push_back(std::to_string(writer.clipped()) +
                              " output sample(s) above full scale were clipped by the integer sample format; write "
                              "a float WAV to keep them");
  report.inputLufs = measured.input().loudness.lufs();
  report.outputLufs = measured.output().loudness.lufs();
  report.loudnessMeasurable = measured.input().loudness.measurable();

  if (!stateTemp.empty())
  {
    const IByteChunk& state = autoEq.stateChunk();
    outputs.writeBytes(stateTemp, state.GetData(), static_cast<std::size_t>(state.Size()));
  }
  if (!presetTemp.empty() && !autoEq.savePreset(presetTemp))
    throw HostError(HostError::kOutput, o.presetOut + ": the preset could not be written");
  if (!demoCopyTemp.empty())
  {
    std::error_code ec;
    fs::copy_file(o.input, demoCopyTemp, fs::copy_options::overwrite_existing, ec);
    if (ec)
      throw HostError(HostError::kOutput, demoCopy + ": cannot be written (" + ec.message() + ")");
  }

  report.files.push_back({"output", o.output});
  if (!o.report.empty())
    report.files.push_back({"report", o.report});
  if (!o.plot.empty())
    report.files.push_back({"plot", o.plot});
  if (!o.stateOut.empty())
    report.files.push_back({"state", o.stateOut});
  if (!o.presetOut.empty())
    report.files.push_back({"preset", o.presetOut});
  if (!demoCopy.empty())
    report.files.push_back({"input", demoCopy});
  if (logged)
    report.files.push_back({"log", logPath});

  if (!plotTemp.empty())
  {
    PlotData plot;
    plot.title = "QuilloTarvel  " + fs::path(o.input).filename().string();
    plot.input = &*measured.input().spectrum;
    plot.output = &*measured.output().spectrum;
    plot.curveDb = [&autoEq](double hz) { return autoEq.curveDb(hz); };
    plot.bands = report.bands;
    outputs.writeText(plotTemp, spectrumPlotSvg(plot));
  }
  if (!reportTemp.empty())
    outputs.writeText(reportTemp, reportJson(report));

  if (gInterrupted.load())
    throw HostError(HostError::kProcessing, "interrupted; no file written");
  // The summary goes out before the results are renamed into place: a run whose summary cannot be written (its
  // reader has gone, the disk is full) has failed, and keeps no result.
  if (const int error = writeStandardOutput(formatReport(report)))
    throw StandardOutputError("the summary", error, "no result file was kept");
  outputs.commit();
  return 0;
}
} // namespace

int runHostProgram(int argc, char** argv, const std::string& demoClip, const EditorMode& editor)
{
  ParsedOptions parsed = parseHostOptions(argc, argv);
  if (parsed.exitCode)
    return *parsed.exitCode;

  installSignalHandlers();
  try
  {
    return run(parsed.options, demoClip, editor);
  }
  catch (const StandardOutputError& e)
  {
    std::fprintf(stderr, "quillo-tarvel: error: %s\n", e.what());
    return e.code();
  }
  catch (const HostError& e)
  {
    std::fflush(stdout);
    if (gInterrupted.load())
      std::fprintf(stderr, "quillo-tarvel: interrupted by %s; no file written\n", signalName(gSignal.load()).c_str());
    else
      std::fprintf(stderr, "quillo-tarvel: error: %s\n", e.what());
    return e.code();
  }
  catch (const std::exception& e)
  {
    std::fflush(stdout);
    std::fprintf(stderr, "quillo-tarvel: error: %s\n", e.what());
    return 1;
  }
}
