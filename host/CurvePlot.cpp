/*
 * Renders a run as a fixed 800 by 500 SVG string. spectrumPlotSvg samples both spectra and the
 * curve at 400 log-spaced frequencies and sizes the two vertical axes from those samples. It then
 * appends the grid, the labels, three polylines, the band markers and the legend in that order, so
 * later elements paint over earlier ones. xOf maps hertz to x and Axis::y maps decibels to y
 * inside the plot rectangle.
 */
#include "host/CurvePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Plot rectangle in SVG units; y grows downward, so kTop is the upper edge and kBottom the lower.
constexpr double kLeft = 64.0;
constexpr double kRight = 736.0;
constexpr double kTop = 56.0;
constexpr double kBottom = 440.0;
constexpr double kMinHz = 20.0;
constexpr double kMaxHz = 20000.0;
// Samples per drawn line; hzAt spreads them so that index 0 is 20 Hz and index 399 is 20 kHz.
constexpr int kPoints = 400;

struct Colours
{
  static constexpr const char* input = "#9aa3ad";
  static constexpr const char* output = "#2f6fb5";
  static constexpr const char* curve = "#d9641e";
  static constexpr const char* grid = "#e3e6ea";
  static constexpr const char* text = "#2b2f33";
};

// Any role other than the three named ones, "tilt" included, gets the last colour.
const char* roleColour(const std::string& role)
{
  if (role == "cut")
    return "#c0392b";
  if (role == "balance")
    return "#27865a";
  if (role == "high-pass")
    return "#7b4fb0";
  return "#8a6d1d"; // tilt, 800 Hz
}

std::string num(double v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Replaces the characters that would end text content or a double-quoted attribute.
std::string escape(const std::string& s)
{
  std::string out;
  for (char c : s)
    switch (c)
    {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  return out;
}

// Log frequency to x: 20 Hz gives 64, 20 kHz gives 736, and their geometric mean, about 632 Hz,
// gives 400. Frequencies outside the range land outside the rectangle, so band markers are
// filtered before this is called.
double xOf(double hz) { return kLeft + (std::log10(hz / kMinHz) / std::log10(kMaxHz / kMinHz)) * (kRight - kLeft); }

// Each step multiplies the frequency by the same ratio, 1000 to the power 1/399.
double hzAt(int i) { return kMinHz * std::pow(kMaxHz / kMinHz, static_cast<double>(i) / (kPoints - 1)); }

struct Axis
{
  double lo, hi;
  // Values are clamped first, so anything beyond the range sits on the edge: lo maps to 440 and hi
  // to 56. lo and hi must differ; both axes built below span at least 24 dB.
  double y(double v) const { return kBottom - (std::clamp(v, lo, hi) - lo) / (hi - lo) * (kBottom - kTop); }
};

std::string polyline(const std::vector<double>& values, const Axis& axis, const char* colour, double width)
{
  std::string points;
  for (int i = 0; i < kPoints; ++i)
    points += num(xOf(hzAt(i))) + "," + num(axis.y(values[static_cast<std::size_t>(i)])) + " ";
  return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" + num(width) +
         "\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
}

std::string text(double x, double y, const std::string& s, const char* anchor = "middle", int size = 12,
                 const char* colour = Colours::text, const char* weight = "normal")
{
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\" font-size=\"" +
         std::to_string(size) + "\" font-weight=\"" + weight + "\" fill=\"" + colour + "\">" + escape(s) + "</text>\n";
}
} // namespace

std::string spectrumPlotSvg(const PlotData& data)
{
  std::vector<double> in(kPoints), out(kPoints), curve(kPoints);
  // -200 dB is both the reading for a missing spectrum and levelDb's silence value, so with no
  // audio top stays at -200.
  double top = -200.0;
  double curveMax = 0.0;
  for (int i = 0; i < kPoints; ++i)
  {
    const double hz = hzAt(i);
    in[static_cast<std::size_t>(i)] = data.input ? data.input->levelDb(hz) : -200.0;
    out[static_cast<std::size_t>(i)] = data.output ? data.output->levelDb(hz) : -200.0;
    const double c = data.curveDb ? data.curveDb(hz) : 0.0;
    // A non-finite curve value is drawn as 0 dB.
    curve[static_cast<std::size_t>(i)] = std::isfinite(c) ? c : 0.0;
    top = std::max({top, in[static_cast<std::size_t>(i)], out[static_cast<std::size_t>(i)]});
    curveMax = std::max(curveMax, std::fabs(curve[static_cast<std::size_t>(i)]));
  }
  // Spectra: 80 dB below the loudest point, in 10 dB steps. Curve: symmetric around 0 dB in 6 dB steps,
  // at least +-12 dB so that small corrections look small.
  const double specHi = top > -200.0 ? std::ceil(top / 10.0) * 10.0 + 10.0 : 0.0;
  // Example: a loudest point of -23 dB gives ceil(-2.3) * 10 + 10 = -10, so the axis runs from
  // -100 to -10; with no signal it runs from -90 to 0.
  const Axis spec{specHi - 90.0, specHi};
  // The +1 keeps a dB of headroom: a peak of 7 dB gives ceil(8/6) * 6 = 12, and a peak of 15 dB
  // gives 18.
  const double curveSpan = std::max(12.0, std::ceil((curveMax + 1.0) / 6.0) * 6.0);
  const Axis gain{-curveSpan, curveSpan};

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\" viewBox=\"0 0 800 500\" "
                    "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
                    "<rect width=\"800\" height=\"500\" fill=\"#ffffff\"/>\n";
  svg += text(kLeft, 24, data.title, "start", 15, Colours::text, "bold");

  // Grid: decades and their 2 and 5, labelled; dB lines from the spectrum axis.
  const double ticks[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  // Same order and count as ticks; the loop below assumes ten of each.
  const char* labels[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
  for (int i = 0; i < 10; ++i)
  {
    const double x = xOf(ticks[i]);
    svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(x) + "\" y2=\"" + num(kBottom) +
           "\" stroke=\"" + Colours::grid + "\"/>\n";
    svg += text(x, kBottom + 18, labels[i]);
  }
  svg += text((kLeft + kRight) / 2, kBottom + 40, "Frequency (Hz)");
  // Ten lines, since the axis spans 90 dB; the half-dB slack keeps the top line should the sum
  // round below it.
  for (double db = spec.lo; db <= spec.hi + 0.5; db += 10.0)
  {
    const double y = spec.y(db);
    svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(y) + "\" x2=\"" + num(kRight) + "\" y2=\"" + num(y) +
           "\" stroke=\"" + Colours::grid + "\"/>\n";
    // num gives "-80.0"; dropping its last two characters leaves "-80".
    svg += text(kLeft - 8, y + 4, num(db).substr(0, num(db).size() - 2), "end", 11);
  }
  // Seven labels a third of the span apart: a span of 12 reads -12, -8, -4, 0, +4, +8, +12. Spans
  // are multiples of 6, so the int cast loses nothing.
  for (double db = gain.lo; db <= gain.hi + 0.5; db += curveSpan / 3.0)
  {
    std::string label = db > 0 ? "+" : "";
    label += std::to_string(static_cast<int>(db));
    svg += text(kRight + 8, gain.y(db) + 4, label, "start", 11, Colours::curve);
  }
  svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(gain.y(0)) + "\" x2=\"" + num(kRight) + "\" y2=\"" +
         num(gain.y(0)) + "\" stroke=\"" + Colours::curve + "\" stroke-opacity=\"0.35\" stroke-dasharray=\"4 4\"/>\n";
  svg += "<text transform=\"translate(18," + num((kTop + kBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"12\" fill=\"" + Colours::text +
         "\">Average spectrum (dB)</text>\n";
  svg += "<text transform=\"translate(788," + num((kTop + kBottom) / 2) +
         ") rotate(90)\" text-anchor=\"middle\" font-size=\"12\" fill=\"" + Colours::curve +
         "\">EQ curve (dB)</text>\n";
  svg += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kRight - kLeft) + "\" height=\"" +
         num(kBottom - kTop) + "\" fill=\"none\" stroke=\"#b9c0c8\"/>\n";

  // Drawn in this order so the curve lies on top of both spectra.
  svg += polyline(in, spec, Colours::input, 1.5);
  svg += polyline(out, spec, Colours::output, 1.5);
  svg += polyline(curve, gain, Colours::curve, 2.5);

  // Band markers: a dot on the curve at the band's frequency, its index above it. A label that would
  // cover one already placed moves up until it is clear.
  struct Box
  {
    double x, y;
  };
  std::vector<Box> placed;
  for (const BandRow& band : data.bands)
  {
    // Skipped because xOf would place them outside the frame.
    if (band.hz < kMinHz || band.hz > kMaxHz)
      continue;
    const double x = xOf(band.hz);
    // The dot sits on the curve evaluated at the band's own frequency, not at the nearest sampled
    // point.
    const double c = data.curveDb ? data.curveDb(band.hz) : 0.0;
    const double y = gain.y(std::isfinite(c) ? c : 0.0);
    double labelY = y - 8;
    // Passes repeat until none finds a placed label within 14 units across and 11 up or down; each
    // hit moves the label to 11 above that one. Labels only move up, so each placed label pushes
    // at most once and the loop ends.
    for (bool moved = true; moved;)
    {
      moved = false;
      for (const Box& b : placed)
        if (std::fabs(b.x - x) < 14.0 && std::fabs(b.y - labelY) < 11.0)
        {
          labelY = b.y - 11.0;
          moved = true;
        }
    }
    placed.push_back({x, labelY});
    svg += "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"4\" fill=\"" + roleColour(band.role) +
           "\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n";
    // The white stroke is painted before the fill, which keeps the index legible over the lines.
    svg += "<text x=\"" + num(x) + "\" y=\"" + num(labelY) +
           "\" text-anchor=\"middle\" font-size=\"10\" font-weight=\"bold\" fill=\"" + roleColour(band.role) +
           "\" stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\">" + std::to_string(band.index) +
           "</text>\n";
  }

  // Legend, above the plot.
  struct Item
  {
    const char* colour;
    const char* label;
    bool dot;
  };
  const Item items[] = {{Colours::input, "input", false},           {Colours::output, "output", false},
                        {Colours::curve, "EQ curve", false},        {roleColour("cut"), "cut", true},
                        {roleColour("balance"), "balance", true},   {roleColour("high-pass"), "high-pass", true},
                        {roleColour("tilt"), "tilt / 800 Hz", true}};
  double x = kLeft;
  for (const Item& item : items)
  {
    if (item.dot)
      svg += "<circle cx=\"" + num(x + 6) + "\" cy=\"42\" r=\"4\" fill=\"" + item.colour + "\"/>\n";
    else
      svg += "<line x1=\"" + num(x) + "\" y1=\"42\" x2=\"" + num(x + 16) + "\" y2=\"42\" stroke=\"" + item.colour +
             "\" stroke-width=\"3\"/>\n";
    svg += text(x + 21, 46, item.label, "start", 11);
    // Advance by the swatch and gap (21), an estimated 7 units per character, and 16 of spacing:
    // "input" moves the cursor 72 units.
    x += 21 + 7.0 * static_cast<double>(std::string(item.label).size()) + 16;
  }
  svg += "</svg>\n";
  return svg;
}
