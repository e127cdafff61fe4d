/*
 * Both bases are built from one configuration; latency reporting reads the old value before
 * storing the new one.
 */
#include "platform/Plugin.h"

Plugin::Plugin(const InstanceInfo& /*info*/, const Config& config) : IPlugAPIBase(config), IPlugProcessor(config) {}

void Plugin::SetLatency(int samples)
{
  const int previous = GetLatency();
  IPlugProcessor::SetLatency(samples);
  if (samples == previous)
    return;
  if (IHostCallbacks* host = GetHostCallbacks())
    host->InformHostOfLatencyChange(samples);
}
