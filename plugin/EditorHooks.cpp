#include "plugin/QuilloTarvel.h"

// Placeholder until the editor bridge arrives: the page is not loaded and the hooks keep only the open flag.

void QuilloTarvel::LoadEditorPage() {}

void QuilloTarvel::OnEditorOpened() { mUiOpen = true; }

void QuilloTarvel::OnEditorClosed() { mUiOpen = false; }

void QuilloTarvel::OnEditorIdle() {}

bool QuilloTarvel::OnTaggedMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/, const void* /*data*/)
{
  return true;
}
