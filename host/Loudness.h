#pragma once

#include <cstdint>
#include <ebur128.h>
#include <memory>
#include <vector>

// Integrated loudness of a whole file (EBU R 128, libebur128), measured as the audio passes. Mono is measured
// as one centre channel, as the plug-in's own meters do; stereo as left and right. Non-finite samples count as
// silence. Not real-time safe; any thread.
class IntegratedLoudness
{
public:
  IntegratedLoudness(int numChannels, int sampleRate);
  ~IntegratedLoudness();
  IntegratedLoudness(const IntegratedLoudness&) = delete;
  IntegratedLoudness& operator=(const IntegratedLoudness&) = delete;

  // Adds `frames` interleaved frames.
  void add(const double* interleaved, std::int64_t frames);
  // LUFS; minus infinity when no 400-ms block rose above the gates (silence), NaN when the meter failed.
  double lufs() const;
  // Whether the audio so far holds one whole 400-ms measuring block; a shorter file cannot be measured.
  bool measurable() const;

private:
  struct Destroy
  {
    void operator()(ebur128_state* state) const;
  };
  std::unique_ptr<ebur128_state, Destroy> mState;
  int mNumChannels;
  int mSampleRate;
  std::int64_t mFrames = 0;
  std::vector<double> mClean; // a block with non-finite samples, as silence there
};
