#pragma once

#include "platform/Config.h"
#include "platform/IByteChunk.h"
#include "platform/IParam.h"
#include "platform/IPreset.h"
#include "platform/WebViewEditorDelegate.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where a parameter change comes from, as the change hooks receive it.
enum EParamSource
{
  kParamSourceReset = 0,
  kParamSourceHost = 1,         // a host's change (with its sample offset when it came with a block)
  kParamSourcePresetRecall = 2, // a restored state or preset
  kParamSourceEditor = 3,       // the editor page
};

// Host identification codes the plug-in tests for.
enum EHost
{
  kHostUnknown = 0,
  kHostLogic = 21,
};

// The format-independent part of a plug-in: identity from its configuration, the parameter array, the
// state-chunk hooks with the binary parameter format, the preset slots and program files.
//
// The web-view editor delegate is its base, so the plug-in's editor hooks, its page protocol and its
// parameters live on one object.
//
// Threads:
//   - identity and parameter declarations: read-only after construction, any thread;
//   - parameter values: atomic (see IParam);
//   - state, presets and program files: the thread on which the host saves and restores state (its main
//     thread) or the editor thread, one at a time; the plug-in keeps them apart from its audio blocks;
//   - ApplyParameterChange: the thread of the change (see its comment);
//   - track name and host code: any thread.
class IPluginBase : public WebViewEditorDelegate
{
public:
  explicit IPluginBase(const Config& config);
  ~IPluginBase() override;

  // ---- identity ----

  const std::string& GetPluginName() const { return mConfig.pluginName; }
  const std::string& GetProductName() const { return mConfig.productName; }
  const std::string& GetMfrName() const { return mConfig.mfrName; }
  // 0xMMMMmmpp
  int32_t GetPluginVersion() const { return mConfig.vendorVersion; }
  // "major.minor.patch"
  std::string GetPluginVersionStr() const;
  int32_t GetUniqueID() const { return mConfig.uniqueID; }
  int32_t GetMfrID() const { return mConfig.mfrID; }
  bool DoesStateChunks() const { return mConfig.plugDoesChunks; }
  bool HasUI() const { return mConfig.plugHasUI; }
  int GetPluginType() const { return mConfig.plugType; }
  const Config& GetConfig() const { return mConfig; }

  // The host's identification code (EHost), set by the host interface.
  int GetHost() const { return mHost.load(std::memory_order_relaxed); }
  void SetHost(int hostCode) { mHost.store(hostCode, std::memory_order_relaxed); }
  // The host's name for the track that holds the plug-in; empty when the host gave none.
  std::string GetTrackName() const;
  void SetTrackName(const std::string& name);

  // ---- parameters ----

  int NParams() const override { return static_cast<int>(mParams.size()); }
  IParam* GetParam(int paramIdx) override;
  const IParam* GetParam(int paramIdx) const override;

  // The plug-in's hook, called after a parameter's value changed, on the thread of the change (the host's
  // thread, the audio thread for changes that come with a block, the editor thread). sampleOffset is -1 when
  // the change did not come with a block. Must neither lock nor allocate.
  virtual void ApplyParameterChange(int /*paramIdx*/, int /*source*/, int /*sampleOffset*/) {}

  // For each parameter in index order: ApplyParameterChange(i, source, -1), then
  // ParameterChangeForEditor(i, source).
  void NotifyAllParameters(int source);
  // Sets every parameter to its default (values only; nobody is notified).
  void DefaultParamValues();

  // ---- state ----

  // Appends the plug-in's state to `chunk`; returns whether the chunk is non-empty afterwards.
  // Default: the binary parameter format (SerializeParams).
  virtual bool WriteStateChunk(IByteChunk& chunk);
  // Restores the state that starts at `startPos`; returns the position after it, or a value below 1 on
  // failure. Default: the binary parameter reader, then NotifyAllParameters(kParamSourcePresetRecall).
  virtual int ReadStateChunk(const IByteChunk& chunk, int startPos);
  // Whether ReadStateChunk would refuse the state at `startPos` whole, changing nothing (a state the plug-in
  // could not have written). Any thread. Default: no state is refused.
  virtual bool RefusesStateChunk(const IByteChunk& /*chunk*/, int /*startPos*/) const { return false; }

  // The binary parameter format: one 64-bit float (host byte order) per parameter, in index order.
  bool SerializeParams(IByteChunk& chunk) const;
  // The binary parameter reader: for each parameter i in index order, as long as the 8 bytes at
  // startPos + 8 * i lie inside the chunk, that value is rounded to the step when the parameter is stepped,
  // limited to the range and stored; it stops at the first value that does not fit. Nobody is notified.
  // Returns the position after the last value read (startPos when none fits; -1 for a negative startPos).
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // ---- presets ----

  int NPresets() const { return static_cast<int>(mPresets.size()); }
  // nullptr for an index without a slot.
  const char* GetPresetName(int idx) const;
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  // For each preset requested: takes the next empty slot (none left: stops), names it (`name`, or "Empty"
  // when missing) and fills it with the state chunk WriteStateChunk writes at this moment.
  void MakeDefaultPreset(const char* name = nullptr, int nPresets = 1);
  // Restores a preset through ReadStateChunk(preset chunk, 0); a result below 1 is a failure. The restored
  // preset becomes the current one. False also for an unknown index or name, or an empty slot.
  bool RestorePreset(int idx);
  bool RestorePreset(const std::string& name);
  // Stores the present state in the current preset (and renames it when `name` is neither null nor empty).
  void ModifyCurrentPreset(const char* name = nullptr);

  // ---- program files (.fxp) ----

  // The program file of the present state, named after the current preset.
  void WriteProgramFile(IByteChunk& file);
  // Writes it to `path` (see WriteFileBytes). False when nothing was written.
  bool SaveProgramAsFXP(const std::string& path);
  // Loads a program file: a file refused by ProgramFile::Read (too short, foreign, cut) changes nothing, nor
  // does a state the plug-in refuses (RefusesStateChunk); both give false.
  // Otherwise the opaque-chunk form is read by ReadStateChunk at its state position, a parameter list sets
  // the parameters from their normalised values; then the state is stored in the current preset (taking
  // the file's program name when it has one) and that preset is recalled, which reads the state again.
  bool LoadProgramFromChunk(const IByteChunk& file);
  bool LoadProgramFromFXP(const std::string& path);

private:
  const Config mConfig;
  std::vector<std::unique_ptr<IParam>> mParams;
  std::vector<IPreset> mPresets;
  int mCurrentPresetIdx = 0;
  std::atomic<int> mHost{kHostUnknown};
  mutable std::mutex mTrackNameMutex; // the host sets the name on its thread, the editor reads it on its own
  std::string mTrackName;
};
