#pragma once

#include "platform/HostDriver.h"
#include "plugin/QuilloTarvel.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

// The real plug-in for the fuzz targets that reach it, with the per-user folder in a temporary folder of the fuzz
// process (never the real user's). Building an instance costs far more than one input, so a target keeps one for
// the whole run and brings it back to a fixed state before each input: every input then starts from the same
// place and a crash replays from its input alone.
class FuzzQuilloTarvel final : public QuilloTarvel
{
public:
  explicit FuzzQuilloTarvel(const InstanceInfo& info) : QuilloTarvel(info) {}

  using QuilloTarvel::LoadPreferences;
  using QuilloTarvel::LoadUserPreset;
  using QuilloTarvel::SavePreferences;
  using QuilloTarvel::UserFolder;

  // The temporary data folder: made and put into XDG_DATA_HOME on the first call, removed at exit. In memory
  // (/dev/shm) where there is such a place: every file the plug-in writes is synced to its disk, which would
  // otherwise cost more than everything else an input does.
  static void UseTemporaryDataHome()
  {
    static const std::string home = []
    {
      const std::filesystem::path base =
          std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
      std::string pattern = (base / "tarvel-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
      setenv("XDG_DATA_HOME", pattern.c_str(), 1);
      std::atexit([] { std::filesystem::remove_all(std::getenv("XDG_DATA_HOME")); });
      return pattern;
    }();
  }

  // One instance in a host, at 48 kHz in 16-frame stereo blocks, learning stopped, with its state of that moment
  // kept as the baseline.
  struct Session
  {
    std::unique_ptr<HostDriver> driver;
    FuzzQuilloTarvel* plugin = nullptr;
    IByteChunk baseline;
    Preferences preferences;
    std::vector<std::string> presetNames;

    Session()
    {
      UseTemporaryDataHome();
      driver = std::make_unique<HostDriver>([](const InstanceInfo& info) { return new FuzzQuilloTarvel(info); });
      plugin = static_cast<FuzzQuilloTarvel*>(&driver->GetPlugin());
      driver->SetChannels(2, 2);
      driver->SetupProcessing(kRate, kBlock);
      plugin->StopLearning();
      plugin->WriteStateChunk(baseline);
      preferences = plugin->mPreferences;
      presetNames = plugin->mUserPresetNames;
    }

    static constexpr int kBlock = 16;
    static constexpr double kRate = 48000.0;

    // Back to the baseline state; with `preset`, also the current preset (a loaded program file renames and
    // refills it).
    void Reset(bool preset) const
    {
      plugin->ReadStateChunk(baseline, 0);
      if (preset)
        plugin->ModifyCurrentPreset("Empty");
    }

    // Back to the per-user folder and preferences of the start: an input's saved presets and preferences are
    // gone, so no later input loads or lists them (the listing and its message grow with every file kept).
    void ForgetUserFiles() const
    {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(plugin->UserFolder(), error))
        std::filesystem::remove_all(entry.path(), error);
      plugin->mPreferences = preferences;
      plugin->mUserPresetNames = presetNames;
    }

    // Every parameter a number inside its range, a switch 0 or 1.
    void CheckParameters() const
    {
      for (int i = 0; i < plugin->NParams(); ++i)
      {
        const IParam* p = plugin->GetParam(i);
        const double v = p->Value();
        if (!(v >= p->GetMin() && v <= p->GetMax()) || (p->GetStepped() && v != std::round(v)))
          std::abort();
      }
    }

    // One block of a full-scale signal through whatever the state set up, learning stopped: the output must stay
    // finite.
    void CheckBlock() const
    {
      plugin->StopLearning();
      std::vector<double> left(kBlock), right(kBlock);
      for (int i = 0; i < kBlock; ++i)
        left[i] = right[i] = (i % 8 < 4) ? 0.9 : -0.9;
      double* channels[2] = {left.data(), right.data()};
      driver->Process(channels, channels, kBlock);
      for (int i = 0; i < kBlock; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
          std::abort();
    }
  };
};
