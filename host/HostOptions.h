#pragma once

#include <optional>
#include <string>

// What the command line asks for. Parsed with CLI11; see parseHostOptions.
struct HostOptions
{
  std::string input; // empty: the built-in demo
  std::string output;
  std::string report;
  std::string plot;
  std::string stateIn, stateOut;
  std::string presetIn, presetOut;
  std::string log; // the plug-in's diagnostic lines; empty: DiagnosticsLog::defaultPath()
  int blockSize = 512;
  int learnPasses = 3;
  // Parameters, set as a host sets them (source 1) when given: percent, or on/off.
  std::optional<double> corrective, tonal, brightness, vshape;
  bool constantLoudness = false;
  bool bypass = false;
  bool quiet = false;
  bool editor = false;
  // Where the demo writes its results when no input is given.
  std::string demoFolder = "quillotarvel-demo";
};

// The result of parsing: the options, or an exit code when the program should end at once (after --help,
// 0; after a usage error, which has been printed, HostError::kUsage).
struct ParsedOptions
{
  HostOptions options;
  std::optional<int> exitCode;
};

ParsedOptions parseHostOptions(int argc, char** argv);

// The output path used when -o is not given: "<folder>/<name>-tarvel.<ext>" beside the input, with the
// input's extension when it is one the host writes, else ".wav".
std::string defaultOutputPath(const std::string& input);
