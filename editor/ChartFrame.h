#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>

// The spectrum frame the editor page's chart draws on every timer tick: 256 points from 20 Hz to 20 kHz, each
// with the input and output levels of the plug-in's spectra and the level of the whole band chain.
//
// Points lie at 20 Hz x 1000^(i/255) cut down to a multiple of 0.1 Hz. Each point stands for the bins from
// the first one no earlier point covered up to its own bin (round(f x 8192 / fs), at most 4095) and takes
// the largest magnitude there; a point whose bin an earlier point already covered, or where either spectrum
// is at or below 1e-10, is not measured and gets its levels by linear interpolation between the nearest
// measured points around it (or the one on its side; -120 dB when none is). Levels below -120 dB read -120.
// The chain's level is 20 log10 of the product of the bands' magnitudes (minus infinity, written null, for 0).
//
// Any thread; Compute allocates nothing, ToJson builds the JSON value.
namespace ChartFrame
{
constexpr int kPoints = 256;
constexpr int kBins = 4096;
// Transform length the bins belong to: bin k stands for k x fs / 8192 Hz.
constexpr double kTransformLength = 8192.0;
constexpr double kFloorDb = -120.0;
// Magnitudes at or below this count as silence.
constexpr double kSilence = 1e-10;

// The plug-in's spectra as the editor copies them: 4096 magnitudes each.
struct Spectra
{
  std::array<double, kBins> in{};
  std::array<double, kBins> out{};
};

struct Frame
{
  std::array<double, kPoints> freqs{}; // Hz
  std::array<double, kPoints> in{};    // dB, -120 or above
  std::array<double, kPoints> out{};   // dB, -120 or above
  std::array<double, kPoints> eq{};    // dB; minus infinity where the chain's magnitude is 0
  int measuredPoints = 0;
};

// Frequency of point i (0..255), Hz.
double PointFrequency(int i);
// The bin of point i at the host rate fs.
int PointBin(int i, double sampleRate);
// `chainMagnitude` gives the band chain's magnitude (linear) at a frequency in Hz; it is called once per
// point, in point order.
Frame Compute(const Spectra& spectra, double sampleRate, const std::function<double(double)>& chainMagnitude);
// {"eq":[...],"freqs":[...],"in":[...],"out":[...]}.
nlohmann::json ToJson(const Frame& frame);
} // namespace ChartFrame
