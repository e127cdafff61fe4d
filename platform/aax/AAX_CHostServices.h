#pragma once

#include "platform/aax/AAX.h"

#include <atomic>

// Stand-in for the AAX host's services: here the assertion service, to which a plug-in reports a failed
// check (source unit, line, expression text, kind).
class AAX_IHostServices
{
public:
  virtual ~AAX_IHostServices() = default;
  virtual AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* note, int32_t flags) = 0;
};

// The plug-in's access to the host's services: the AAX module entry installs the host's object (a test
// installs a double). Any thread; without an installed service a report goes nowhere.
class AAX_CHostServices
{
public:
  // Kind of an assertion report: one that the host may show to the user.
  static constexpr int32_t kAssertFlagDialog = 1;

  static void Set(AAX_IHostServices* services) { sServices.store(services); }
  static AAX_IHostServices* Get() { return sServices.load(); }
  static AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* note,
                                        int32_t flags = kAssertFlagDialog)
  {
    AAX_IHostServices* services = sServices.load();
    return services != nullptr ? services->HandleAssertFailure(file, line, note, flags) : AAX_SUCCESS;
  }

private:
  static inline std::atomic<AAX_IHostServices*> sServices{nullptr};
};
