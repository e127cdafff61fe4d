/*
 * Turns a filled RunReport into a fixed-width text summary (formatReport) and a pretty-printed
 * JSON document (reportJson). Both read the same fields and share bandTypeName for band types. A Q
 * or gain of -999 or below becomes "-" in the text and null in the JSON. The unnamed-namespace
 * helpers format one number with printf, wrap long notes and warnings at 108 characters, and map
 * non-finite values to JSON null, since JSON numbers cannot be infinite or NaN. Neither function
 * changes the report.
 */
#include "host/RunReport.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

// Codes 0 to 14 have names. Any other code still prints, as "type N": 15 gives "type 15".
std::string bandTypeName(int type)
{
  switch (type)
  {
  case 0:
    return "low-pass";
  case 1:
    return "low-pass (Butterworth)";
  case 2:
    return "high-pass";
  case 3:
    return "high-pass (Butterworth)";
  case 4:
    return "peak";
  case 5:
    return "peak (Butterworth)";
  case 6:
    return "low shelf";
  case 7:
    return "low shelf (Butterworth)";
  case 8:
    return "high shelf";
  case 9:
    return "high shelf (Butterworth)";
  case 10:
    return "band-pass";
  case 11:
    return "band-pass (Butterworth)";
  case 12:
    return "notch";
  case 13:
    return "all-pass";
  case 14:
    return "tilt";
  default:
    return "type " + std::to_string(type);
  }
}

namespace
{
// fmt must consume exactly one double. snprintf cuts output longer than 63 characters rather than
// overrunning the buffer.
std::string format(const char* fmt, double value)
{
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

// A loudness for people: "-23.1 LUFS", "silent" for a file without a block above the gates, or "too short to
// measure" for one shorter than a block.
std::string lufsText(double lufs, bool measurable)
{
  if (!measurable)
    return "too short to measure";
  // The measurable flag is checked first. After that, any non-finite value reads "silent", and
  // -23.14 reads "-23.1 LUFS".
  return std::isfinite(lufs) ? format("%.1f LUFS", lufs) : std::string("silent");
}

// Breaks a long text into lines of at most `width` characters, each after the first indented.
std::string wrap(const std::string& text, std::size_t width, const std::string& indent)
{
  // Splits on single spaces, and the indent does not count toward width. For example, "aaa bbb
  // ccc" with width 10 and indent "  " gives "aaa bbb\n  ccc", because 7+1+3 = 11 > 10. A word
  // longer than width stays whole on its own line.
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width)
    {
      out += line + "\n" + indent;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Steps past the space. After the last word, end equals size, so start passes it and the loop
    // ends.
    start = end + 1;
  }
  return out + line;
}

nlohmann::json numberOrNull(double value)
{
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}
} // namespace

std::string formatReport(const RunReport& r)
{
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "Input   %s  (%d Hz, %s, %.1f s)\n", r.input.c_str(), r.sampleRate,
                r.channels == 1 ? "mono" : "stereo", r.seconds);
  out += line;
  // Only the "learned" source prints the learning lines. For it, the note appears only when
  // learning did not finish.
  if (r.source == "learned")
  {
    if (r.learningFinished)
      std::snprintf(line, sizeof line, "Learning finished after %.1f s of audio\n", r.learnedSeconds);
    else
      std::snprintf(line, sizeof line, "Learning did NOT finish after %.1f s of audio:\n", r.learnedSeconds);
    out += line;
    if (!r.learningFinished)
      out += "  " + wrap(r.learningNote + ".", 108, "  ") + "\n";
  }
  else
    out += "Bands " + r.source + " (no learning)\n";
  // For the restored sources, any non-empty note is printed. A note left by a finished learn is
  // never shown.
  if (!r.learningNote.empty() && r.source != "learned")
    out += "  " + wrap(r.learningNote + ".", 108, "  ") + "\n";

  out += "\n  Band  Role       Type          Hz       Q       dB\n";
  for (const BandRow& b : r.bands)
  {
    // -999 or below marks a design without Q or gain. %+ forces a sign, so a gain of 3 prints
    // "+3.00".
    const std::string q = b.q <= -999.0 ? "-" : format("%.2f", b.q);
    const std::string db = b.gainDb <= -999.0 ? "-" : format("%+.2f", b.gainDb);
    std::snprintf(line, sizeof line, "  %4d  %-9s  %-11s %6d  %6s  %7s\n", b.index, b.role.c_str(),
                  bandTypeName(b.type).c_str(), b.hz, q.c_str(), db.c_str());
    out += line;
  }
  if (r.bands.empty())
    out += "  (no band placed)\n";

  out += "\n";
  // All parameters go on one line, each led by two spaces; the newline follows the loop.
  for (const auto& p : r.parameters)
  {
    // Switches read on or off; the others their value and unit.
    if (p.unit.empty())
      std::snprintf(line, sizeof line, "  %s %s", p.name.c_str(), p.value >= 0.5 ? "on" : "off");
    else
      std::snprintf(line, sizeof line, "  %s %g%s", p.name.c_str(), p.value, p.unit.c_str());
    out += line;
  }
  out += "\n";
  out += "Loudness  input " + lufsText(r.inputLufs, r.loudnessMeasurable) + ", output " +
         lufsText(r.outputLufs, r.loudnessMeasurable) + "\n";
  std::snprintf(line, sizeof line, "Speed     %.1fx real time (render pass)", r.renderSpeed);
  out += line;
  // Only a positive learn speed is printed.
  if (r.learnSpeed > 0.0)
  {
    std::snprintf(line, sizeof line, ", %.1fx (learn pass)", r.learnSpeed);
    out += line;
  }
  out += "\n";
  for (const std::string& w : r.warnings)
    out += "Warning: " + wrap(w + ".", 108, "         ") + "\n";
  for (const auto& f : r.files)
  {
    std::snprintf(line, sizeof line, "%-8s  %s\n", f.what.c_str(), f.path.c_str());
    out += line;
  }
  return out;
}

// nlohmann's default object sorts keys, so assignment order does not matter. Parameters and files
// are keyed by name, so a repeated name keeps the last value.
std::string reportJson(const RunReport& r)
{
  nlohmann::json j;
  j["input"] = {{"path", r.input}, {"sampleRate", r.sampleRate}, {"channels", r.channels}, {"seconds", r.seconds}};
  j["learning"] = {{"source", r.source},
                   {"finished", r.learningFinished},
                   {"harmonicPhaseFinished", r.harmonicPhaseFinished},
                   {"learnedSeconds", r.learnedSeconds},
                   {"note", r.learningNote}};
  nlohmann::json params = nlohmann::json::object();
  for (const auto& p : r.parameters)
    params[p.name] = p.value;
  j["parameters"] = params;
  nlohmann::json bands = nlohmann::json::array();
  for (const BandRow& b : r.bands)
    bands.push_back({{"index", b.index},
                     {"role", b.role},
                     {"type", b.type},
                     {"typeName", bandTypeName(b.type)},
                     {"hz", b.hz},
                     {"q", b.q <= -999.0 ? nlohmann::json(nullptr) : numberOrNull(b.q)},
                     {"gainDb", b.gainDb <= -999.0 ? nlohmann::json(nullptr) : numberOrNull(b.gainDb)}});
  j["bands"] = bands;
  j["loudness"] = {{"inputLufs", numberOrNull(r.inputLufs)},
                   {"outputLufs", numberOrNull(r.outputLufs)},
                   {"measurable", r.loudnessMeasurable}};
  j["speed"] = {{"render", r.renderSpeed}, {"learn", r.learnSpeed}};
  j["latencySamples"] = r.latency;
  nlohmann::json files = nlohmann::json::object();
  for (const auto& f : r.files)
    files[f.what] = f.path;
  j["files"] = files;
  j["warnings"] = r.warnings;
  return j.dump(2) + "\n";
}
