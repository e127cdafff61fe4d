#pragma once

#include "platform/Config.h"
#include "platform/aax/AAX.h"

// The framework's record that describes one channel configuration of an effect to its AAX algorithm
// description (AAX_CIPlugParameters::StaticDescribe). A plain record; a default-constructed one holds the
// framework's defaults, and a description fills only the fields it cares about.
struct AAX_SIPlugSetupInfo
{
  static constexpr AAX_CTypeID kNone = static_cast<AAX_CTypeID>(MakeFourCharCode("none"));

  // Four-character identifiers, kNone until set.
  AAX_CTypeID mManufacturerID = kNone;
  AAX_CTypeID mProductID = kNone;
  AAX_CTypeID mPluginID = kNone;     // native (real-time) plug-in type
  AAX_CTypeID mAudiosuiteID = kNone; // offline (AudioSuite) plug-in type

  uint32_t mInputStemFormat = AAX_eStemFormat_Mono;
  uint32_t mOutputStemFormat = AAX_eStemFormat_Mono;
  int32_t mNumAuxOutputStems = 0;
  bool mWantsSideChain = false;
  uint32_t mSideChainStemFormat = AAX_eStemFormat_Mono;

  bool mNeedsGlobalMIDI = false;
  const char* mGlobalMIDINodeName = "GlobalMIDI";
  uint32_t mGlobalMIDIEventMask = 0xFFFF;
  bool mNeedsInputMIDI = false;
  const char* mInputMIDINodeName = "InputMIDI";
  uint32_t mInputMIDIChannelMask = 0xFFFF;
  bool mNeedsOutputMIDI = false;
  const char* mOutputMIDINodeName = "OutputMIDI";
  uint32_t mOutputMIDIChannelMask = 0xFFFF;

  bool mNeedsTransport = false;
  int32_t mNumMeters = 0;
  int32_t mLatency = 0;
  bool mCanBypass = true;
  bool mMultiMonoSupport = true;
  bool mUseHostGeneratedGUI = false;
};
