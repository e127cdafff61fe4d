/*
 * Wraps one plug-in instance for our hosts. The constructor makes it through the factory, sets it
 * offline, and registers the driver as its host callbacks. Set-up calls deactivate, apply and
 * reactivate, and activation runs the plug-in's Reset once per change from inactive to active.
 * Process refuses to run, silencing its outputs, until SetupProcessing has succeeded. The
 * plug-in's notifications are passed to the listener, and the latency is also recorded in atomics.
 */
#include "platform/HostDriver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

HostDriver::HostDriver(const Factory& factory, IHostCallbacks* listener, const InstanceInfo& info)
    : mPlugin(factory ? factory(info) : nullptr), mListener(listener)
{
  if (!mPlugin)
    throw std::invalid_argument("HostDriver: the plug-in factory made no instance");
  // Seeded from the configured latency so that GetReportedLatency has a value before any report.
  mReportedLatency.store(mPlugin->GetLatency());
  mPlugin->SetRenderingOffline(true);
  mPlugin->SetHostCallbacks(this);
}

HostDriver::~HostDriver()
{
  // The timer's tick and the editor reach into the plug-in's own members: both end while it is whole.
  StopTimer();
  CloseEditor();
  SetActive(false);
  // The callbacks are cleared before the instance goes, since the driver that serves as its
  // callbacks is itself being destroyed.
  mPlugin->SetHostCallbacks(nullptr);
  mPlugin.reset();
}

bool HostDriver::SetChannels(int nInputs, int nOutputs)
{
  const bool wasActive = IsActive();
  SetActive(false);
  const bool accepted = mPlugin->SetChannelConnections(nInputs, nOutputs);
  // Only a driver that was active is reactivated, and that runs Reset again because
  // SetActive(false) cleared mActive.
  if (wasActive)
    SetActive(true);
  return accepted;
}

void HostDriver::SetRenderingOffline(bool offline)
{
  const bool wasActive = IsActive();
  SetActive(false);
  mPlugin->SetRenderingOffline(offline);
  if (wasActive)
    SetActive(true);
}

bool HostDriver::SetupProcessing(double sampleRate, int blockSize)
{
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || blockSize <= 0)
    return false;
  // Invalid values return before anything changes, including activation.
  SetActive(false);
  mPlugin->SetSampleRate(sampleRate);
  mPlugin->SetBlockSize(blockSize);
  mSetUp = true;
  // Always activates, even a driver that was inactive, so Reset runs with the new rate and block
  // size.
  return SetActive(true);
}

bool HostDriver::SetActive(bool active)
{
  if (!active)
  {
    mActive.store(false);
    return true;
  }
  if (!mSetUp)
    return false;
  // A second SetActive(true) on an active driver does not reset the stream again.
  if (!mActive.load())
  {
    mPlugin->Reset();
    mActive.store(true);
  }
  return true;
}

template <typename T> bool HostDriver::process(const T* const* inputs, T* const* outputs, int nFrames)
{
  if (nFrames < 0)
    return false;
  if (!IsActive())
  {
    // A null outputs array or a null channel pointer is skipped.
    for (int ch = 0; outputs != nullptr && ch < NOutputs(); ++ch)
      if (outputs[ch] != nullptr)
        std::fill_n(outputs[ch], nFrames, T(0));
    return false;
  }
  mPlugin->ProcessBuffers(inputs, outputs, nFrames);
  return true;
}

bool HostDriver::Process(const float* const* inputs, float* const* outputs, int nFrames)
{
  return process(inputs, outputs, nFrames);
}

bool HostDriver::Process(const double* const* inputs, double* const* outputs, int nFrames)
{
  return process(inputs, outputs, nFrames);
}

bool HostDriver::SetParameter(int paramIdx, double normalizedValue, int sampleOffset)
{
  // Offsets below -1 become -1 (not with a block); for example, -5 becomes -1.
  return mPlugin->SetParameterValueFromHost(paramIdx, normalizedValue, std::max(sampleOffset, -1));
}

bool HostDriver::SetParameterPlain(int paramIdx, double plainValue, int sampleOffset)
{
  const IParam* param = GetParam(paramIdx);
  // An unknown index returns false before any conversion to a normalised value.
  return param != nullptr && SetParameter(paramIdx, param->ToNormalized(plainValue), sampleOffset);
}

double HostDriver::GetParameterPlain(int paramIdx) const
{
  const IParam* param = GetParam(paramIdx);
  // An unknown index reads as 0.0, which looks the same as a parameter at 0.
  return param != nullptr ? param->Value() : 0.0;
}

double HostDriver::GetParameterNormalized(int paramIdx) const
{
  const IParam* param = GetParam(paramIdx);
  return param != nullptr ? param->GetNormalized() : 0.0;
}

bool HostDriver::GetState(IByteChunk& chunk)
{
  chunk.Clear();
  // A plug-in that reports success but writes no bytes counts as a failure.
  return mPlugin->WriteStateChunk(chunk) && chunk.Size() > 0;
}

int HostDriver::SetState(const IByteChunk& chunk, int startPos) { return mPlugin->ReadStateChunk(chunk, startPos); }

void* HostDriver::OpenEditor(void* parent)
{
  CloseEditor();
  // Set even when OpenEditorWindow returns null, so a later CloseEditor still calls
  // CloseEditorWindow.
  mEditorOpen = true;
  return mPlugin->OpenEditorWindow(parent);
}

void HostDriver::CloseEditor()
{
  if (!mEditorOpen)
    return;
  mEditorOpen = false;
  mPlugin->CloseEditorWindow();
}

bool HostDriver::StepTimer(int ticks)
{
  Timer* timer = mPlugin->GetIdleTimer();
  // A timer running on its own thread is not stepped from here. A count of zero or less steps
  // nothing but returns true.
  if (timer == nullptr || timer->IsRunning())
    return false;
  for (int i = 0; i < ticks; ++i)
    timer->Step();
  return true;
}

bool HostDriver::StartTimer()
{
  Timer* timer = mPlugin->GetIdleTimer();
  return timer != nullptr && timer->Start();
}

void HostDriver::StopTimer() { mPlugin->StopIdleTimer(); }

void HostDriver::BeginInformHostOfParamChange(int paramIdx)
{
  if (mListener)
    mListener->BeginInformHostOfParamChange(paramIdx);
}

void HostDriver::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (mListener)
    mListener->InformHostOfParamChange(paramIdx, normalizedValue);
}

void HostDriver::EndInformHostOfParamChange(int paramIdx)
{
  if (mListener)
    mListener->EndInformHostOfParamChange(paramIdx);
}

void HostDriver::InformHostOfLatencyChange(int latencySamples)
{
  mReportedLatency.store(latencySamples);
  // The count grows with every report, even one that repeats the same value.
  mLatencyReports.fetch_add(1);
  if (mListener)
    mListener->InformHostOfLatencyChange(latencySamples);
}

bool HostDriver::ResizeEditorWindow(int width, int height)
{
  // Without a listener, the resize is refused.
  return mListener != nullptr && mListener->ResizeEditorWindow(width, height);
}
