#pragma once

#include "host/AudioFile.h"
#include "platform/FFT.h"

#include <cstdint>
#include <vector>

// The average magnitude spectrum of a whole file, for the picture: the channel mean cut into 8192-sample
// Hann-windowed frames with half overlap, their power averaged per bin (Welch's method). The audio is added
// as it passes, block by block; a file shorter than one frame is analysed as one zero-padded frame. Non-finite
// samples count as silence here. Not real-time safe; any thread.
class AverageLevels
{
public:
  static constexpr int kFrameSize = 8192;

  explicit AverageLevels(int sampleRate);
  // The spectrum of a whole file at once (add, then finish).
  explicit AverageLevels(const AudioData& audio);

  // Adds `frames` interleaved frames of `numChannels` channels.
  void add(const double* interleaved, std::int64_t frames, int numChannels);
  // Ends the analysis (once; later calls change nothing); levelDb reads the average from then on.
  void finish();

  // Level in dB of the power within a sixth of an octave centred on `hz` (a full-scale sine in the band
  // reads 0 dB; noise reads its power in the band, so pink noise reads level), interpolated between bins
  // so that the curve reads smoothly on a log axis. -200 dB for silence.
  double levelDb(double hz) const;

private:
  // Transforms the frame in mMeans (zero beyond mFill) and adds its power.
  void analyseFrame();

  double mBinHz = 0.0;
  std::vector<double> mWindow;
  double mWindowSum = 0.0;
  std::vector<double> mMeans; // the current frame's channel means, mFill of them so far
  int mFill = 0;
  int mCount = 0; // frames analysed
  bool mFinished = false;
  std::vector<FFTComplex> mData, mScratch;
  std::vector<double> mPower; // kFrameSize / 2 + 1 bins, normalised so that a full-scale sine reads 1
};
