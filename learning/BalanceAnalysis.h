#pragma once

#include <array>
#include <cstdint>

// The rules of the balance learner's analysis that stand on their own (BalanceLearner::learnWorker and
// analyzeSpectrum use them; tests check them as tables).
namespace BalanceAnalysis
{
// Spectrum size by rate: 4096 up to 48 kHz, 8192 up to 96 kHz, 16384 above.
int32_t spectrumSize(int32_t sampleRate);
// Whole-number bin width in Hz: rate / N in integer division (10 Hz at 44.1 kHz, not 10.77).
int32_t binWidth(int32_t sampleRate);
// The band whose centre lies nearest to the dominant frequency; on a tie the lower band. Only the first
// `usableBands` bands take part (those the rate can hold; the centres rise band by band).
int startBand(double dominantFrequency, const std::array<double, 6>& centres, int usableBands = 6);
// Correction of a measured band (dB): the target minus the level, limited to +-maxCorrection. Bands other
// than the start band are corrected only when they lie strictly less than 10 LU below the start band.
double correctionGain(double target, double level, bool isStartBand, double referenceLevel, double maxCorrection);
// The analysis window: 0.5 (1 - cos(2 pi k / (N - 1))), argument in double precision, cosine in single.
double hannWindow(int32_t k, int32_t n);
} // namespace BalanceAnalysis
