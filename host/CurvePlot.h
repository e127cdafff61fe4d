#pragma once

#include "host/AverageLevels.h"
#include "host/RunReport.h"

#include <functional>
#include <string>
#include <vector>

// The picture of a run as an SVG document (800 by 500): the input's and the output's average spectra
// (left axis, dB), the chain's curve (right axis, dB, the plug-in's own band magnitudes) over 20 Hz to
// 20 kHz on a log axis, and the placed bands marked on the curve with their index. Any thread.
struct PlotData
{
  std::string title;
  const AverageLevels* input = nullptr;
  const AverageLevels* output = nullptr;
  // The chain's gain in dB at a frequency in Hz.
  std::function<double(double)> curveDb;
  std::vector<BandRow> bands;
};

std::string spectrumPlotSvg(const PlotData& data);
