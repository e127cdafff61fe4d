/*
 * Builds a plug-in's parameter array and preset slots from its configuration and moves the
 * plug-in's state through byte chunks. Default state is one double per parameter (SerializeParams
 * and UnserializeParams), but presets and program files go only through the overridable
 * WriteStateChunk and ReadStateChunk hooks. Each preset slot holds one such chunk.
 * mCurrentPresetIdx ties the preset calls to program files: loading a file stores the state in the
 * current slot and then recalls that slot.
 */
#include "platform/IPluginBase.h"

#include "platform/FileBytes.h"
#include "platform/ProgramFile.h"

#include <algorithm>

IPluginBase::IPluginBase(const Config& config) : mConfig(config)
{
  // A negative configured count reserves nothing, and the loop below then adds no parameters.
  mParams.reserve(static_cast<std::size_t>(std::max(config.nParams, 0)));
  for (int i = 0; i < config.nParams; ++i)
    mParams.push_back(std::make_unique<IParam>());
  mPresets.resize(static_cast<std::size_t>(std::max(config.nPresets, 0)));
  SetEditorSize(config.plugWidth, config.plugHeight);
  SetEditorSizeLimits(config.plugMinWidth, config.plugMaxWidth, config.plugMinHeight, config.plugMaxHeight);
}

IPluginBase::~IPluginBase() = default;

std::string IPluginBase::GetPluginVersionStr() const
{
  const int32_t v = mConfig.vendorVersion;
  // Example: vendorVersion 0x00010203 gives 1, 2 and 3, so "1.2.3".
  return std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

std::string IPluginBase::GetTrackName() const
{
  std::lock_guard lock(mTrackNameMutex);
  // Returns a copy made under the lock, so the caller never holds a reference into the guarded
  // string.
  return mTrackName;
}

void IPluginBase::SetTrackName(const std::string& name)
{
  std::lock_guard lock(mTrackNameMutex);
  mTrackName = name;
}

IParam* IPluginBase::GetParam(int paramIdx)
{
  // Callers must check for nullptr, which marks any index outside [0, NParams()).
  return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<std::size_t>(paramIdx)].get() : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const
{
  return paramIdx >= 0 && paramIdx < NParams() ? mParams[static_cast<std::size_t>(paramIdx)].get() : nullptr;
}

void IPluginBase::NotifyAllParameters(int source)
{
  for (int i = 0; i < NParams(); ++i)
  {
    ApplyParameterChange(i, source, -1);
    ParameterChangeForEditor(i, source);
  }
}

void IPluginBase::DefaultParamValues()
{
  for (auto& param : mParams)
    param->SetToDefault();
}

bool IPluginBase::WriteStateChunk(IByteChunk& chunk)
{
  SerializeParams(chunk);
  // With no parameters the default writes nothing, so this reports false.
  return chunk.Size() > 0;
}

int IPluginBase::ReadStateChunk(const IByteChunk& chunk, int startPos)
{
  const int pos = UnserializeParams(chunk, startPos);
  // Every parameter is reported, even those a short chunk left unchanged.
  NotifyAllParameters(kParamSourcePresetRecall);
  return pos;
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
  for (const auto& param : mParams)
  {
    const double value = param->Value();
    chunk.Put(&value);
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
  if (startPos < 0)
    return -1;
  int pos = startPos;
  for (auto& param : mParams)
  {
    double value = 0.0;
    const int next = chunk.Get(&value, pos);
    // A value that does not fit ends reading: earlier parameters keep their new values, later ones
    // their old. Example: three parameters and 20 bytes from 0 set two of them and return 16.
    if (next < 0)
      break;
    param->Set(value); // Set rounds stepped values and limits to the range
    pos = next;
  }
  return pos;
}

const char* IPluginBase::GetPresetName(int idx) const
{
  return idx >= 0 && idx < NPresets() ? mPresets[static_cast<std::size_t>(idx)].name.c_str() : nullptr;
}

void IPluginBase::MakeDefaultPreset(const char* name, int nPresets)
{
  for (int made = 0; made < nPresets; ++made)
  {
    // Filled slots are marked initialized, so each pass finds the next empty one.
    auto slot = std::find_if(mPresets.begin(), mPresets.end(), [](const IPreset& p) { return !p.initialized; });
    if (slot == mPresets.end())
      return;
    slot->name = name != nullptr && name[0] != '\0' ? name : "Empty";
    slot->chunk.Clear();
    WriteStateChunk(slot->chunk);
    slot->initialized = true;
  }
}

bool IPluginBase::RestorePreset(int idx)
{
  if (idx < 0 || idx >= NPresets())
    return false;
  const IPreset& preset = mPresets[static_cast<std::size_t>(idx)];
  if (!preset.initialized)
    return false;
  // With no parameters the default reader returns 0 from position 0, so the restore fails and the
  // current index stays as it was.
  if (ReadStateChunk(preset.chunk, 0) < 1)
    return false;
  mCurrentPresetIdx = idx;
  return true;
}

bool IPluginBase::RestorePreset(const std::string& name)
{
  for (int i = 0; i < NPresets(); ++i)
    if (mPresets[static_cast<std::size_t>(i)].initialized && mPresets[static_cast<std::size_t>(i)].name == name)
      return RestorePreset(i);
  return false;
}

void IPluginBase::ModifyCurrentPreset(const char* name)
{
  if (mCurrentPresetIdx < 0 || mCurrentPresetIdx >= NPresets())
    return;
  IPreset& preset = mPresets[static_cast<std::size_t>(mCurrentPresetIdx)];
  preset.chunk.Clear();
  WriteStateChunk(preset.chunk);
  preset.initialized = true;
  if (name != nullptr && name[0] != '\0')
    preset.name = name;
}

void IPluginBase::WriteProgramFile(IByteChunk& file)
{
  IByteChunk state;
  WriteStateChunk(state);
  const char* name = GetPresetName(mCurrentPresetIdx);
  // A current index without a slot gives an empty program name.
  ProgramFile::Write(file, GetUniqueID(), ProgramFile::DecimalVersion(GetPluginVersion()), NParams(),
                     name != nullptr ? name : "", state);
}

bool IPluginBase::SaveProgramAsFXP(const std::string& path)
{
  IByteChunk file;
  WriteProgramFile(file);
  return WriteFileBytes(path, file);
}

bool IPluginBase::LoadProgramFromChunk(const IByteChunk& file)
{
  const auto contents = ProgramFile::Read(file, GetUniqueID());
  if (!contents)
    return false;
  if (contents->form == ProgramFile::Contents::Form::kChunk)
  {
    // A state the plug-in refuses leaves everything as it was, the current preset too.
    if (RefusesStateChunk(file, contents->statePos))
      return false;
    ReadStateChunk(file, contents->statePos);
  }
  else
  {
    // Only the parameters present in both the file and the plug-in are set; the rest keep their
    // values.
    const int n = std::min(NParams(), static_cast<int>(contents->paramValues.size()));
    for (int i = 0; i < n; ++i)
      mParams[static_cast<std::size_t>(i)]->SetNormalized(contents->paramValues[static_cast<std::size_t>(i)]);
    NotifyAllParameters(kParamSourcePresetRecall);
  }
  ModifyCurrentPreset(contents->programName.c_str());
  // Its result is not checked, so a loaded file reports true even when this recall fails, for
  // example when there are no preset slots.
  RestorePreset(mCurrentPresetIdx);
  return true;
}

bool IPluginBase::LoadProgramFromFXP(const std::string& path)
{
  IByteChunk file;
  // A failed read skips loading entirely.
  return ReadFileBytes(path, file) && LoadProgramFromChunk(file);
}
