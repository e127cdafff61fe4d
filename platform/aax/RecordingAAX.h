/*
 * Records what an effect description does to the AAX host's side. The collection creates and owns
 * recording descriptors. A test reads each double's calls list to check order, and its typed
 * vectors to check arguments. The results each call returns are set on the public fields before
 * the description runs; prepareDescriptor sets a descriptor's results at the moment the collection
 * hands it out. The host-services double registers itself globally while it lives, and destroying
 * any such double clears the registration.
 */
#pragma once

#include "platform/aax/AAX_CHostServices.h"
#include "platform/aax/AAX_ICollection.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Recording doubles of the AAX host's side, for tests of an effect description: they write down every call
// with its arguments, and each call can be told to fail with a given result.

class RecordingEffectDescriptor final : public AAX_IEffectDescriptor
{
public:
  AAX_Result AddName(const char* name) override
  {
    // A null name is logged as "(null)" but stored as an empty string, so only the call log tells
    // null from empty.
    calls.push_back("AddName " + std::string(name ? name : "(null)"));
    names.emplace_back(name ? name : "");
    return nameResult;
  }
  AAX_Result AddCategory(uint32_t category) override
  {
    calls.push_back("AddCategory " + std::to_string(category));
    categories.push_back(category);
    return categoryResult;
  }
  AAX_Result AddProcPtr(void* procPtr, AAX_CProcPtrID procID) override
  {
    calls.push_back("AddProcPtr " + std::to_string(procID));
    procPtrs.emplace_back(procID, procPtr);
    // Only the parameters identifier answers with parametersProcResult; every other identifier
    // answers with guiProcResult.
    return procID == kAAX_ProcPtrID_Create_EffectParameters ? parametersProcResult : guiProcResult;
  }
  AAX_Result AddAlgorithm(const AAX_SIPlugSetupInfo& setupInfo) override
  {
    calls.push_back("AddAlgorithm");
    algorithms.push_back(setupInfo);
    // n is the index of the algorithm just recorded. With algorithmResults {0, -20001}, the first
    // call succeeds, the second fails and a third succeeds again.
    const std::size_t n = algorithms.size() - 1;
    return n < algorithmResults.size() ? algorithmResults[n] : AAX_SUCCESS;
  }

  // Results to answer with.
  AAX_Result nameResult = AAX_SUCCESS;
  AAX_Result categoryResult = AAX_SUCCESS;
  AAX_Result parametersProcResult = AAX_SUCCESS;
  AAX_Result guiProcResult = AAX_SUCCESS;
  std::vector<AAX_Result> algorithmResults; // one per algorithm in order; success beyond the list

  // Records.
  std::vector<std::string> calls;
  std::vector<std::string> names;
  std::vector<uint32_t> categories;
  std::vector<std::pair<AAX_CProcPtrID, void*>> procPtrs;
  std::vector<AAX_SIPlugSetupInfo> algorithms;
};

class RecordingCollection final : public AAX_ICollection
{
public:
  AAX_IEffectDescriptor* NewDescriptor() override
  {
    calls.push_back("NewDescriptor");
    // The call is still logged, which lets a test check how a description handles a host that
    // cannot make a descriptor.
    if (!giveDescriptors)
      return nullptr;
    // Holding each descriptor by unique_ptr keeps its address fixed as the vector grows, so
    // handed-out pointers stay valid while the collection lives.
    descriptors.push_back(std::make_unique<RecordingEffectDescriptor>());
    if (prepareDescriptor)
      prepareDescriptor(*descriptors.back());
    return descriptors.back().get();
  }
  AAX_Result AddEffect(const char* effectID, AAX_IEffectDescriptor* descriptor) override
  {
    calls.push_back("AddEffect " + std::string(effectID ? effectID : "(null)"));
    // The descriptor pointer is stored as given and is not checked against the descriptors this
    // collection made.
    effects.emplace_back(effectID ? effectID : "", descriptor);
    return addEffectResult;
  }
  AAX_Result SetManufacturerName(const char* name) override
  {
    calls.push_back("SetManufacturerName " + std::string(name ? name : "(null)"));
    return AAX_SUCCESS;
  }
  AAX_Result AddPackageName(const char* name) override
  {
    calls.push_back("AddPackageName " + std::string(name ? name : "(null)"));
    return AAX_SUCCESS;
  }
  AAX_Result SetPackageVersion(uint32_t version) override
  {
    calls.push_back("SetPackageVersion " + std::to_string(version));
    return AAX_SUCCESS;
  }

  bool giveDescriptors = true;
  AAX_Result addEffectResult = AAX_SUCCESS;
  // Runs on every new descriptor before it is handed out (to set its results).
  std::function<void(RecordingEffectDescriptor&)> prepareDescriptor;

  std::vector<std::string> calls;
  std::vector<std::unique_ptr<RecordingEffectDescriptor>> descriptors;
  std::vector<std::pair<std::string, AAX_IEffectDescriptor*>> effects;
};

class RecordingHostServices final : public AAX_IHostServices
{
public:
  struct Report
  {
    std::string file;
    int32_t line;
    std::string note;
    int32_t flags;
  };

  // Installs itself as the host's services for its lifetime.
  RecordingHostServices() { AAX_CHostServices::Set(this); }
  ~RecordingHostServices() override { AAX_CHostServices::Set(nullptr); }
  RecordingHostServices(const RecordingHostServices&) = delete;
  RecordingHostServices& operator=(const RecordingHostServices&) = delete;

  AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* note, int32_t flags) override
  {
    // The texts are copied, so the report does not depend on the caller's strings outliving the
    // call.
    reports.push_back({file ? file : "", line, note ? note : "", flags});
    return AAX_SUCCESS;
  }

  std::vector<Report> reports;
};
