/*
 * Presents one plug-in, run through the host driver, to a VST3 host as a single object that is
 * component, audio processor and edit controller at once. It offers one main audio bus in each
 * direction, mono or stereo. Parameter index 0 is a bypass list parameter with ID kBypassId; the
 * plug-in's parameters follow, each with its own index as its ID. Host parameter changes reach the
 * driver through process or setParamNormalized, and the plug-in's edits go back through the
 * component handler. A latency change is only flagged, and it becomes restartComponent when a call
 * on the host's UI thread reaches sendPendingRestart.
 */
#include "platform/vst3/IPlugVST3.h"

#include "platform/vst3/Vst3Text.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

#if SMTG_OS_LINUX
namespace Steinberg::Linux
{
// Defines storage for the identifiers of the Linux run-loop interfaces, which the queryInterface
// calls below compare against.
DEF_CLASS_IID(IRunLoop)
DEF_CLASS_IID(ITimerHandler)
} // namespace Steinberg::Linux
#endif

namespace
{
// The most channels one bus of any configuration can have (see IOConfig).
constexpr int kMaxBusChannels = 64;
// Bypass is automatable, shown as a two-entry list (stepCount 1), and marked as the host's bypass
// switch.
constexpr int32 kBypassFlags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;

// Only mono and stereo have an arrangement; any other count reports an empty one, matching the
// counts setBusArrangements accepts.
SpeakerArrangement arrangementFor(int channels)
{
  switch (channels)
  {
  case 1:
    return SpeakerArr::kMono;
  case 2:
    return SpeakerArr::kStereo;
  default:
    return SpeakerArr::kEmpty;
  }
}

// A plain value as a host shows it: with the parameter's display text, or as a number with as many decimals
// as its step needs (none for a step of 1), independent of the process's locale.
std::string displayText(const IParam& param, double plain)
{
  if (const char* text = param.GetDisplayText(plain))
    return text;
  // A step of 0.01 and a plain value of 0.5 give "0.50"; a step of 1 and a value of 3 give "3".
  const int decimals = param.GetStep() >= 1.0 ? 0 : 2;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), plain, std::chars_format::fixed, decimals);
  // If formatting fails, the string spans buffer to buffer, so the result is empty.
  return std::string(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// A number at the start of `text` (after blanks); false when there is none.
bool parseNumber(const std::string& text, double& value)
{
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  // from_chars accepts neither leading blanks nor a '+', so both are skipped first. Trailing text
  // is ignored, so "-6.5 dB" reads as -6.5.
  while (begin < end && (*begin == ' ' || *begin == '\t'))
    ++begin;
  if (begin < end && *begin == '+')
    ++begin;
  const auto result = std::from_chars(begin, end, value);
  // from_chars accepts "inf" and "nan", and the finiteness check rejects them.
  return result.ec == std::errc() && std::isfinite(value);
}

int32 stepCount(const IParam& param)
{
  if (!param.GetStepped() || param.GetStep() <= 0.0)
    return 0;
  // For example, a range of 10 with a step of 0.5 gives 20 steps; rounding keeps a quotient such
  // as 19.9999 from truncating to 19.
  return static_cast<int32>(std::lround(param.GetRange() / param.GetStep()));
}
} // namespace

IPlugVST3::IPlugVST3(const HostDriver::Factory& factory)
    : mDriver(std::make_unique<HostDriver>(factory, static_cast<IHostCallbacks*>(this)))
{
}

IPlugVST3::~IPlugVST3()
{
  // terminate runs while the driver still exists, because it deactivates the driver. Each release
  // inside it also nulls its pointer, so a repeat call after the host's own terminate does nothing
  // more.
  terminate();
  mDriver.reset();
}

// ---- plug-in base calls ----

tresult IPlugVST3::initialize(FUnknown* context)
{
  // Only the first non-null context is kept, and it holds a reference until terminate.
  if (mHostContext == nullptr && context != nullptr)
  {
    context->addRef();
    mHostContext = context;
#if SMTG_OS_LINUX
    void* loop = nullptr;
    if (context->queryInterface(Linux::IRunLoop::iid, &loop) == kResultOk && loop != nullptr)
    {
      mRunLoop = static_cast<Linux::IRunLoop*>(loop);
      // If the timer cannot be registered, the run loop is released at once and no timer is kept.
      if (mRunLoop->registerTimer(&mRestartTimer, kRestartPollMs) != kResultOk)
      {
        mRunLoop->release();
        mRunLoop = nullptr;
      }
    }
#endif
  }
  return kResultOk;
}

tresult IPlugVST3::terminate()
{
  setActive(false);
#if SMTG_OS_LINUX
  if (mRunLoop != nullptr)
  {
    mRunLoop->unregisterTimer(&mRestartTimer);
    mRunLoop->release();
    mRunLoop = nullptr;
  }
#endif
  // Exchanging to null releases the handler exactly once, and the Inform methods, which load the
  // pointer, see either the handler or null.
  if (IComponentHandler* handler = mComponentHandler.exchange(nullptr))
    handler->release();
  if (mHostContext != nullptr)
  {
    mHostContext->release();
    mHostContext = nullptr;
  }
  return kResultOk;
}

// ---- component calls ----

tresult IPlugVST3::getControllerClassId(TUID /*classId*/)
{
  // A false result tells the host there is no separate controller class to create.
  return kResultFalse; // the controller is this object
}

tresult IPlugVST3::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir)
{
  // There is exactly one audio bus in each direction and no event bus.
  return type == kAudio && (dir == Vst::kInput || dir == Vst::kOutput) ? 1 : 0;
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
  if (type != kAudio || index != 0 || (dir != Vst::kInput && dir != Vst::kOutput))
    return kInvalidArgument;
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = dir == Vst::kInput ? mDriver->NInputs() : mDriver->NOutputs();
  CopyToString128(dir == Vst::kInput ? "Input" : "Output", bus.name);
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) { return kNotImplemented; }

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  if (type != kAudio || index != 0 || (dir != Vst::kInput && dir != Vst::kOutput))
    return kInvalidArgument;
  // Slot 0 is the input bus and slot 1 the output bus. An inactive input makes processSamples hand
  // the plug-in null input channels.
  mBusActive[dir == Vst::kInput ? 0 : 1] = state != 0;
  return kResultOk;
}

tresult IPlugVST3::setActive(TBool state)
{
  if (state != 0)
  {
    // A host that activates without a set-up gets the framework's default rate and block size.
    if (!mSetUp)
      mSetUp = mDriver->SetupProcessing(mDriver->GetSampleRate(), mDriver->GetBlockSize());
    mActive = mDriver->SetActive(true);
  }
  else
  {
    mDriver->SetActive(false);
    mActive = false;
  }
  // Activation or set-up may have reported a new latency, and this call runs on the UI thread.
  sendPendingRestart();
  return kResultOk;
}

tresult IPlugVST3::getState(IBStream* state)
{
  sendPendingRestart();
  if (state == nullptr)
    return kInvalidArgument;
  // The saved layout is the plug-in's state followed by a 32-bit bypass flag, which setState reads
  // back at the position the plug-in's data ends.
  IByteChunk chunk;
  // When the plug-in has no state, nothing is written and the call still reports success.
  if (!mDriver->GetState(chunk))
    return kResultOk; // nothing to save
  const int32 bypass = mDriver->GetBypass() ? 1 : 0;
  chunk.Put(&bypass);
  int32 written = 0;
  // A short write counts as failure.
  if (state->write(chunk.GetData(), chunk.Size(), &written) != kResultOk || written != chunk.Size())
    return kResultFalse;
  return kResultOk;
}

tresult IPlugVST3::setState(IBStream* state)
{
  sendPendingRestart();
  if (state == nullptr)
    return kInvalidArgument;
  IByteChunk chunk;
  uint8 piece[4096];
  // Reads in 4096-byte pieces until a read fails or returns nothing, so the stream's length never
  // has to be asked.
  while (true)
  {
    int32 read = 0;
    if (state->read(piece, sizeof(piece), &read) != kResultOk || read <= 0)
      break;
    chunk.PutBytes(piece, read);
  }
  if (chunk.Size() == 0)
    return kResultOk; // an empty state restores nothing
  // SetState returns the position just after the plug-in's data, or a negative value on failure.
  const int pos = mDriver->SetState(chunk, 0);
  if (pos < 0)
    return kResultFalse; // the plug-in found no state where it should start
  int32 bypass = 0;
  // Bypass changes only if a flag can be read after the plug-in's data; otherwise it keeps its
  // current value.
  if (chunk.Get(&bypass, pos) >= 0)
    mDriver->SetBypass(bypass != 0);
  return kResultOk;
}

// ---- audio processor calls ----

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts)
{
  // Exactly one input and one output arrangement are accepted.
  if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr)
    return kResultFalse;
  const auto channels = [](SpeakerArrangement arr)
  { return arr == SpeakerArr::kMono || arr == SpeakerArr::kStereo ? SpeakerArr::getChannelCount(arr) : 0; };
  const int nIn = channels(inputs[0]);
  const int nOut = channels(outputs[0]);
  if (nIn == 0 || nOut == 0)
    return kResultFalse;
  // Only the driver accepting the counts gives kResultTrue; the host then keeps the arrangement it
  // asked for.
  return mDriver->SetChannels(nIn, nOut) ? kResultTrue : kResultFalse;
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
  if (index != 0 || (dir != Vst::kInput && dir != Vst::kOutput))
    return kInvalidArgument;
  arr = arrangementFor(dir == Vst::kInput ? mDriver->NInputs() : mDriver->NOutputs());
  return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// A negative latency from the plug-in is reported as 0.
uint32 IPlugVST3::getLatencySamples() { return static_cast<uint32>(std::max(mDriver->GetLatency(), 0)); }

tresult IPlugVST3::setupProcessing(ProcessSetup& setup)
{
  // Only 32-bit and 64-bit float samples are supported.
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
    return kResultFalse;
  // An offline export may take its time in a block; real time may not.
  mDriver->SetRenderingOffline(setup.processMode == kOffline);
  if (!mDriver->SetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock))
    return kResultFalse;
  mSetUp = true;
  // The driver's set-up activates; the host activates the component separately.
  if (!mActive)
    mDriver->SetActive(false);
  // The set-up has prepared the plug-in for the new rate and reported its latency.
  sendPendingRestart();
  return kResultOk;
}

// Hosts may call this on the audio thread: nothing is delivered here.
tresult IPlugVST3::setProcessing(TBool /*state*/) { return kResultOk; }

tresult IPlugVST3::process(ProcessData& data)
{
  // Changes are applied before the sample check so that flush calls still deliver them.
  applyParameterChanges(data.inputParameterChanges);

  // Flush calls (no samples, no output bus or no channels) only carry parameter changes.
  if (data.numSamples <= 0 || data.numOutputs < 1 || data.outputs == nullptr || data.outputs[0].numChannels < 1 ||
      data.outputs[0].channelBuffers32 == nullptr)
    return kResultOk;

  // A latency change made in the block stays pending: VST3 wants restartComponent on the host's UI thread.
  if (data.symbolicSampleSize == kSample64)
    processSamples<double>(data);
  else
    processSamples<float>(data);
  return kResultOk;
}

template <typename T> void IPlugVST3::processSamples(ProcessData& data)
{
  std::array<const T*, kMaxBusChannels> in{};
  std::array<T*, kMaxBusChannels> out{};
  // The counts are capped at the size of the pointer arrays.
  const int nIn = std::min(mDriver->NInputs(), kMaxBusChannels);
  const int nOut = std::min(mDriver->NOutputs(), kMaxBusChannels);
  const AudioBusBuffers* inBus = data.numInputs > 0 && data.inputs != nullptr ? &data.inputs[0] : nullptr;
  AudioBusBuffers& outBus = data.outputs[0];
  // In AudioBusBuffers, channelBuffers32 and channelBuffers64 share storage, so the cast yields
  // the 64-bit buffers when T is double.
  T** inBuffers = inBus != nullptr ? reinterpret_cast<T**>(inBus->channelBuffers32) : nullptr;
  T** outBuffers = reinterpret_cast<T**>(outBus.channelBuffers32);
  // Channels the host does not supply read as silence or are skipped (see IPlugProcessor::ProcessBuffers).
  for (int ch = 0; ch < nIn; ++ch)
    in[static_cast<std::size_t>(ch)] =
        inBuffers != nullptr && mBusActive[0] && ch < inBus->numChannels ? inBuffers[ch] : nullptr;
  for (int ch = 0; ch < nOut; ++ch)
    out[static_cast<std::size_t>(ch)] = ch < outBus.numChannels ? outBuffers[ch] : nullptr;

  mDriver->Process(in.data(), out.data(), data.numSamples);

  // Channels beyond the plug-in's are silent; the silence flags tell the host which ones are.
  outBus.silenceFlags = 0;
  // silenceFlags has 64 bits, so higher channels are left unflagged rather than shifting past bit
  // 63.
  for (int ch = 0; ch < outBus.numChannels && ch < 64; ++ch)
  {
    T* buffer = outBuffers[ch];
    if (buffer == nullptr)
      continue;
    // Host channels the plug-in does not produce are zeroed. A mono plug-in on a stereo output
    // gets channel 1 zeroed, which sets flag bit 1 (value 2).
    if (ch >= nOut)
      std::fill_n(buffer, data.numSamples, T(0));
    if (std::all_of(buffer, buffer + data.numSamples, [](T v) { return v == T(0); }))
      outBus.silenceFlags |= uint64(1) << ch;
  }
}

void IPlugVST3::applyParameterChanges(IParameterChanges* changes)
{
  if (changes == nullptr)
    return;
  // Each queue carries the points of one parameter. Every point is applied in order at its sample
  // offset, and a negative offset is clamped to 0.
  const int32 nQueues = changes->getParameterCount();
  for (int32 q = 0; q < nQueues; ++q)
  {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (queue == nullptr)
      continue;
    const ParamID id = queue->getParameterId();
    const int32 nPoints = queue->getPointCount();
    for (int32 p = 0; p < nPoints; ++p)
    {
      int32 offset = 0;
      ParamValue value = 0.0;
      if (queue->getPoint(p, offset, value) != kResultOk)
        continue;
      // Bypass takes no offset and switches on above 0.5.
      if (id == kBypassId)
        mDriver->SetBypass(value > 0.5);
      else if (isPluginParam(id))
        mDriver->SetParameter(static_cast<int>(id), value, std::max(offset, 0));
    }
  }
}

// A negative tail is reported as 0.
uint32 IPlugVST3::getTailSamples() { return static_cast<uint32>(std::max(mDriver->GetTailSize(), 0)); }

// ---- edit controller calls ----

tresult IPlugVST3::setComponentState(IBStream* /*state*/)
{
  sendPendingRestart();
  return kResultOk;
}

int32 IPlugVST3::getParameterCount()
{
  sendPendingRestart();
  // The extra entry is the bypass parameter at index 0.
  return mDriver->NParams() + 1;
}

tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
  sendPendingRestart();
  if (paramIndex < 0 || paramIndex >= getParameterCount())
    return kInvalidArgument;
  std::memset(&info, 0, sizeof(info));
  info.unitId = kRootUnitId;
  if (paramIndex == 0)
  {
    info.id = kBypassId;
    CopyToString128("Bypass", info.title);
    CopyToString128("Bypass", info.shortTitle);
    CopyToString128("", info.units);
    info.stepCount = 1;
    info.defaultNormalizedValue = 0.0;
    info.flags = kBypassFlags;
    return kResultOk;
  }
  // Index i here is the plug-in's parameter i - 1, and that number is also its ID.
  const IParam& param = *mDriver->GetParam(paramIndex - 1);
  info.id = static_cast<ParamID>(paramIndex - 1);
  CopyToString128(param.GetName(), info.title);
  CopyToString128(param.GetName(), info.shortTitle);
  CopyToString128(param.GetLabel(), info.units);
  info.stepCount = stepCount(param);
  // VST3 defaults are normalized, so the value is clamped to 0 to 1.
  info.defaultNormalizedValue = std::clamp(param.GetDefault(true), 0.0, 1.0);
  info.flags = (param.GetCanAutomate() ? ParameterInfo::kCanAutomate : 0) |
               (param.Type() == IParam::kTypeEnum ? ParameterInfo::kIsList : 0);
  return kResultOk;
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
  sendPendingRestart();
  if (string == nullptr)
    return kInvalidArgument;
  if (id == kBypassId)
  {
    CopyToString128(valueNormalized > 0.5 ? "on" : "off", string);
    return kResultOk;
  }
  if (!isPluginParam(id))
    return kInvalidArgument;
  const IParam& param = *mDriver->GetParam(static_cast<int>(id));
  CopyToString128(displayText(param, param.FromNormalized(valueNormalized)), string);
  return kResultOk;
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
  sendPendingRestart();
  if (string == nullptr)
    return kInvalidArgument;
  const std::string text = ToUtf8(string);
  double number = 0.0;
  if (id == kBypassId)
  {
    // Bypass accepts "on", "off" or a number; anything above 0.5 is on, so "0.7" gives 1.0.
    if (text == "on" || text == "off")
      valueNormalized = text == "on" ? 1.0 : 0.0;
    else if (parseNumber(text, number))
      valueNormalized = number > 0.5 ? 1.0 : 0.0;
    else
      return kResultFalse;
    return kResultOk;
  }
  if (!isPluginParam(id))
    return kInvalidArgument;
  const IParam& param = *mDriver->GetParam(static_cast<int>(id));
  // The display texts are searched by walking plain values from min to max by step. With min 0,
  // max 2, step 1 and texts A, B, C, the input "B" matches at 1 and returns ToNormalized(1).
  for (double v = param.GetMin(); param.NDisplayTexts() > 0 && v <= param.GetMax(); v += param.GetStep())
  {
    const char* shown = param.GetDisplayText(v);
    if (shown != nullptr && text == shown)
    {
      valueNormalized = param.ToNormalized(v);
      return kResultOk;
    }
    // A step of zero or less stops the walk after the first value, where v would never advance.
    if (param.GetStep() <= 0.0)
      break;
  }
  // Text that matches no display text is read as a plain number.
  if (!parseNumber(text, number))
    return kResultFalse;
  valueNormalized = param.ToNormalized(number);
  return kResultOk;
}

ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
  if (id == kBypassId)
    return valueNormalized > 0.5 ? 1.0 : 0.0;
  // IDs that belong to no parameter pass through unchanged in both conversions.
  if (!isPluginParam(id))
    return valueNormalized;
  return mDriver->GetParam(static_cast<int>(id))->FromNormalized(valueNormalized);
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
  if (id == kBypassId)
    return plainValue > 0.5 ? 1.0 : 0.0;
  if (!isPluginParam(id))
    return plainValue;
  return mDriver->GetParam(static_cast<int>(id))->ToNormalized(plainValue);
}

ParamValue IPlugVST3::getParamNormalized(ParamID id)
{
  if (id == kBypassId)
    return mDriver->GetBypass() ? 1.0 : 0.0;
  // Unknown IDs read as 0.
  return isPluginParam(id) ? mDriver->GetParameterNormalized(static_cast<int>(id)) : 0.0;
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
  if (id == kBypassId)
  {
    mDriver->SetBypass(value > 0.5);
    return kResultOk;
  }
  if (!isPluginParam(id))
    return kInvalidArgument;
  mDriver->SetParameter(static_cast<int>(id), value);
  return kResultOk;
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
  // The new handler gains its reference before the old one is released, so setting the same
  // handler twice never drops its count to zero in between.
  if (handler != nullptr)
    handler->addRef();
  if (IComponentHandler* previous = mComponentHandler.exchange(handler))
    previous->release();
  return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString /*name*/)
{
  sendPendingRestart();
  // No editor view is offered, but this UI-thread call still sends a pending restart.
  return nullptr;
}

// ---- notifications from the plug-in ----

void IPlugVST3::BeginInformHostOfParamChange(int paramIdx)
{
  // Each Inform call does nothing when no handler is set. Parameter IDs equal the plug-in's
  // indices.
  if (IComponentHandler* handler = mComponentHandler.load())
    handler->beginEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (IComponentHandler* handler = mComponentHandler.load())
    handler->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
}

void IPlugVST3::EndInformHostOfParamChange(int paramIdx)
{
  if (IComponentHandler* handler = mComponentHandler.load())
    handler->endEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3::InformHostOfLatencyChange(int /*latencySamples*/)
{
  // Any thread, the audio thread included: the request is only marked here (see sendPendingRestart's callers).
  mLatencyChangePending.store(true);
}

#if SMTG_OS_LINUX
tresult IPlugVST3::RestartTimer::queryInterface(const TUID iid, void** obj)
{
  // Both FUnknown and ITimerHandler queries return the same ITimerHandler pointer.
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Linux::ITimerHandler::iid))
  {
    *obj = static_cast<Linux::ITimerHandler*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
#endif

void IPlugVST3::requestRestart(int32 flags)
{
  if (IComponentHandler* handler = mComponentHandler.load())
    handler->restartComponent(flags);
}

// Called only from calls that VST3 has the host make on its UI thread (set-up, activation, state, parameter
// information and texts, the controller's state and view) and from the host's run loop; not from the
// value calls (getParamNormalized and the like), which some hosts make from other threads.
void IPlugVST3::sendPendingRestart()
{
  // The handler is checked first so the pending flag is not used up while no handler could receive
  // it. The exchange clears the flag in one step, so several marked changes produce one restart.
  if (mComponentHandler.load() != nullptr && mLatencyChangePending.exchange(false))
    requestRestart(kLatencyChanged);
}

// The comparison is unsigned, so every ID from NParams upward counts as not a plug-in parameter.
bool IPlugVST3::isPluginParam(ParamID id) const { return id < static_cast<ParamID>(mDriver->NParams()); }
