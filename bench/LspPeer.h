#pragma once

#include <memory>
#include <string>

// The peer the chain pass is measured against: the LSP Parametric Equalizer
// x32 Stereo LV2 plug-in (Debian lsp-plugins-lv2), hosted in-process through
// lilv as any LV2 host would, its bands set through its control ports. Built
// only where lilv is (TARVEL_HAVE_LILV); otherwise load() says why not.
class LspPeer
{
public:
  static constexpr int kMaxBands = 32;

  LspPeer();
  ~LspPeer();
  LspPeer(const LspPeer&) = delete;
  LspPeer& operator=(const LspPeer&) = delete;

  // Instantiates and activates the plug-in at the rate, for blocks of up to
  // maxFrames frames. False, with the reason in error(), when lilv or the
  // plug-in is missing.
  bool load(double sampleRate, int maxFrames);
  const std::string& error() const { return mError; }

  // Band i (0 .. 31) as a bell (peaking) filter, bilinear, one section:
  // centre in Hz, gain in dB, Q.
  void setBell(int band, double hz, double db, double q);

  // Filters the stereo block (float, as LV2 audio ports are) from in to out.
  void process(const float* const* in, float* const* out, int frames);

private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
  std::string mError;
};
