#pragma once

#include "platform/webview/WKWebView.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Recording test doubles of the WebKit web view. A RecordingWKWebViewFactory makes RecordingWKWebView objects
// that record what they are asked in public fields (the configuration they were made from included) and let a
// test raise the engine's events: a finished navigation, a script message posted by the page, a request for
// a new window. The factory tracks which web views are still alive, in whatever order it and they go.
//
//   RecordingWKWebViewFactory factory;
//   editor.open(hostView, factory);                         // code under test
//   RecordingWKWebView* view = factory.lastWebView();
//   view->postScriptMessage("callback", R"({"msg":"JSREADY"})");
//
// UI thread only, like the interfaces.

class RecordingWKWebView;

namespace WKWebViewDoubles
{
struct Registry
{
  std::vector<RecordingWKWebView*> webViews; // alive, oldest first
};
} // namespace WKWebViewDoubles

class RecordingWKWebView : public WKWebView
{
public:
  RecordingWKWebView(WindowHandle hostView, WindowRect frame, const WKWebViewConfiguration& configuration,
                     std::shared_ptr<WKWebViewDoubles::Registry> registry);
  ~RecordingWKWebView() override;
  RecordingWKWebView(const RecordingWKWebView&) = delete;
  RecordingWKWebView& operator=(const RecordingWKWebView&) = delete;

  void evaluateJavaScript(std::string_view javaScript) override;
  void loadHTMLString(std::string_view html, std::string_view baseURL) override;
  void setAllowsMagnification(bool allows) override;
  void setFrame(WindowRect frame) override;
  void setNavigationDelegate(std::shared_ptr<WKNavigationDelegate> delegate) override;
  void setUIDelegate(std::shared_ptr<WKUIDelegate> delegate) override;

  // Events as the engine raises them; each returns whether a delegate or handler received it.
  bool finishNavigation();
  // Delivers the message to the configuration's handler of that name, as a page's
  // webkit.messageHandlers.<name>.postMessage(body) does; body is JSON text.
  bool postScriptMessage(std::string_view name, std::string_view body);
  bool requestNewWindow(std::string_view url);

  struct LoadedHTML
  {
    std::string html;
    std::string baseURL;
  };

  const WindowHandle hostView;
  const WKWebViewConfiguration configuration; // the copy the web view was made from
  WindowRect frame;
  std::optional<bool> allowsMagnification; // empty until set
  std::shared_ptr<WKNavigationDelegate> navigationDelegate;
  std::shared_ptr<WKUIDelegate> uiDelegate;
  std::vector<std::string> evaluatedScripts;
  std::vector<LoadedHTML> loadedHTML;
  // Every call, by method name, in order ("setAllowsMagnification", "setNavigationDelegate", ...).
  std::vector<std::string> calls;

private:
  std::shared_ptr<WKWebViewDoubles::Registry> mRegistry;
};

class RecordingWKWebViewFactory : public WKWebViewFactory
{
public:
  RecordingWKWebViewFactory() : mRegistry(std::make_shared<WKWebViewDoubles::Registry>()) {}

  std::unique_ptr<WKWebView> makeWebView(WindowHandle hostView, WindowRect frame,
                                         const WKWebViewConfiguration& configuration) override;

  // Later requests get null, as from an engine that cannot make a web view.
  void setFailCreation(bool fail) { mFailCreation = fail; }

  int requests() const { return mRequests; }
  // The web views still alive, oldest first, and the newest of them (or null).
  const std::vector<RecordingWKWebView*>& webViews() const { return mRegistry->webViews; }
  RecordingWKWebView* lastWebView() const;

private:
  std::shared_ptr<WKWebViewDoubles::Registry> mRegistry;
  bool mFailCreation = false;
  int mRequests = 0;
};
