#pragma once

#include <cstddef>
#include <string_view>

// The editor page as the plug-in stores it: the standard base64 text (RFC 4648,
// "=" padding, no line breaks) of the one self-contained UTF-8 document that the
// build makes from editor/page/. Read-only data; safe to read from any thread.
std::string_view EditorPageBase64();

// The size in bytes of the document that the text decodes to.
std::size_t EditorPageDocumentSize();

class WebViewEditorDelegate;

// The page loader the plug-in installs as the editor's initialisation function: decodes the stored page into
// a zero-filled buffer one byte longer than the document (so it ends as a zero-terminated text) and hands it
// to the editor's web view. Editor thread.
void LoadEditorPage(WebViewEditorDelegate& editor);
