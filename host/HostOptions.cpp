/*
 * Turns argv into HostOptions with CLI11. Each option writes straight into its field, and the
 * percent values must pass kFinite as well as their range check. Parse failures become an exit
 * code in ParsedOptions instead of an exception. defaultOutputPath derives the -o default from the
 * input's name.
 */
#include "host/HostOptions.h"

#include "host/HostError.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace
{
// CLI11's range check lets NaN through (every comparison with it is false), and an infinity is no amount either.
const CLI::Validator kFinite(
    [](const std::string& text)
    {
      // An empty returned string tells CLI11 the value is valid; any other string is the error
      // message.
      double value = 0.0;
      if (!CLI::detail::lexical_cast(text, value))
        return "'" + text + "' is not a number";
      if (!std::isfinite(value))
        return "'" + text + "' is not a finite number";
      return std::string();
    },
    "FINITE");
} // namespace

ParsedOptions parseHostOptions(int argc, char** argv)
{
  ParsedOptions parsed;
  HostOptions& o = parsed.options;

  // o.demoFolder still holds its default here, so the help names the default folder.
  CLI::App app{"QuilloTarvel: auto-EQ an audio file with the plug-in. It learns resonance cuts and a tonal\n"
               "balance from the input, then renders the whole input through the learned plug-in.\n"
               "Without INPUT it processes the built-in demo clip into the folder " +
                   o.demoFolder + "/.",
               "quillo-tarvel"};
  app.get_formatter()->column_width(34);

  app.add_option("INPUT", o.input,
                 "Audio file to process (any format libsndfile reads: WAV, FLAC, OGG, MP3, AIFF, ...; mono or stereo)");
  app.add_option("-o,--output", o.output, "Output audio file; its extension sets the format [INPUT-tarvel.EXT]");
  app.add_option("--block", o.blockSize, "Host block size in frames")
      ->check(CLI::Range(1, 65536))
      ->capture_default_str();
  app.add_option("--learn-passes", o.learnPasses, "Times the input may be looped while learning")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  // Both checks must pass; kFinite covers the NaN that Range would accept.
  app.add_option("--corrective", o.corrective, "\"Corrective EQ\" in percent (0-200) [100]")
      ->check(kFinite)
      ->check(CLI::Range(0.0, 200.0));
  app.add_option("--tonal", o.tonal, "\"Tonal Shaping\" in percent (0-200) [100]")
      ->check(kFinite)
      ->check(CLI::Range(0.0, 200.0));
  app.add_option("--brightness", o.brightness, "\"Brightness\" in percent (-100-100) [0]")
      ->check(kFinite)
      ->check(CLI::Range(-100.0, 100.0));
  app.add_option("--vshape", o.vshape, "\"VShape\" in percent (-100-100) [0]")
      ->check(kFinite)
      ->check(CLI::Range(-100.0, 100.0));
  app.add_flag("--constant-loudness", o.constantLoudness, "Switch \"Constant loudness\" on");
  app.add_flag("--bypass", o.bypass, "Switch \"Bypass\" on (the audio passes unchanged)");
  // Kept so the two skip-learning inputs can be made exclusive below.
  auto* stateIn = app.add_option("--state-in", o.stateIn, "Skip learning: restore this saved state chunk");
  app.add_option("--state-out", o.stateOut, "Write the plug-in's state chunk after learning to this file");
  auto* presetIn = app.add_option("--preset-in", o.presetIn, "Skip learning: load this .fxp preset");
  app.add_option("--preset-out", o.presetOut, "Write the plug-in's state after learning as an .fxp preset");
  // Giving both is a parse error and so ends with HostError::kUsage.
  stateIn->excludes(presetIn);
  app.add_option("--report", o.report, "Write the summary as JSON to this file");
  app.add_option("--plot", o.plot, "Draw the EQ curve over the input and output spectra into this SVG file");
  app.add_option("--log", o.log,
                 "Write the plug-in's diagnostic lines to this file [OUTPUT's name with .log, beside it]");
  app.add_flag("-q,--quiet", o.quiet, "No progress display");
  app.add_flag("--editor", o.editor, "Open the editor window on a live instance playing INPUT in a loop");

  try
  {
    app.parse(argc, argv);
  }
  catch (const CLI::CallForHelp& e)
  {
    // Caught before ParseError, of which CLI11 makes it a subclass; app.exit prints the help and
    // returns its code.
    parsed.exitCode = app.exit(e);
    return parsed;
  }
  catch (const CLI::ParseError& e)
  {
    // app.exit prints the message; its code is replaced by the host's own usage code.
    app.exit(e);
    parsed.exitCode = HostError::kUsage;
    return parsed;
  }
  return parsed;
}

std::string defaultOutputPath(const std::string& input)
{
  namespace fs = std::filesystem;
  const fs::path in(input);
  std::string ext = in.extension().string();
  std::string lower = ext;
  // Lower-cased only for the comparison; the output keeps the input's spelling: "Song.FLAC" gives
  // "Song-tarvel.FLAC".
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Anything else, such as "clip.mp3" or a name without an extension, is written as WAV:
  // "clip-tarvel.wav".
  if (lower != ".wav" && lower != ".flac" && lower != ".ogg" && lower != ".oga" && lower != ".aif" && lower != ".aiff")
    ext = ".wav";
  // For a bare file name the parent path is empty, so the result is a relative path in the working
  // folder.
  return (in.parent_path() / (in.stem().string() + "-tarvel" + ext)).string();
}
