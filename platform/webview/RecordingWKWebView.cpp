/*
 * Implements the recording WebKit web view and its factory. Each setter first appends its method
 * name to calls and then stores the value, so a test can check both the order of calls and the
 * final state. A view adds itself to the registry it shares with the factory when constructed and
 * removes itself when destroyed, and both hold that registry by shared_ptr, so the factory and its
 * views may be destroyed in either order.
 */
#include "platform/webview/RecordingWKWebView.h"

#include <algorithm>

RecordingWKWebView::RecordingWKWebView(WindowHandle host, WindowRect initialFrame,
                                       const WKWebViewConfiguration& madeFrom,
                                       std::shared_ptr<WKWebViewDoubles::Registry> registry)
    : hostView(host), configuration(madeFrom), frame(initialFrame), mRegistry(std::move(registry))
{
  // Appending on construction keeps the list oldest first, which lastWebView relies on.
  mRegistry->webViews.push_back(this);
}

RecordingWKWebView::~RecordingWKWebView()
{
  auto& alive = mRegistry->webViews;
  // Erase-remove drops this view's single entry, so the registry lists only views still alive.
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

void RecordingWKWebView::evaluateJavaScript(std::string_view javaScript)
{
  calls.push_back("evaluateJavaScript");
  evaluatedScripts.emplace_back(javaScript);
}

void RecordingWKWebView::loadHTMLString(std::string_view html, std::string_view baseURL)
{
  calls.push_back("loadHTMLString");
  loadedHTML.push_back({std::string(html), std::string(baseURL)});
}

void RecordingWKWebView::setAllowsMagnification(bool allows)
{
  calls.push_back("setAllowsMagnification");
  allowsMagnification = allows;
}

void RecordingWKWebView::setFrame(WindowRect newFrame)
{
  calls.push_back("setFrame");
  frame = newFrame;
}

void RecordingWKWebView::setNavigationDelegate(std::shared_ptr<WKNavigationDelegate> delegate)
{
  calls.push_back("setNavigationDelegate");
  navigationDelegate = std::move(delegate);
}

void RecordingWKWebView::setUIDelegate(std::shared_ptr<WKUIDelegate> delegate)
{
  calls.push_back("setUIDelegate");
  uiDelegate = std::move(delegate);
}

// The events hold their own reference to the delegate or handler, so that one that replaces itself while it
// runs is not destroyed under its own feet.

bool RecordingWKWebView::finishNavigation()
{
  const auto delegate = navigationDelegate;
  if (delegate == nullptr)
    return false;
  delegate->didFinishNavigation(*this);
  return true;
}

bool RecordingWKWebView::postScriptMessage(std::string_view name, std::string_view body)
{
  // The handler is looked up by name in the configuration this view was made from; a name with no
  // handler delivers nothing and returns false.
  const auto handler = configuration.userContentController.scriptMessageHandler(name);
  if (handler == nullptr)
    return false;
  handler->didReceiveScriptMessage({std::string(name), std::string(body)});
  return true;
}

bool RecordingWKWebView::requestNewWindow(std::string_view url)
{
  const auto delegate = uiDelegate;
  if (delegate == nullptr)
    return false;
  delegate->didRequestNewWindow(*this, url);
  return true;
}

std::unique_ptr<WKWebView> RecordingWKWebViewFactory::makeWebView(WindowHandle hostView, WindowRect frame,
                                                                  const WKWebViewConfiguration& configuration)
{
  // Counted before the failure check, so requests() includes failed creations and can exceed
  // webViews().size().
  ++mRequests;
  if (mFailCreation)
    return nullptr;
  // The view gets the factory's registry, so it registers itself where webViews() and
  // lastWebView() read.
  return std::make_unique<RecordingWKWebView>(hostView, frame, configuration, mRegistry);
}

RecordingWKWebView* RecordingWKWebViewFactory::lastWebView() const
{
  // If the newest view was destroyed, this returns the one made before it that is still alive, or
  // null when none is.
  return mRegistry->webViews.empty() ? nullptr : mRegistry->webViews.back();
}
