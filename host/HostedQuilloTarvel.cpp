#include "host/HostedQuilloTarvel.h"

#include <algorithm>
#include <cmath>

bool HostedQuilloTarvel::balanceResultPending() const
{
  if (learningHarmonics() || !learningBalance())
    return false;
  // Settling: the loudness is steady and the worker starts within two seconds of audio (or has just been
  // started and not yet moved the stage on).
  const LearnStage stage = mLearner->getStage();
  return stage == LearnStage::Settling || stage == LearnStage::Analysing || stage == LearnStage::Measuring ||
         stage == LearnStage::Finished;
}

bool HostedQuilloTarvel::balanceResultReady() const
{
  return learningBalance() && !learningHarmonics() && !mLearner->isLearning() &&
         mLearner->getStage() == LearnStage::Finished;
}

std::vector<BandRow> HostedQuilloTarvel::bands() const
{
  // The learned layout: cut bands from 0, the six balance bands from p, the high-pass at p + 6.
  const int found = mFoundFilterCount.load();
  const int p = found < 0 ? 0 : std::min(found, kMaxCutBands);
  std::vector<BandRow> rows;
  for (int i = 0; i < kNumBands; ++i)
  {
    const eqBand& band = *mBands[static_cast<std::size_t>(i)];
    if (!band.isEnabled())
      continue;
    BandRow row;
    row.index = i;
    row.type = band.getType();
    row.hz = band.getFrequency();
    row.q = band.getQ();
    row.gainDb = band.getGain();
    if (i == kTiltBand)
      row.role = "tilt";
    else if (i == kVShapeBand)
      row.role = "800 Hz";
    else if (i < p)
      row.role = "cut";
    else if (i < p + 6)
      row.role = "balance";
    else if (i == p + 6 && row.type == kRbjHighPass)
      row.role = "high-pass";
    else
      row.role = "other";
    rows.push_back(row);
  }
  return rows;
}

double HostedQuilloTarvel::curveDb(double hz) const
{
  double db = 0.0;
  for (const auto& band : mBands)
    if (band->isEnabled())
      db += 20.0 * std::log10(std::max(band->getMagnitude(hz), 1e-12));
  return db;
}
