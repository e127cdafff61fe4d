#pragma once

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_IEffectDescriptor.h"

// Stand-in for the AAX host's collection: what a plug-in module fills when the host asks it to describe the
// effects it contains. The host owns it and the descriptors it hands out.
class AAX_ICollection
{
public:
  virtual ~AAX_ICollection() = default;

  // A new, empty effect descriptor owned by the collection; null when the host cannot make one.
  virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
  // Adds a described effect under its identifier (e.g. "com.maker.aax.Product").
  virtual AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) = 0;
  virtual AAX_Result SetManufacturerName(const char* name) = 0;
  virtual AAX_Result AddPackageName(const char* name) = 0;
  virtual AAX_Result SetPackageVersion(uint32_t version) = 0;
};
