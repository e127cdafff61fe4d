#pragma once

#include "tests/support/RealTimeCounter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The plug-in as a host holds it, from the outside only, in one of two ways: the built VST3 module loaded with
// dlopen and driven through its interfaces, or the in-process host driver. What one block's call into the
// plug-in does on the audio thread is counted inside that call only (RealTimeCounter), so the host's own work
// around it is not counted against the plug-in.
//
//   auto plugin = Stress::HostedPlugin::Make(Stress::HostKind::kVst3Module);
//   plugin->Start(48000.0, 32);
//   const RealTimeCounts counts = plugin->Process(inputs, outputs, 32);
//
// Both ways play two channels of 32-bit samples, the most common host format.
namespace Stress
{
enum class HostKind
{
  kVst3Module,
  kHostDriver,
};
const char* NameOf(HostKind kind);

// A parameter change that comes with a block, at its first frame (normalised value).
struct BlockChange
{
  int index = -1; // none
  double value = 0.0;
};

class HostedPlugin
{
public:
  // The plug-in's parameter indices the hosts here change.
  static constexpr int kCorrectiveEq = 0;
  static constexpr int kTonalShaping = 1;
  static constexpr int kBrightness = 2;
  static constexpr int kConstantLoudness = 4;
  static constexpr int kBypass = 5;
  // The host's own bypass: the VST3 controller's bypass parameter (its identifier), the driver's SetBypass.
  static constexpr int kHostBypass = 65536;

  // A new instance, initialised. Throws std::runtime_error when the module cannot be loaded or gives no instance.
  static std::unique_ptr<HostedPlugin> Make(HostKind kind);
  virtual ~HostedPlugin() = default;

  virtual HostKind Kind() const = 0;

  // ---- host (main) thread ----

  // Sets up `rate` and blocks of at most `maxBlock` frames, activates and starts processing.
  virtual bool Start(double rate, int maxBlock) = 0;
  // Stops processing and deactivates.
  virtual void Stop() = 0;
  // The plug-in's state as the host saves it (the VST3 component state, or the state chunk).
  virtual std::vector<std::uint8_t> GetState() = 0;
  virtual bool SetState(const std::vector<std::uint8_t>& state) = 0;
  // A change through the host's controller, not with a block.
  virtual void SetParameter(int index, double normalized) = 0;
  // Whether the plug-in is bypassed, by either bypass, as the host reads it.
  virtual bool Bypassed() const = 0;

  // ---- editor thread (the host's main thread in VST3 hosts) ----

  // Whether this way of hosting has the editor page (the VST3 module has no editor view).
  virtual bool HasEditor() const { return false; }
  // Opens the editor on a recording web view and tells it its page has loaded.
  virtual void OpenEditor() {}
  // One tick of the editor's timer.
  virtual void TickEditor() {}
  // A tagged message from the page ("SAMFUI"), its data as the page would send it.
  virtual void SendPageMessage(int /*tag*/, const std::string& /*data*/) {}
  virtual void CloseEditor() {}

  // ---- audio thread ----

  // One block of `frames` frames of two channels, with a parameter change when `change.index` >= 0 (kHostBypass:
  // the host's bypass). Returns what
  // the plug-in's call did on this thread, counted inside it.
  virtual RealTimeCounts Process(const float* const* inputs, float* const* outputs, int frames,
                                 BlockChange change = {}) = 0;

  // ---- what the host was asked (VST3: restartComponent), in all and from inside Process ----

  virtual int RestartRequests() const { return 0; }
  virtual int RestartRequestsInProcess() const { return 0; }
};

// The learning phase a saved state carries (its two learning flags).
enum class LearningPhase
{
  kHarmonic, // harmonic phase (with or without a balance phase to follow)
  kBalance,
  kIdle,
  kUnknown, // not a state this reader understands
};
const char* NameOf(LearningPhase phase);
LearningPhase PhaseOf(const std::vector<std::uint8_t>& state);
} // namespace Stress
