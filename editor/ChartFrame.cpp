/*
 * Turns the plug-in's two 4096-bin spectra and the band chain's response into the chart's
 * 256-point frame. A table of point frequencies is built once, on first use, and shared by
 * PointFrequency, PointBin and Compute. Compute measures each point from the peak of the bins it
 * newly covers, fills the other points by interpolation, clamps them to the floor and asks
 * chainMagnitude once per point. ToJson only serialises the result.
 */
#include "editor/ChartFrame.h"

#include <algorithm>
#include <cmath>

namespace ChartFrame
{
namespace
{
// 3/255: the exponent step between two points, in decades.
constexpr double kDecadesPerPoint = 0.011764705882352941;
// log10(20): the first point's decade.
constexpr double kLog10Of20 = 1.3010299956639813;
// Decibels per natural-log unit of magnitude (20 / ln 10).
constexpr double kDbPerNeper = 8.685889638065037;

struct PointTable
{
  std::array<double, kPoints> freqs{};
  PointTable()
  {
    // Rounded down to 0.1 Hz: point 1 is 20 x 10^(3/255), about 20.549 Hz, stored as 20.5.
    for (int i = 0; i < kPoints; ++i)
      freqs[i] = std::floor(10.0 * std::pow(10.0, i * kDecadesPerPoint + kLog10Of20)) / 10.0;
  }
};

const PointTable& points()
{
  // Built once, on the first call, and only read afterwards.
  static const PointTable table;
  return table;
}
} // namespace

double PointFrequency(int i) { return points().freqs[static_cast<std::size_t>(i)]; }

int PointBin(int i, double sampleRate)
{
  // At 44.1 kHz, 20.5 x 8192 / 44100 = 3.81 rounds to bin 4. At low rates the highest points would
  // pass the last bin, so they are held at bin 4095.
  const double bin = std::round(PointFrequency(i) * kTransformLength / sampleRate);
  return static_cast<int>(std::min(bin, static_cast<double>(kBins - 1)));
}

Frame Compute(const Spectra& spectra, double sampleRate, const std::function<double(double)>& chainMagnitude)
{
  Frame frame;
  frame.freqs = points().freqs;

  std::array<bool, kPoints> measured{};
  int next = 0; // the first bin no point has covered yet
  for (int i = 0; i < kPoints; ++i)
  {
    const int bin = PointBin(i, sampleRate);
    // A point whose bin an earlier point already covered is skipped. At 44.1 kHz points 0 and 1
    // both land on bin 4, so only point 0 is measured.
    if (bin >= next)
    {
      double hIn = 0.0;
      double hOut = 0.0;
      for (int k = next; k <= bin; ++k)
      {
        hIn = std::max(hIn, spectra.in[k]);
        hOut = std::max(hOut, spectra.out[k]);
      }
      if (hIn > kSilence && hOut > kSilence)
      {
        measured[i] = true;
        frame.in[i] = kDbPerNeper * std::log(hIn);
        frame.out[i] = kDbPerNeper * std::log(hOut);
        ++frame.measuredPoints;
      }
    }
    // This advances even when the point was silent, so its bins are never counted again by a later
    // point.
    next = bin + 1;
  }

  // The others between their measured neighbours, by point index.
  int below = -1;
  for (int i = 0; i < kPoints; ++i)
  {
    if (measured[i])
    {
      below = i;
      continue;
    }
    int above = i + 1;
    while (above < kPoints && !measured[above])
      ++above;
    if (below >= 0 && above < kPoints)
    {
      // Interpolation is linear in point index, not in frequency: with measured points 3 and 7,
      // point 5 gets t = 0.5.
      const double t = static_cast<double>(i - below) / (above - below);
      frame.in[i] = frame.in[below] + (frame.in[above] - frame.in[below]) * t;
      frame.out[i] = frame.out[below] + (frame.out[above] - frame.out[below]) * t;
    }
    else if (below >= 0 || above < kPoints)
    {
      const int only = below >= 0 ? below : above;
      frame.in[i] = frame.in[only];
      frame.out[i] = frame.out[only];
    }
    else
    {
      frame.in[i] = kFloorDb;
      frame.out[i] = kFloorDb;
    }
  }

  for (int i = 0; i < kPoints; ++i)
  {
    frame.in[i] = std::max(frame.in[i], kFloorDb);
    frame.out[i] = std::max(frame.out[i], kFloorDb);
    // Not clamped to the floor: a chain magnitude of 0 gives minus infinity.
    frame.eq[i] = kDbPerNeper * std::log(std::abs(chainMagnitude(frame.freqs[i])));
  }
  return frame;
}

nlohmann::json ToJson(const Frame& frame)
{
  return {{"eq", frame.eq}, {"freqs", frame.freqs}, {"in", frame.in}, {"out", frame.out}};
}
} // namespace ChartFrame
