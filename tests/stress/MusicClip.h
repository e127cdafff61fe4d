#pragma once

#include <cstddef>
#include <vector>

// Music for the real-time runs: the demo clip (a bass-heavy pop loop of four instruments, rendered by
// fluidsynth from the demo score at build time) at the rate a run plays, looped, two channels. Made at 44.1, 48
// and 96 kHz.
//
//   Stress::MusicClip clip(48000.0);
//   clip.Fill(left, right, 32); // the next 32 frames
//
// Any thread; one clip for each playing thread.
namespace Stress
{
class MusicClip
{
public:
  // Throws std::runtime_error when there is no rendering at `rate` or it cannot be read.
  explicit MusicClip(double rate);

  // The next `frames` frames, continuing where the last call stopped and starting over at the clip's end.
  void Fill(float* left, float* right, int frames);
  double Seconds() const { return static_cast<double>(mLeft.size()) / mRate; }

  // The rates there is a rendering for.
  static const std::vector<double>& Rates();

private:
  double mRate;
  std::vector<float> mLeft, mRight;
  std::size_t mPosition = 0;
};
} // namespace Stress
