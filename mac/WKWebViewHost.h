#pragma once

#include "platform/WebViewEditorDelegate.h"
#include "platform/webview/WKWebView.h"
#include "platform/webview/WebViewHost.h"
#include "platform/webview/Workspace.h"

#include <memory>
#include <string_view>
#include <vector>

// The editor's web view on WebKit: the macOS build's WKWebView, and WebKitGTK on Linux. The page reports its
// own readiness: a script injected into every document posts {'msg': 'JSREADY'} 100 ms after the load event
// through the message handler "callback", and until the first ready page every page call waits in the
// delegate's queue (WebViewEditorDelegate::EvaluateScriptWhenReady). A finished navigation only writes a line.
// Each opening makes the web view and loads the page twice (the second load replaces the first). No key
// scripts, no DPI scaling; links that ask for a new window open in the system's browser at once, web
// addresses (http, https) only. (The macOS build's configuration ticks the editor timer every 20 ms; the
// timer is the plug-in's, not this host's.)
//
// Threads: the main (UI) thread, on which WebKit also calls the delegates and the message handler.
class WKWebViewHost : public WebViewHost
{
public:
  // The name under which the page posts its messages (webkit.messageHandlers.callback).
  static constexpr std::string_view kMessageHandlerName = "callback";
  static constexpr std::string_view kNavigationFinishedLine =
      "didFinishNavigation called - waiting for JSREADY message from JavaScript";

  // The three scripts of every document, in the order they are added: IPlugSendMsg (document start), the
  // viewport meta element (document end), the JSREADY poster (document start).
  static std::vector<WKUserScript> UserScripts();

  // `editor`, `factory` and `workspace` must outlive the host.
  WKWebViewHost(WebViewEditorDelegate& editor, WKWebViewFactory& factory, Workspace& workspace);
  ~WKWebViewHost() override;
  WKWebViewHost(const WKWebViewHost&) = delete;
  WKWebViewHost& operator=(const WKWebViewHost&) = delete;

  // ---- WebViewHost ----

  // Makes the web view in `parent` (the host view) at the editor's size, sizes it, and loads the page once
  // more. Returns `parent`.
  WindowHandle OpenEditor(WindowHandle parent) override;
  void CloseEditor() override;
  void EvaluateJavaScript(std::string_view script) override;
  void LoadHTML(std::string_view html) override;
  void SetWebViewBounds(WindowRect bounds, float zoom) override;
  bool WaitsForPageReady() const override { return true; }

  // Builds the configuration, the message handler, the preferences and the user scripts, makes the web view
  // with its delegates, and reports it ready (the page loader runs). Null when the engine made none.
  WKWebView* OpenWebView(WindowHandle hostView, int x, int y, int width, int height);
  WKWebView* GetWebView() { return mWebView.get(); }

  // ---- what the web view reports ----

  // A message the page posted: one whose body is a JSON object or array goes to the dispatcher; a bare
  // string or number, or a message to another handler, is dropped.
  void DidReceiveScriptMessage(const WKScriptMessage& message);
  void DidFinishNavigation();
  void DidRequestNewWindow(std::string_view url);

private:
  WebViewEditorDelegate& mEditor;
  WKWebViewFactory& mFactory;
  Workspace& mWorkspace;
  std::unique_ptr<WKWebView> mWebView;
};
