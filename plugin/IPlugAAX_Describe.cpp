/*
 * Describes the plug-in's single AAX effect to the host. DescribeAaxEffect splits the configured
 * name into names and parses the channel I/O string. It fills one setup record per configuration
 * through FillAaxSetupInfo and hands each record to the parameters class to describe, then
 * registers the two creation callbacks and adds the effect. Both functions read one lazily built
 * Config. Step results are OR-ed into one value; any failure is reported to the host's assertion
 * service and keeps the effect out of the collection.
 */
#include "plugin/IPlugAAX_Describe.h"

#include "platform/aax/AAX_CHostServices.h"
#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace
{
// The unit name the host's assertion reports carry, with the lines the reports name.
constexpr const char* kUnitName = "IPlugAAX_Describe";
constexpr int32_t kConfigurationCheckLine = 237;
constexpr int32_t kEffectCheckLine = 252;
constexpr const char* kCheckText = "err == AAX_SUCCESS";

// The MIDI node names the record carries although no node is requested.
constexpr const char* kMidiNodeName = "QuilloTarvel Midi";

const Config& pluginConfig()
{
  // Built by the first call, once even when first calls race, then shared by both functions.
  static const Config config = QuilloTarvel::MakeConfig();
  return config;
}

// Packs the first four characters big-endian, the first in the top byte; the code must hold at
// least four characters.
AAX_CTypeID typeId(const char* code)
{
  return (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[3]));
}
} // namespace

AAX_Result DescribeAaxEffect(AAX_ICollection* collection)
{
  AAX_IEffectDescriptor* descriptor = collection != nullptr ? collection->NewDescriptor() : nullptr;
  if (descriptor == nullptr)
    return AAX_ERROR_NULL_OBJECT;
  const Config& config = pluginConfig();
  AAX_Result err = AAX_SUCCESS;

  // Names from long to short, one per line of the plug-in name; an empty line ends them.
  const std::string& names = config.pluginName;
  // For "Long\nShort" the first pass takes "Long" (end 4, start becomes 5), and the second finds
  // no newline, so end is the size and it takes "Short"; a trailing newline simply ends the loop.
  for (std::size_t start = 0; start < names.size();)
  {
    const std::size_t end = std::min(names.find('\n', start), names.size());
    if (end == start)
      break;
    const std::string name = names.substr(start, end - start);
    err |= descriptor->AddName(name.c_str());
    collection->AddPackageName(name.c_str());
    start = end + 1;
  }

  err |= descriptor->AddCategory(kAaxCategory);

  const std::vector<IOConfig> configurations = ParseChannelIOStr(config.channelIOStr);
  // Configurations beyond the two type identifiers are not described; the offline table is indexed
  // the same way, so both tables must keep the same length.
  const std::size_t described = std::min(configurations.size(), std::size(kAaxNativeTypeIds));
  for (std::size_t i = 0; i < described; ++i)
  {
    AAX_SIPlugSetupInfo record;
    FillAaxSetupInfo(configurations[i], typeId(kAaxNativeTypeIds[i]), typeId(kAaxOfflineTypeIds[i]), record);
    err |= AAX_CIPlugParameters::StaticDescribe(descriptor, record);
    // err is cumulative, so after one failure the report repeats for each later configuration.
    if (err != AAX_SUCCESS)
      AAX_CHostServices::HandleAssertFailure(kUnitName, kConfigurationCheckLine, kCheckText);
  }

  err |= descriptor->AddProcPtr(reinterpret_cast<void*>(&CreateEffectParametersCallback),
                                kAAX_ProcPtrID_Create_EffectParameters);
  err |= descriptor->AddProcPtr(reinterpret_cast<void*>(&IPlugAAXView::Create), kAAX_ProcPtrID_Create_EffectGUI);

  // A description with any failed step is not offered to the host.
  if (err == AAX_SUCCESS)
    err = collection->AddEffect(kAaxEffectId, descriptor);
  if (err != AAX_SUCCESS)
    AAX_CHostServices::HandleAssertFailure(kUnitName, kEffectCheckLine, kCheckText);

  // Maker and version are set whether or not the effect was added.
  collection->SetManufacturerName(config.mfrName.c_str());
  collection->SetPackageVersion(static_cast<uint32_t>(config.vendorVersion));
  return err;
}

void FillAaxSetupInfo(const IOConfig& configuration, AAX_CTypeID nativeId, AAX_CTypeID offlineId,
                      AAX_SIPlugSetupInfo& record)
{
  const Config& config = pluginConfig();
  record.mInputStemFormat = AAX_StemFormatForChannelCount(configuration.NChansOnBus(kInput, 0));
  record.mOutputStemFormat = AAX_StemFormatForChannelCount(configuration.NChansOnBus(kOutput, 0));
  // A single output bus gives no auxiliary stems; with no bus at all the -1 is clamped to 0.
  record.mNumAuxOutputStems = std::max(configuration.NBuses(kOutput) - 1, 0);
  record.mManufacturerID = static_cast<AAX_CTypeID>(config.mfrID);
  record.mProductID = static_cast<AAX_CTypeID>(config.uniqueID);
  record.mPluginID = nativeId;
  record.mAudiosuiteID = offlineId;
  record.mNeedsGlobalMIDI = false;
  record.mNeedsInputMIDI = config.plugDoesMidiIn;
  record.mInputMIDINodeName = kMidiNodeName;
  record.mInputMIDIChannelMask = 0x0001;
  record.mNeedsOutputMIDI = config.plugDoesMidiOut;
  record.mOutputMIDINodeName = kMidiNodeName;
  record.mOutputMIDIChannelMask = 0xFFFF;
  record.mNeedsTransport = true;
}

AAX_CIPlugParameters* CreateEffectParametersCallback() { return IPlugAAX::Create(&CreatePluginInstance); }
