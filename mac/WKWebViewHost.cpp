/*
 * Connects the editor delegate to a WebKit web view. OpenWebView builds a configuration with the
 * "callback" message handler, the preferences and the three user scripts. It then makes the view
 * through the factory and attaches delegates that hand events back to this host. OpenEditor calls
 * it, sizes the view and tells the editor it is ready once more. Page messages reach the editor
 * only when their body looks like JSON, and new-window requests go to the workspace. The host owns
 * the view in mWebView, and CloseEditor and the destructor drop it.
 */
#include "mac/WKWebViewHost.h"

#include "platform/webview/WebUri.h"

#include <iostream>
#include <string>

namespace
{
// The web view's handler and delegates: each hands its event to the host that made the web view. The web
// view holds them and goes before the host does.
class ScriptMessageHandler : public WKScriptMessageHandler
{
public:
  explicit ScriptMessageHandler(WKWebViewHost& host) : mHost(host) {}
  void didReceiveScriptMessage(const WKScriptMessage& message) override { mHost.DidReceiveScriptMessage(message); }

private:
  WKWebViewHost& mHost;
};

class NavigationDelegate : public WKNavigationDelegate
{
public:
  explicit NavigationDelegate(WKWebViewHost& host) : mHost(host) {}
  void didFinishNavigation(WKWebView&) override { mHost.DidFinishNavigation(); }

private:
  WKWebViewHost& mHost;
};

class UIDelegate : public WKUIDelegate
{
public:
  explicit UIDelegate(WKWebViewHost& host) : mHost(host) {}
  void didRequestNewWindow(WKWebView&, std::string_view url) override { mHost.DidRequestNewWindow(url); }

private:
  WKWebViewHost& mHost;
};

// The scripts use these runs of blanks only as padding between statements, so their length changes
// nothing in the page.
std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
} // namespace

std::vector<WKUserScript> WKWebViewHost::UserScripts()
{
  // The IPlugSendMsg definition is added before the JSREADY poster, so the poster's call, made 100
  // ms after load, finds it defined.
  return {
      {"function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }",
       WKUserScriptInjectionTime::kAtDocumentStart, true},
      {"var meta = document.createElement('meta'); meta.name = 'viewport';" + spaces(32) +
           "meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, "
           "shrink-to-fit=YES';" +
           spaces(32) + "var head = document.getElementsByTagName('head')[0];" + spaces(32) + "head.appendChild(meta);",
       WKUserScriptInjectionTime::kAtDocumentEnd, true},
      {"window.addEventListener('load', function() { setTimeout(function() {" + spaces(33) +
           "console.log(\"sending JSREADY\");" + spaces(33) + "IPlugSendMsg({'msg': 'JSREADY'})" + spaces(31) +
           "}, 100)});",
       WKUserScriptInjectionTime::kAtDocumentStart, true},
  };
}

WKWebViewHost::WKWebViewHost(WebViewEditorDelegate& editor, WKWebViewFactory& factory, Workspace& workspace)
    : mEditor(editor), mFactory(factory), mWorkspace(workspace)
{
}

WKWebViewHost::~WKWebViewHost() { CloseEditor(); }

WindowHandle WKWebViewHost::OpenEditor(WindowHandle parent)
{
  // Dropping any earlier view first makes a second opening replace the web view rather than add
  // another.
  CloseEditor();
  const int width = mEditor.GetEditorWidth();
  const int height = mEditor.GetEditorHeight();
  // When the engine makes no view, SetWebViewBounds does nothing, but the editor is still given
  // its parent and told it is ready.
  OpenWebView(parent, 0, 0, width, height);
  SetWebViewBounds({0, 0, width, height}, 1.0f);
  mEditor.SetParentWindow(parent);
  // The opening loads the page once more; this load replaces the one OpenWebView started.
  mEditor.OnWebViewReady();
  return parent;
}

WKWebView* WKWebViewHost::OpenWebView(WindowHandle hostView, int x, int y, int width, int height)
{
  WKWebViewConfiguration configuration;
  configuration.allowUniversalAccessFromFileURLs = true;
  // The handler is registered under the same name that IPlugSendMsg posts to and that
  // DidReceiveScriptMessage checks.
  configuration.userContentController.addScriptMessageHandler(std::make_shared<ScriptMessageHandler>(*this),
                                                              std::string(kMessageHandlerName));
  configuration.preferences.developerExtrasEnabled = mEditor.GetEnableDevTools();
  configuration.preferences.domPasteAllowed = true;
  configuration.preferences.javaScriptCanAccessClipboard = true;
  // No custom URL scheme: pages are loaded from text, so there is no scheme handler to register.
  for (WKUserScript& script : UserScripts())
    configuration.userContentController.addUserScript(std::move(script));

  std::unique_ptr<WKWebView> webView = mFactory.makeWebView(hostView, {x, y, width, height}, configuration);
  // On failure mWebView keeps its earlier value, which is null when called from OpenEditor because
  // CloseEditor ran first.
  if (webView == nullptr)
    return nullptr;
  // The editor's web view is opaque: its background is drawn, so nothing to switch off here.
  webView->setAllowsMagnification(false);
  // The delegates hold references to this host, so the view must be destroyed before the host; the
  // destructor's CloseEditor sees to that.
  webView->setNavigationDelegate(std::make_shared<NavigationDelegate>(*this));
  webView->setUIDelegate(std::make_shared<UIDelegate>(*this));
  // The view is stored before OnWebViewReady, because the loads and scripts that the editor issues
  // from it pass through LoadHTML and EvaluateJavaScript, and those act only when mWebView is set.
  mWebView = std::move(webView);

  mEditor.OnWebViewReady();
  return mWebView.get();
}

void WKWebViewHost::CloseEditor() { mWebView.reset(); }

void WKWebViewHost::EvaluateJavaScript(std::string_view script)
{
  // A script sent before an opening or after a close is dropped; holding scripts until JSREADY is
  // the delegate's queue.
  if (mWebView)
    mWebView->evaluateJavaScript(script);
}

void WKWebViewHost::LoadHTML(std::string_view html)
{
  if (mWebView)
    mWebView->loadHTMLString(html, "");
}

void WKWebViewHost::SetWebViewBounds(WindowRect bounds, float /*zoom*/)
{
  // The zoom is ignored: the bounds become the view's frame as given.
  if (mWebView)
    mWebView->setFrame(bounds);
}

void WKWebViewHost::DidReceiveScriptMessage(const WKScriptMessage& message)
{
  if (message.name != kMessageHandlerName)
    return;
  // Only leading whitespace is skipped. For example, "  {\"msg\":1}" passes whole, blanks
  // included. "42", a quoted string and an empty body are dropped (an empty body gives npos).
  const std::size_t start = message.body.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || (message.body[start] != '{' && message.body[start] != '['))
    return;
  mEditor.OnMessageFromWebView(message.body.c_str());
}

void WKWebViewHost::DidFinishNavigation() { std::cout << kNavigationFinishedLine << std::endl; }

void WKWebViewHost::DidRequestNewWindow(std::string_view url)
{
  // Only web addresses go to the system browser; any other URL is ignored.
  if (IsWebUri(url))
    mWorkspace.openURL(url);
}
