/*
 * Drives a WKWebViewHost through a recording web view factory, a recording workspace and a
 * protocol plug-in, and checks what the host does to the web view at each stage of an editor's
 * life. The WebKitEditor fixture wires the three together. Each test opens the editor, then plays
 * WebKit's side by hand: finishing navigation, posting script messages, asking for new windows. It
 * then reads back the recorded calls, the plug-in's hook counters and its queue of waiting
 * scripts.
 */
#include "mac/WKWebViewHost.h"

#include "platform/webview/RecordingWKWebView.h"
#include "platform/webview/RecordingWorkspace.h"
#include "tests/platform/ProtocolPlugin.h"

#include <gtest/gtest.h>

namespace
{
// A plug-in whose editor takes the WebKit road on the recording web view and workspace.
struct WebKitEditor
{
  // The raw host pointer is taken before the move, because the unique_ptr is empty afterwards. The
  // init function's page is the second document the view loads on opening, and the 800 x 600 size
  // becomes the view's frame.
  WebKitEditor()
  {
    auto webKitHost = std::make_unique<WKWebViewHost>(plugin, factory, workspace);
    host = webKitHost.get();
    plugin.SetWebViewHost(std::move(webKitHost));
    plugin.EditorInitFunction = [this] { plugin.LoadHTML("<html>page</html>"); };
    plugin.SetEditorSize(800, 600);
  }

  // Reads the factory's last built view, so it is usable only after OpenEditorWindow has made the
  // factory build one.
  RecordingWKWebView& view() { return *factory.lastWebView(); }
  // The page's readiness message as WebKit delivers it.
  void postReady() { view().postScriptMessage("callback", "{\"msg\":\"JSREADY\"}"); }

  RecordingWKWebViewFactory factory;
  RecordingWorkspace workspace;
  ProtocolPlugin plugin{nullptr};
  WKWebViewHost* host = nullptr;
  // The host view is the address of this int; the tests only pass it on and compare it for
  // identity.
  int hostViewObject = 0;
  WindowHandle hostView = &hostViewObject;
};

// rfind from position 0 can match only at the start, so this is a prefix test for the
// parameter-list call.
bool isParameterList(const std::string& script) { return script.rfind("SAMFD(-1, ", 0) == 0; }
} // namespace

TEST(WKWebViewHost, OpeningBuildsTheWebViewAndLoadsThePageTwice)
{
  WebKitEditor editor;
  EXPECT_EQ(editor.plugin.OpenEditorWindow(editor.hostView), editor.hostView);
  ASSERT_EQ(editor.factory.requests(), 1);
  RecordingWKWebView& view = editor.view();
  EXPECT_EQ(view.hostView, editor.hostView);
  EXPECT_EQ(view.frame, (WindowRect{0, 0, 800, 600}));
  EXPECT_EQ(view.allowsMagnification, false);
  EXPECT_NE(view.navigationDelegate, nullptr);
  EXPECT_NE(view.uiDelegate, nullptr);
  // Two loads happen on opening: one before setFrame and the page's own load after it, which
  // carries an empty base URL.
  const std::vector<std::string> calls = {
      "setAllowsMagnification", "setNavigationDelegate", "setUIDelegate", "loadHTMLString", "setFrame",
      "loadHTMLString"};
  EXPECT_EQ(view.calls, calls);
  ASSERT_EQ(view.loadedHTML.size(), 2u);
  EXPECT_EQ(view.loadedHTML[1].html, "<html>page</html>");
  EXPECT_EQ(view.loadedHTML[1].baseURL, "");

  const WKWebViewConfiguration& configuration = view.configuration;
  EXPECT_TRUE(configuration.allowUniversalAccessFromFileURLs);
  EXPECT_EQ(configuration.preferences, (WKPreferences{false, true, true}));
  // A single message handler, named callback, is the page's only way back to the host. The three
  // user scripts define IPlugSendMsg on it and post JSREADY 100 ms after the load event.
  ASSERT_EQ(configuration.userContentController.scriptMessageHandlers().size(), 1u);
  EXPECT_NE(configuration.userContentController.scriptMessageHandler("callback"), nullptr);

  const std::string s32(32, ' ');
  const std::vector<WKUserScript> scripts = {
      {"function IPlugSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }",
       WKUserScriptInjectionTime::kAtDocumentStart, true},
      {"var meta = document.createElement('meta'); meta.name = 'viewport';" + s32 +
           "meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, "
           "shrink-to-fit=YES';" +
           s32 + "var head = document.getElementsByTagName('head')[0];" + s32 + "head.appendChild(meta);",
       WKUserScriptInjectionTime::kAtDocumentEnd, true},
      {"window.addEventListener('load', function() { setTimeout(function() {" + std::string(33, ' ') +
           "console.log(\"sending JSREADY\");" + std::string(33, ' ') + "IPlugSendMsg({'msg': 'JSREADY'})" +
           std::string(31, ' ') + "}, 100)});",
       WKUserScriptInjectionTime::kAtDocumentStart, true},
  };
  EXPECT_EQ(configuration.userContentController.userScripts(), scripts);
}

TEST(WKWebViewHost, HandshakeDeliversWaitingCallsAfterTheParameterList)
{
  WebKitEditor editor;
  editor.plugin.OpenEditorWindow(editor.hostView);
  // Calls made before the page is ready wait, also those of a timer tick.
  editor.plugin.SendParamValueToPage(2, 0.25, true);
  editor.plugin.SendParamValueToPage(3, 0.75, true);
  testing::internal::CaptureStdout();
  // A finished navigation alone is not readiness: nothing is evaluated until the page posts
  // JSREADY.
  EXPECT_TRUE(editor.view().finishNavigation());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "didFinishNavigation called - waiting for JSREADY message from JavaScript\n");
  EXPECT_TRUE(editor.view().evaluatedScripts.empty());

  testing::internal::CaptureStdout();
  editor.postReady();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Received JSREADY message from JavaScript - DOM is ready!\nOnWebContentLoaded called!\n"
            "WebView is now ready!\nSending params via SendJSONFromDelegate\n");
  const auto& scripts = editor.view().evaluatedScripts;
  // The parameter list goes first, then the queued calls in the order they were made.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_TRUE(isParameterList(scripts[0]));
  EXPECT_EQ(scripts[1], "SPVFD(2, 0.250000)");
  EXPECT_EQ(scripts[2], "SPVFD(3, 0.750000)");
  EXPECT_EQ(editor.plugin.openedHooks, 1);

  // From now on a call goes at once, never through the queue.
  editor.plugin.SendParamValueToPage(1, 1.0, true);
  EXPECT_EQ(scripts.back(), "SPVFD(1, 1.000000)");
  EXPECT_EQ(editor.plugin.NPendingScripts(), 0u);

  // Every loaded document that reports ready gets the opening sequence again.
  testing::internal::CaptureStdout();
  editor.postReady();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(editor.plugin.openedHooks, 2);
}

TEST(WKWebViewHost, OnlyJsonObjectsAndArraysToTheCallbackHandlerReachTheDispatcher)
{
  WebKitEditor editor;
  editor.plugin.OpenEditorWindow(editor.hostView);
  // The same tagged object is posted to the wrong handler. A JSON string, a number and an empty
  // body sent to callback are all dropped before the dispatcher.
  const char* tagged = R"({"msg":"SAMFUI","msgTag":5,"ctrlTag":-1,"data":""})";
  editor.view().postScriptMessage("callback", "\"kp32\"");
  editor.view().postScriptMessage("callback", "42");
  editor.view().postScriptMessage("callback", "");
  editor.view().postScriptMessage("other", tagged);
  EXPECT_TRUE(editor.plugin.tagged.empty());
  // Pretty-printed bodies are still JSON.
  editor.view().postScriptMessage("callback", "{\n  \"msg\" : \"SAMFUI\",\n  \"msgTag\" : 5,\n  \"ctrlTag\" : -1,\n"
                                              "  \"data\" : \"\"\n}");
  editor.view().postScriptMessage("callback", tagged);
  EXPECT_EQ(editor.plugin.tagged.size(), 2u);
  // No key handling on this road.
  editor.view().postScriptMessage(
      "callback", R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})");
  EXPECT_FALSE(editor.plugin.OnEditorKeyDown(IKeyPress{.VK = 32}));
  EXPECT_FALSE(editor.plugin.OnEditorKeyUp(IKeyPress{.VK = 32}));
}

TEST(WKWebViewHost, NewWindowsOpenWebAddressesOnlyAndWithoutAConnectionTest)
{
  WebKitEditor editor;
  editor.plugin.OpenEditorWindow(editor.hostView);
  // Only the http and https addresses reach the workspace, in the order asked. The file,
  // javascript, custom-scheme and ftp addresses are dropped.
  for (const char* url : {"https://quillo.example/about", "http://quillo.example/", "file:///etc/passwd",
                          "javascript:alert(1)", "x-apple.systempreferences:", "ftp://quillo.example/"})
    editor.view().requestNewWindow(url);
  EXPECT_EQ(editor.workspace.openedURLs,
            (std::vector<std::string>{"https://quillo.example/about", "http://quillo.example/"}));
  EXPECT_EQ(editor.factory.requests(), 1); // no new web view
}

TEST(WKWebViewHost, ClosingReleasesTheWebViewAndAFailedOneLeavesTheEditorEmpty)
{
  WebKitEditor editor;
  editor.plugin.OpenEditorWindow(editor.hostView);
  // Closing leaves the factory with no live views and fires the close hook exactly once.
  editor.plugin.CloseEditorWindow();
  EXPECT_TRUE(editor.factory.webViews().empty());
  EXPECT_EQ(editor.plugin.closedHooks, 1);

  // With creation failing, opening still returns the host view. No page can become ready, so a
  // later parameter call waits in the queue instead of being evaluated.
  editor.factory.setFailCreation(true);
  EXPECT_EQ(editor.plugin.OpenEditorWindow(editor.hostView), editor.hostView);
  editor.plugin.SendParamValueToPage(0, 0.5, true); // waits: the page never got ready
  EXPECT_EQ(editor.plugin.NPendingScripts(), 1u);
  EXPECT_TRUE(editor.factory.webViews().empty());
}
