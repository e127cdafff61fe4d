#include "plugin/QuilloTarvel.h"

#include <memory>
#include <mutex>

namespace
{
// Created on the first call, exactly once even when first calls race (a function-local static), and
// destroyed when the process exits.
std::mutex& InstanceLock()
{
  static std::mutex lock;
  return lock;
}
} // namespace

Plugin* CreatePluginInstance(const InstanceInfo& info)
{
  // Construction is the costly step and touches process-wide tables (the FFT's, the bands' shared lock):
  // one instance at a time. The guard unlocks and make_unique frees when the constructor throws.
  std::lock_guard<std::mutex> lock(InstanceLock());
  return std::make_unique<QuilloTarvel>(info).release();
}
