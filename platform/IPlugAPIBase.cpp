/*
 * Connects the parameters to the host and the editor. A host change is stored, applied and queued.
 * An editor change is stored, reported to the host and applied. The idle timer drains the queue
 * into the page on the editor thread, resending every value if any change failed to fit.
 */
#include "platform/IPlugAPIBase.h"

// mIdleTimerIntervalMs is set in the initialiser list, before the body's CreateIdleTimer reads it.
IPlugAPIBase::IPlugAPIBase(const Config& config) : IPluginBase(config), mIdleTimerIntervalMs(config.idleTimerIntervalMs)
{
  CreateIdleTimer();
}

// The timer's callback captures this, so it is stopped before the object goes away.
IPlugAPIBase::~IPlugAPIBase() { StopIdleTimer(); }

bool IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  if (param == nullptr)
    return false;
  // The value is stored before ApplyParameterChange, so the hook reads the new value.
  param->SetNormalized(normalizedValue);
  ApplyParameterChange(paramIdx, kParamSourceHost, sampleOffset);
  // A failed Push raises mHostChangesLost, and the next tick then resends every parameter.
  if (!mHostChanges.Push({paramIdx, param->Value()}))
    mHostChangesLost.store(true);
  return true;
}

void IPlugAPIBase::SetParameterValueFromEditor(int paramIdx, double normalizedValue)
{
  IParam* param = GetParam(paramIdx);
  if (param == nullptr)
    return;
  param->SetNormalized(normalizedValue);
  // The host hears the constrained value normalised again. On a stepped 0..10 parameter, 0.43
  // becomes 4 and is reported as 0.4.
  if (IHostCallbacks* host = GetHostCallbacks())
    host->InformHostOfParamChange(paramIdx, param->GetNormalized());
  ApplyParameterChange(paramIdx, kParamSourceEditor, -1);
  ParameterChangeForEditor(paramIdx, kParamSourceEditor);
}

void IPlugAPIBase::BeginParameterEditFromEditor(int paramIdx)
{
  // Gestures are passed on only for an index that has a parameter.
  if (IHostCallbacks* host = GetHostCallbacks(); host != nullptr && GetParam(paramIdx) != nullptr)
    host->BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::EndParameterEditFromEditor(int paramIdx)
{
  if (IHostCallbacks* host = GetHostCallbacks(); host != nullptr && GetParam(paramIdx) != nullptr)
    host->EndInformHostOfParamChange(paramIdx);
}

bool IPlugAPIBase::EditorResize(int width, int height, bool platformResize)
{
  SetEditorSize(width, height);
  IHostCallbacks* host = GetHostCallbacks();
  // The host is asked only when platformResize is true. The size is recorded either way.
  return platformResize && host != nullptr && host->ResizeEditorWindow(width, height);
}

void IPlugAPIBase::CreateIdleTimer()
{
  mTimer.reset(); // the earlier timer stops before the new one exists
  mTimer = Timer::Create([this](Timer&) { OnIdleTick(); }, mIdleTimerIntervalMs);
}

void IPlugAPIBase::StopIdleTimer()
{
  if (mTimer)
    mTimer->Stop();
}

void IPlugAPIBase::OnIdleTick()
{
  ParamChangeQueue::Change change;
  // The queue holds plain values, hence normalized is false.
  while (mHostChanges.Pop(change))
    SendParamValueToPage(change.paramIdx, change.value, false);
  // Changes that did not fit the queue are not lost to the page: every value goes out once more.
  if (mHostChangesLost.exchange(false))
    for (int i = 0; i < NParams(); ++i)
      SendParamValueToPage(i, GetParam(i)->Value(), false);
  OnEditorIdle();
}
