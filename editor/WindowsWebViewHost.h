#pragma once

#include "platform/WebViewEditorDelegate.h"
#include "platform/webview/CoreWebView2Environment.h"
#include "platform/webview/WebViewHost.h"
#include "platform/webview/Win32Services.h"

#include <array>
#include <memory>
#include <string_view>

// The editor's web view on Windows (WebView2), as both Windows builds show it: the first opening scales the
// editor by the window's DPI, every opening makes a new web view whose documents get the four scripts below,
// a finished navigation counts as the page being ready, the bare message "kp32" and the space bar post a
// space key-down to the host's window, and links that ask for a new window open in the system browser.
//
// Links: only web addresses (http, https) are handed to the system; any other address from the page is
// refused and marked handled, so neither the shell nor the web view opens it.
//
// Threads: the UI thread, on which WebView2 also calls the handlers. The engine's creations complete later;
// a completion that arrives after the editor closed (or the host went) is ignored.
class WindowsWebViewHost : public WebViewHost
{
public:
  // The oldest WebView2 runtime the editor is built against.
  static constexpr std::string_view kTargetBrowserVersion = "110.0.1587.40";
  // Added to the user's roaming application-data folder; the same for every instance and build.
  static constexpr std::string_view kUserDataSubfolder = "\\iPlug2\\WebViewCache";
  // Run at the creation of every document, in this order: IPlugSendMsg, the key-down reporter, the "kp32"
  // poster, the key-up reporter.
  static const std::array<std::string_view, 4> kDocumentCreatedScripts;

  // `editor`, `loader` and `system` must outlive the host.
  WindowsWebViewHost(WebViewEditorDelegate& editor, WebView2Loader& loader, Win32Services& system);
  ~WindowsWebViewHost() override;
  WindowsWebViewHost(const WindowsWebViewHost&) = delete;
  WindowsWebViewHost& operator=(const WindowsWebViewHost&) = delete;

  // ---- WebViewHost ----

  // The first opening of the plug-in instance scales the editor by the window's DPI / 96 and asks the host
  // for the new size; every opening then makes the web view at the editor's size. Returns `parent`.
  WindowHandle OpenEditor(WindowHandle parent) override;
  void CloseEditor() override;
  void EvaluateJavaScript(std::string_view script) override;
  void LoadHTML(std::string_view html) override;
  void SetWebViewBounds(WindowRect bounds, float zoom) override;
  // The space bar posts a space key-down to the host's window and is handled; other keys are not.
  bool OnKeyDown(const IKeyPress& key) override;
  // Every key-up counts as handled and does nothing.
  bool OnKeyUp(const IKeyPress& key) override;
  bool WaitsForPageReady() const override { return false; }

  // ---- WebView2 handlers ----

  // The controller-created completion: settings, scripts, handlers, bounds, then the page is loaded
  // (EditorInitFunction). Without a core web view nothing follows.
  void OnControllerCreated(std::unique_ptr<CoreWebView2Controller> controller);
  void OnWebMessageReceived(std::string_view webMessageAsJson);
  void OnNewWindowRequested(CoreWebView2NewWindowRequest& request);

private:
  void openWebView(WindowHandle parent, WindowRect bounds);

  WebViewEditorDelegate& mEditor;
  WebView2Loader& mLoader;
  Win32Services& mSystem;
  // One per opening; the engine's completions hold it weakly and do nothing once it has gone.
  std::shared_ptr<int> mOpening;
  WindowHandle mParent = nullptr;
  WindowRect mBounds;
  std::unique_ptr<CoreWebView2Environment> mEnvironment;
  std::unique_ptr<CoreWebView2Controller> mController;
  CoreWebView2* mCoreWebView = nullptr; // owned by mController
};
