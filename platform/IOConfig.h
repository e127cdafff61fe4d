#pragma once

#include <string_view>
#include <vector>

enum ERoute
{
  kInput = 0,
  kOutput = 1,
};

// One channel configuration: the channel count of each input bus and of each output bus.
struct IOConfig
{
  std::vector<int> inputBuses;
  std::vector<int> outputBuses;

  const std::vector<int>& Buses(ERoute direction) const { return direction == kInput ? inputBuses : outputBuses; }
  int NBuses(ERoute direction) const { return static_cast<int>(Buses(direction).size()); }
  // Channel count of one bus; 0 for a bus that does not exist.
  int NChansOnBus(ERoute direction, int bus) const;
  int GetTotalNChannels(ERoute direction) const;
};

// Parses a channel-configuration text: configurations separated by blanks, each "inputs-outputs", each side
// one or more bus channel counts joined by "." ("1-1 2-2": mono in and out, or stereo in and out;
// "2.2-2": two stereo input buses and one stereo output bus). Returns the configurations in text order, or
// an empty list when the text is empty or any part of it is malformed (a missing side, a non-digit, a count
// above 64).
std::vector<IOConfig> ParseChannelIOStr(std::string_view text);
