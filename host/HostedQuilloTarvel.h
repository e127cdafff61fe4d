#pragma once

#include "host/RunReport.h"
#include "plugin/QuilloTarvel.h"

#include <vector>

// The plug-in as the command-line host makes it: the real QuilloTarvel, with read-only views of what the
// host prints and draws (the learning phase, whether the learner's result is due, the bands of the
// chain and their curve). It changes nothing in the plug-in's behaviour; the host drives it only
// through HostDriver. Host thread, between blocks.
class HostedQuilloTarvel final : public QuilloTarvel
{
public:
  using QuilloTarvel::QuilloTarvel;

  // The factory HostDriver takes.
  static Plugin* Create(const InstanceInfo& info) { return new HostedQuilloTarvel(info); }

  bool learningHarmonics() const { return mLearnHarmonics.load(); }
  bool learningBalance() const { return mLearnBalance.load(); }
  bool learning() const { return learningHarmonics() || learningBalance(); }
  // In the balance phase with the recording's loudness settled: the worker is about to start, computes, or
  // has finished and the next block places its result.
  bool balanceResultPending() const;
  // The worker has published its result: the next block places the balance bands.
  bool balanceResultReady() const;
  // Found filters the harmonic phase remembers (0 while the finder has found no resonance).
  int foundFilterCount() const { return mFoundFilterCount.load(); }
  // The enabled bands in index order, each with its role in the learned layout.
  std::vector<BandRow> bands() const;
  // The chain's gain in dB at `hz`: the sum of the enabled bands' magnitudes in dB, as the editor draws it.
  double curveDb(double hz) const;
};
