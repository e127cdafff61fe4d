#pragma once

#include <string>
#include <vector>

// One band of the chain as the run left it, for the table, the JSON report and the picture.
struct BandRow
{
  int index = 0;
  std::string role; // "cut", "balance", "high-pass", "tilt", "800 Hz"
  int type = 0;     // band type code
  int hz = 0;
  double q = 0.0;      // -999 when the band's design has no Q
  double gainDb = 0.0; // -999 when the band's design has no gain
};

// A band type code in words: "peak", "high-pass", "low shelf", ...
std::string bandTypeName(int type);

// What one run did, printed as a table at the end and written as JSON with --report.
struct RunReport
{
  std::string input;
  int sampleRate = 0;
  int channels = 0;
  double seconds = 0.0;

  // Learning: "learned", "restored from state", "restored from preset".
  std::string source;
  bool learningFinished = false;
  bool harmonicPhaseFinished = false;
  double learnedSeconds = 0.0; // audio fed to the learn pass
  std::string learningNote;    // what happened when learning did not finish

  struct Parameter
  {
    std::string name;
    double value = 0.0;
    std::string unit; // " %" for amounts; empty for on/off switches
  };
  std::vector<Parameter> parameters;
  std::vector<BandRow> bands;

  double inputLufs = 0.0;
  double outputLufs = 0.0;
  // False for a file shorter than one 400-ms loudness block: its loudness reads "too short to measure".
  bool loudnessMeasurable = true;
  double renderSpeed = 0.0; // seconds of audio per second of wall-clock time in the render pass
  double learnSpeed = 0.0;
  int latency = 0;

  struct File
  {
    std::string what; // "output", "report", "plot", "state", "preset"
    std::string path;
  };
  std::vector<File> files;
  std::vector<std::string> warnings;
};

// The summary as text: the band table, loudness, speed and where the files went.
std::string formatReport(const RunReport& report);
// The same as a JSON document (pretty-printed, keys sorted).
std::string reportJson(const RunReport& report);
