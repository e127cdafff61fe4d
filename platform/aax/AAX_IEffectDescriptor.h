#pragma once

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_SIPlugSetupInfo.h"

// Stand-in for the AAX host's description of one effect, as the host's collection hands it out. The host
// owns it. Every operation returns an AAX result (AAX_SUCCESS or a negative error code).
class AAX_IEffectDescriptor
{
public:
  virtual ~AAX_IEffectDescriptor() = default;

  // A name under which the host lists the effect (several, from long to short, are allowed).
  virtual AAX_Result AddName(const char* name) = 0;
  // The effect's category bits.
  virtual AAX_Result AddCategory(uint32_t category) = 0;
  // A creation callback under its identifier (kAAX_ProcPtrID_Create_EffectParameters, ..._EffectGUI).
  virtual AAX_Result AddProcPtr(void* procPtr, AAX_CProcPtrID procID) = 0;
  // One processing algorithm with its properties. In the SDK the framework's algorithm description builds a
  // component descriptor, its process procedure and a property map from the setup record; the stand-in
  // receives the record itself.
  virtual AAX_Result AddAlgorithm(const AAX_SIPlugSetupInfo& setupInfo) = 0;
};
