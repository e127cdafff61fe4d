#include "pluginterfaces/base/fplatform.h"

// The Windows module's load and unload hooks, which hosts call after loading the DLL and before unloading it.
// The module keeps no process-wide state that needs setting up or tearing down here: the factory lives by its
// references.
extern "C"
{
  SMTG_EXPORT_SYMBOL bool InitDll() { return true; }
  SMTG_EXPORT_SYMBOL bool ExitDll() { return true; }
}
