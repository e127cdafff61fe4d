#pragma once

#include "platform/webview/NativeWindow.h"

#include <string_view>

struct IKeyPress;

// One platform's way of showing the editor page in a system web view: the Windows host on WebView2, the WebKit
// road on WKWebView (macOS, and Linux on WebKitGTK). A web-view editor delegate holds one and hands it what
// differs between the platforms: opening and closing, the script and document roads, the key handlers, and
// whether page calls wait for the page's readiness message. A host belongs to one delegate and lives as long
// as it lets it. Editor thread only.
class WebViewHost
{
public:
  virtual ~WebViewHost() = default;

  // Opens the editor in the host's `parent` window or view; returns the handle reported to the host.
  virtual WindowHandle OpenEditor(WindowHandle parent) = 0;
  // Destroys the web view and what belongs to it. Nothing when none is open.
  virtual void CloseEditor() = 0;
  // Runs the script in the document the web view holds now; dropped when there is no web view.
  virtual void EvaluateJavaScript(std::string_view script) = 0;
  // Loads the UTF-8 text as the web view's document, without a base address; nothing without a web view.
  virtual void LoadHTML(std::string_view html) = 0;
  // Sizes the web view inside its parent.
  virtual void SetWebViewBounds(WindowRect bounds, float zoom) = 0;

  // The delegate's key handlers (see WebViewEditorDelegate::OnEditorKeyDown).
  virtual bool OnKeyDown(const IKeyPress& /*key*/) { return false; }
  virtual bool OnKeyUp(const IKeyPress& /*key*/) { return false; }

  // True where the page reports its own readiness (the WebKit road): page calls made before the first ready
  // page wait in the delegate's queue. False where a finished navigation is the readiness (Windows): calls go
  // to whatever document the web view holds.
  virtual bool WaitsForPageReady() const = 0;
};
