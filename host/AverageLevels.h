#pragma once

#include "host/AudioFile.h"

#include <vector>

// The average magnitude spectrum of a whole file, for the picture: the channel mean cut into 8192-sample
// Hann-windowed frames with half overlap, their power averaged per bin (Welch's method). Non-finite
// samples count as silence here. Not real-time safe; any thread.
class AverageLevels
{
public:
  static constexpr int kFrameSize = 8192;

  explicit AverageLevels(const AudioData& audio);

  // Level in dB of the power within a sixth of an octave centred on `hz` (a full-scale sine in the band
  // reads 0 dB; noise reads its power in the band, so pink noise reads level), interpolated between bins
  // so that the curve reads smoothly on a log axis. -200 dB for silence.
  double levelDb(double hz) const;

private:
  double mBinHz = 0.0;
  std::vector<double> mPower; // kFrameSize / 2 + 1 bins, normalised so that a full-scale sine reads 1
};
