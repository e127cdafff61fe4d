#include "pluginterfaces/base/fplatform.h"

// The Linux module's load and unload hooks. The module keeps no process-wide state that needs setting up or
// tearing down here: the factory lives by its references.
extern "C"
{
  SMTG_EXPORT_SYMBOL bool ModuleEntry(void* /*sharedLibraryHandle*/) { return true; }
  SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
}
