#pragma once

#include "platform/IOConfig.h"
#include "platform/aax/AAX.h"
#include "platform/aax/AAX_ICollection.h"
#include "platform/aax/AAX_SIPlugSetupInfo.h"
#include "platform/aax/IPlugAAX.h"

// How the AAX host learns about the plug-in: its one effect, described into the host's collection before any
// instance exists, and the callback through which the host then creates each instance.

// The effect's identifier, category and plug-in type identifiers per channel configuration ("1-1", "2-2").
inline constexpr const char* kAaxEffectId = "com.Quillo.aax.QuilloTarvel";
inline constexpr uint32_t kAaxCategory = 0;
inline constexpr const char* kAaxNativeTypeIds[] = {"IEF1", "IEF2"};
inline constexpr const char* kAaxOfflineTypeIds[] = {"IEA1", "IEA2"};

// Describes the effect: names, category, one algorithm per channel configuration, the two creation callbacks,
// then adds it to the collection under kAaxEffectId, and sets the maker's name and the package version.
// Returns 0, the bitwise OR of the failing steps' results (the effect is then not added, and the host's
// assertion service hears of it), or AAX_ERROR_NULL_OBJECT when the collection gives no descriptor.
// Called once per description request by the AAX module entry; host thread.
AAX_Result DescribeAaxEffect(AAX_ICollection* collection);

// Fills the fields of one channel configuration's setup record: stem formats from the first input and output
// buses, auxiliary output stems, maker and product codes, the two plug-in type identifiers, the (unused) MIDI
// node names, and the transport node. Every other field keeps the record's value.
void FillAaxSetupInfo(const IOConfig& configuration, AAX_CTypeID nativeId, AAX_CTypeID offlineId,
                      AAX_SIPlugSetupInfo& record);

// The AAX host's creation callback: a new instance from the instance factory, as its effect-parameters
// interface; null when the factory gave none. An exception of the factory passes through.
AAX_CIPlugParameters* CreateEffectParametersCallback();
