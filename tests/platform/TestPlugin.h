#pragma once

#include "platform/Plugin.h"

#include <string>
#include <vector>

// A small plug-in on the framework for the framework's own tests and fuzzers: the product's six parameters
// (percentages 0-3, switches 4 and 5 with "Bypass" driving the processor's bypass), a block that scales the
// input by 1 + parameter 2 / 100, and a record of every hook call. Records are reserved up front so that the
// block path and host parameter changes allocate nothing.
class TestPlugin : public Plugin
{
public:
  // The largest latency it declares (latencyToReport may go beyond it, as a faulty plug-in might).
  static constexpr int kMaxLatency = 8;

  static Config MakeConfig()
  {
    Config c;
    c.nParams = 6;
    c.nPresets = 1;
    c.channelIOStr = "1-1 2-2";
    c.pluginName = "TestPlugin";
    c.productName = "TestPlugin";
    c.mfrName = "Quillo";
    c.vendorVersion = 0x00010002;
    c.uniqueID = MakeFourCharCode("diRo");
    c.mfrID = MakeFourCharCode("QuLo");
    c.maxLatency = kMaxLatency;
    c.plugDoesChunks = true;
    c.plugHasUI = true;
    c.plugWidth = 800;
    c.plugHeight = 600;
    c.plugMinWidth = 266;
    c.plugMaxWidth = 2400;
    c.plugMinHeight = 200;
    c.plugMaxHeight = 1800;
    return c;
  }

  struct ParamCall
  {
    int paramIdx;
    int source;
    int sampleOffset;
    bool operator==(const ParamCall&) const = default;
  };

  explicit TestPlugin(const InstanceInfo& info = InstanceInfo{}) : Plugin(info, MakeConfig())
  {
    applied.reserve(1 << 16);
    GetParam(4)->InitBool("Constant loudness", false, "", 16);
    GetParam(5)->InitBool("Bypass", false, "", 16);
    GetParam(0)->InitPercentage("Corrective EQ", 100.0, 0.0, 200.0);
    GetParam(1)->InitPercentage("Tonal Shaping", 100.0, 0.0, 200.0);
    GetParam(2)->InitPercentage("Brightness", 0.0, -100.0, 100.0);
    GetParam(3)->InitPercentage("VShape", 0.0, -100.0, 100.0);
    MakeDefaultPreset(nullptr, 1);
  }

  static Plugin* Create(const InstanceInfo& info) { return new TestPlugin(info); }

  // ---- hooks ----

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override
  {
    ++blocks;
    lastFrames = nFrames;
    const double gain = 1.0 + GetParam(2)->Value() / 100.0;
    // Like the product's oversampler: every output of the widest configuration is written.
    for (int ch = 0; ch < MaxNChannels(kOutput); ++ch)
      for (int i = 0; i < nFrames; ++i)
        outputs[ch][i] = inputs[ch][i] * gain;
    if (latencyToReport >= 0)
      SetLatency(latencyToReport);
  }

  void ApplyStreamSettings() override
  {
    ++resets;
    resetRate = GetSampleRate();
    resetBlockSize = GetBlockSize();
  }

  void ApplyParameterChange(int paramIdx, int source, int sampleOffset) override
  {
    if (record && applied.size() < applied.capacity())
      applied.push_back({paramIdx, source, sampleOffset});
    if (paramIdx == 5)
      SetBypassed(GetParam(5)->Value() >= 0.5);
  }

  void ParameterChangeForEditor(int paramIdx, int source) override
  {
    if (record)
      forEditor.push_back({paramIdx, source, -1});
  }

  bool WriteStateChunk(IByteChunk& chunk) override
  {
    if (customState.empty())
      return Plugin::WriteStateChunk(chunk);
    chunk.PutBytes(customState.data(), static_cast<int>(customState.size()));
    return chunk.Size() > 0;
  }

  int ReadStateChunk(const IByteChunk& chunk, int startPos) override
  {
    stateReads.push_back(startPos);
    return Plugin::ReadStateChunk(chunk, startPos);
  }

  void* OpenEditorWindow(void* parent) override
  {
    events.push_back("open");
    OnEditorOpened();
    return parent;
  }
  void OnEditorOpened() override { events.push_back("opened"); }
  void OnEditorClosed() override { events.push_back("closed"); }
  void OnEditorIdle() override { events.push_back("idle"); }
  void EvaluateScript(const std::string& script) override { events.push_back(script); }

  // ---- records ----

  bool record = true;
  std::vector<ParamCall> applied;
  std::vector<ParamCall> forEditor;
  std::vector<int> stateReads;
  std::vector<std::string> events; // editor hooks and page calls, in order
  int blocks = 0;
  int lastFrames = 0;
  int resets = 0;
  double resetRate = 0.0;
  int resetBlockSize = 0;

  // ---- behaviour ----

  int latencyToReport = -1; // >= 0: ProcessBlock reports this latency
  std::string customState;  // non-empty: WriteStateChunk appends these bytes instead of the parameters
};
