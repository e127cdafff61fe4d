#pragma once

#include "platform/IHostCallbacks.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A host that writes down what the plug-in tells it, as "begin 2", "value 2 0.5", "end 2", "resize 812x609".
// Latency reports are counted with atomics (they come from the audio thread, which must not allocate).
class RecordingHost : public IHostCallbacks
{
public:
  void BeginInformHostOfParamChange(int paramIdx) override { add("begin " + std::to_string(paramIdx)); }
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override
  {
    add("value " + std::to_string(paramIdx) + " " + std::to_string(normalizedValue));
  }
  void EndInformHostOfParamChange(int paramIdx) override { add("end " + std::to_string(paramIdx)); }
  void InformHostOfLatencyChange(int latencySamples) override
  {
    latency.store(latencySamples);
    latencyReports.fetch_add(1);
  }
  bool ResizeEditorWindow(int width, int height) override
  {
    add("resize " + std::to_string(width) + "x" + std::to_string(height));
    return acceptResize;
  }

  std::vector<std::string> Events()
  {
    std::lock_guard lock(mMutex);
    return mEvents;
  }

  std::atomic<int> latency{-1};
  std::atomic<int> latencyReports{0};
  bool acceptResize = true;

private:
  void add(std::string event)
  {
    std::lock_guard lock(mMutex);
    mEvents.push_back(std::move(event));
  }
  std::mutex mMutex;
  std::vector<std::string> mEvents;
};
