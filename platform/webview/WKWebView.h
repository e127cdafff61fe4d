#pragma once

#include "platform/webview/NativeWindow.h"
#include "platform/webview/WKWebViewConfiguration.h"

#include <memory>
#include <string_view>

// A WebKit web view as far as the macOS editor (and the Linux editor on WebKitGTK, which takes the same road)
// uses it: script evaluation, loading a page from a text, magnification, its frame, and the delegates that
// hear of finished navigations and of requests for new windows. Script messages reach the handlers of its
// configuration. Texts are UTF-8. UI thread only: the engine calls delegates and handlers on that thread.

class WKWebView;

class WKNavigationDelegate
{
public:
  virtual ~WKNavigationDelegate() = default;
  // The main frame's navigation has finished loading its document.
  virtual void didFinishNavigation(WKWebView& webView) = 0;
};

class WKUIDelegate
{
public:
  virtual ~WKUIDelegate() = default;
  // A link or script asks to open `url` in a new window. The web view makes none; opening the URL elsewhere,
  // or not at all, is the delegate's choice.
  virtual void didRequestNewWindow(WKWebView& webView, std::string_view url) = 0;
};

class WKWebView
{
public:
  virtual ~WKWebView() = default;

  // Runs the script in the current document; nothing waits for its result.
  virtual void evaluateJavaScript(std::string_view javaScript) = 0;
  // Loads the text as an HTML document; an empty baseURL loads it without a base address.
  virtual void loadHTMLString(std::string_view html, std::string_view baseURL) = 0;
  // Whether the user may zoom the page with gestures.
  virtual void setAllowsMagnification(bool allows) = 0;
  // Position and size in the host view's points.
  virtual void setFrame(WindowRect frame) = 0;
  // The web view keeps the delegate alive; an earlier one is released, null removes it.
  virtual void setNavigationDelegate(std::shared_ptr<WKNavigationDelegate> delegate) = 0;
  virtual void setUIDelegate(std::shared_ptr<WKUIDelegate> delegate) = 0;
};

// Makes web views: the engine's side of creating a WKWebView with a frame and a configuration.
class WKWebViewFactory
{
public:
  virtual ~WKWebViewFactory() = default;
  // A web view inside `hostView` with the given frame, built from a copy of the configuration (later changes
  // to it do not reach the web view). Null when the engine cannot make one.
  virtual std::unique_ptr<WKWebView> makeWebView(WindowHandle hostView, WindowRect frame,
                                                 const WKWebViewConfiguration& configuration) = 0;
};
