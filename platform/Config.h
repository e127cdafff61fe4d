#pragma once

#include <cstdint>
#include <string>

// A 32-bit four-character code, first character in the most significant byte: MakeFourCharCode("diRo").
constexpr int32_t MakeFourCharCode(const char (&code)[5])
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

// The configuration a plug-in hands to the framework's base constructor: who it is, what it offers and how
// its editor is sized. A plain record; the framework copies what it needs at construction.
struct Config
{
  int nParams = 0;
  int nPresets = 0;
  // Channel configurations, e.g. "1-1 2-2" (see IOConfig.h for the syntax).
  std::string channelIOStr;
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  // 0xMMMMmmpp: major in the upper 16 bits, then minor and patch in one byte each (0x00010002 is 1.0.2).
  int32_t vendorVersion = 0;
  int32_t uniqueID = 0; // four-character code
  int32_t mfrID = 0;    // four-character code
  int latency = 0;      // samples
  // The largest latency the plug-in ever reports (samples): sizes the delay that keeps a bypassed signal as late
  // as the processed one. A larger latency delays the bypassed signal by this much only.
  int maxLatency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;
  bool plugHasUI = false;
  int plugWidth = 0; // editor design size, pixels
  int plugHeight = 0;
  bool plugHostResize = false;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  std::string bundleID;
  std::string appGroupID;
  // Period of the editor's idle timer: 50 ms, or 20 ms where the editor wants the faster tick.
  int idleTimerIntervalMs = 50;
};

// What a host interface tells the instance factory about the instance it wants. Every host interface of
// this framework passes an empty one; it exists so that the factory keeps the framework's signature.
struct InstanceInfo
{
};
