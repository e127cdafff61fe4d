#include "host/HostProgram.h"

#include "host/AudioFile.h"
#include "host/AutoEqRun.h"
#include "host/AverageLevels.h"
#include "host/DiagnosticsLog.h"
#include "host/EditorSession.h"
#include "host/HostError.h"
#include "host/HostOptions.h"
#include "host/Loudness.h"
#include "host/PendingOutputs.h"
#include "host/Progress.h"
#include "host/RunReport.h"
#include "host/CurvePlot.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{
std::atomic<bool> gInterrupted{false};

extern "C" void onInterrupt(int) { gInterrupted.store(true); }

std::string secondsText(double seconds)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string readWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(HostOptions o, const std::string& demoClip)
{
  namespace fs = std::filesystem;
  if (o.editor)
  {
#ifdef TARVEL_EDITOR_WINDOW
    if (o.input.empty() && (demoClip.empty() || !fs::exists(demoClip)))
      throw HostError(HostError::kInput, "the built-in demo clip was not built (it needs fluidsynth and "
                                         "fluid-soundfont-gm; scripts/setup installs them): give an INPUT file");
    return runEditorSession(o, o.input.empty() ? demoClip : o.input, gInterrupted);
#else
    throw HostError(HostError::kUsage, "--editor: this build has no editor window (it needs the WebKitGTK web view)");
#endif
  }
  const bool demo = o.input.empty();
  std::string demoCopy;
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
    if (o.log.empty())
      o.log = (folder / "plugin.log").string();
    std::printf("Demo: processing the built-in clip; results go to %s/\n",
                fs::absolute(o.demoFolder).lexically_normal().string().c_str());
  }
  if (o.output.empty())
    o.output = defaultOutputPath(o.input);

  // Everything that can be checked is checked before any work: the input, the state or preset to restore,
  // the output format and every result path.
  const AudioData input = readAudioFile(o.input);
  StateSource source;
  if (!o.stateIn.empty())
    source = checkStateFile(o.stateIn);
  else if (!o.presetIn.empty())
    source = checkPresetFile(o.presetIn);
  const int outFormat = outputFormatFor(o.output, input.format, input.sampleRate, input.numChannels());

  PendingOutputs outputs;
  const std::string outputTemp = outputs.reserve(o.output);
  const std::string reportTemp = o.report.empty() ? "" : outputs.reserve(o.report);
  const std::string plotTemp = o.plot.empty() ? "" : outputs.reserve(o.plot);
  const std::string stateTemp = o.stateOut.empty() ? "" : outputs.reserve(o.stateOut);
  const std::string presetTemp = o.presetOut.empty() ? "" : outputs.reserve(o.presetOut);
  const std::string demoCopyTemp = demoCopy.empty() ? "" : outputs.reserve(demoCopy);

  RunReport report;
  report.input = o.input;
  report.sampleRate = input.sampleRate;
  report.channels = input.numChannels();
  report.seconds = input.seconds();
  const NonFiniteSamples bad = findNonFinite(input);
  if (bad.count > 0)
    report.warnings.push_back(o.input + " holds " + std::to_string(bad.count) +
                              " non-finite sample(s) (NaN or infinity), the first at " +
                              secondsText(static_cast<double>(bad.firstFrame) / input.sampleRate) + " in channel " +
                              std::to_string(bad.firstChannel + 1) +
                              "; they went to the plug-in as they are (it has no handling of its own for them)");

  const bool showProgress = !o.quiet && isTerminal(stderr);
  auto log = std::make_unique<DiagnosticsLog>(o.log.empty() ? DiagnosticsLog::defaultPath() : o.log);
  Progress progress(showProgress, log->err());
  AutoEqRun autoEq(o, input, progress, gInterrupted);
  const AudioData output = autoEq.run(source, report);
  progress.finish();
  const std::string logPath = log->active() ? log->path() : "";
  log.reset();

  const NonFiniteSamples badOut = findNonFinite(output);
  if (badOut.count > 0)
    report.warnings.push_back("the output holds " + std::to_string(badOut.count) +
                              " non-finite sample(s), the first at " +
                              secondsText(static_cast<double>(badOut.firstFrame) / output.sampleRate));
  report.inputLufs = integratedLoudness(input);
  report.outputLufs = integratedLoudness(output);

  const std::int64_t clipped = writeAudioFile(outputTemp, output, outFormat);
  if (clipped > 0)
    report.warnings.push_back(std::to_string(clipped) + " output sample(s) above full scale were clipped by the " +
                              "integer sample format; write a float WAV to keep them");
  if (!stateTemp.empty())
  {
    const IByteChunk& state = autoEq.stateChunk();
    outputs.writeBytes(stateTemp, state.GetData(), static_cast<std::size_t>(state.Size()));
  }
  if (!presetTemp.empty() && !autoEq.savePreset(presetTemp))
    throw HostError(HostError::kOutput, o.presetOut + ": the preset could not be written");
  if (!demoCopyTemp.empty())
    outputs.writeText(demoCopyTemp, readWholeFile(o.input));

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
  if (!logPath.empty())
    report.files.push_back({"log", logPath});

  if (!plotTemp.empty())
  {
    const AverageLevels inSpectrum(input), outSpectrum(output);
    PlotData plot;
    plot.title = "QuilloTarvel  " + fs::path(o.input).filename().string();
    plot.input = &inSpectrum;
    plot.output = &outSpectrum;
    plot.curveDb = [&autoEq](double hz) { return autoEq.curveDb(hz); };
    plot.bands = report.bands;
    outputs.writeText(plotTemp, spectrumPlotSvg(plot));
  }
  if (!reportTemp.empty())
    outputs.writeText(reportTemp, reportJson(report));

  if (gInterrupted.load())
    throw HostError(HostError::kProcessing, "interrupted; no file written");
  outputs.commit();
  std::fputs(formatReport(report).c_str(), stdout);
  return 0;
}
} // namespace

int runHostProgram(int argc, char** argv, const std::string& demoClip)
{
  ParsedOptions parsed = parseHostOptions(argc, argv);
  if (parsed.exitCode)
    return *parsed.exitCode;

  // Ctrl-C ends the passes at the next block; no result file is left behind.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  try
  {
    return run(parsed.options, demoClip);
  }
  catch (const HostError& e)
  {
    std::fflush(stdout);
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
