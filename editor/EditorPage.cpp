#include "editor/EditorPage.h"

#include "platform/Base64.h"
#include "platform/WebViewEditorDelegate.h"

#include <vector>

// Defined in the source that the build generates from the page
// (build tree: editor/page/EditorPageText.cpp).
extern const char kEditorPageBase64Data[];
extern const std::size_t kEditorPageBase64Size;
extern const std::size_t kEditorPageDocumentSize;

std::string_view EditorPageBase64() { return {kEditorPageBase64Data, kEditorPageBase64Size}; }

std::size_t EditorPageDocumentSize() { return kEditorPageDocumentSize; }

void LoadEditorPage(WebViewEditorDelegate& editor)
{
  std::vector<char> buffer(EditorPageDocumentSize() + 1, '\0');
  Base64Decode(EditorPageBase64(), buffer.data(), buffer.size());
  editor.LoadHTML(std::string_view(buffer.data()));
}
