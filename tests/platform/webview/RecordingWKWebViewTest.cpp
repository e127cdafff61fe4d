/*
 * Tests the recording WebKit-style web view and its factory. A user content controller maps each
 * handler name to one message handler. The factory copies the configuration into each view it
 * makes. A view records its setter and load calls in order, and raises delegate events, reporting
 * success only once a delegate is set. The factory counts every creation request, failed ones
 * included, keeps a list of the views still alive, and can be told to fail.
 */
#include "platform/webview/RecordingWKWebView.h"

#include <gtest/gtest.h>

namespace
{
WindowHandle const kHostView = reinterpret_cast<WindowHandle>(0x5678);

struct Collector : WKScriptMessageHandler
{
  std::vector<std::string> bodies;
  void didReceiveScriptMessage(const WKScriptMessage& message) override { bodies.push_back(message.body); }
};

struct Delegates : WKNavigationDelegate, WKUIDelegate
{
  int finished = 0;
  std::vector<std::string> newWindows;
  void didFinishNavigation(WKWebView&) override { ++finished; }
  void didRequestNewWindow(WKWebView&, std::string_view url) override { newWindows.emplace_back(url); }
};
} // namespace

TEST(WKUserContentController, TakesEachHandlerNameOnce)
{
  WKUserContentController controller;
  auto first = std::make_shared<Collector>();
  // A name goes to the first handler registered under it. A second handler for the same name is
  // refused, and so is a null handler, so only one handler ends up stored.
  EXPECT_TRUE(controller.addScriptMessageHandler(first, "callback"));
  EXPECT_FALSE(controller.addScriptMessageHandler(std::make_shared<Collector>(), "callback"));
  EXPECT_FALSE(controller.addScriptMessageHandler(nullptr, "other"));
  EXPECT_EQ(controller.scriptMessageHandler("callback"), first);
  EXPECT_EQ(controller.scriptMessageHandler("other"), nullptr);
  EXPECT_EQ(controller.scriptMessageHandlers().size(), 1u);
}

TEST(RecordingWKWebView, KeepsItsConfigurationAndDeliversMessagesByHandlerName)
{
  auto collector = std::make_shared<Collector>();
  WKWebViewConfiguration configuration;
  configuration.userContentController.addScriptMessageHandler(collector, "callback");
  configuration.userContentController.addUserScript({"start();", WKUserScriptInjectionTime::kAtDocumentStart, true});

  RecordingWKWebViewFactory factory;
  auto webView = factory.makeWebView(kHostView, {0, 0, 800, 600}, configuration);
  // This script is added after the view was made, so the view's own copy still holds only the
  // start-of-document script.
  configuration.userContentController.addUserScript({"late();", WKUserScriptInjectionTime::kAtDocumentEnd, true});
  auto& view = *factory.lastWebView();
  EXPECT_EQ(&view, webView.get());
  EXPECT_EQ(view.hostView, kHostView);
  EXPECT_EQ(view.frame, (WindowRect{0, 0, 800, 600}));
  EXPECT_EQ(view.configuration.userContentController.userScripts().size(), 1u) << "a copy, made at creation";

  // A message reaches only the handler registered under its name; an unknown name returns false
  // and is delivered to no one.
  EXPECT_TRUE(view.postScriptMessage("callback", R"({"msg":"JSREADY"})"));
  EXPECT_FALSE(view.postScriptMessage("other", "{}"));
  EXPECT_EQ(collector->bodies, std::vector<std::string>{R"({"msg":"JSREADY"})"});
}

TEST(RecordingWKWebView, RaisesDelegateEventsRecordsCallsAndTracksWhatIsAlive)
{
  RecordingWKWebViewFactory factory;
  auto first = factory.makeWebView(kHostView, {}, {});
  auto second = factory.makeWebView(kHostView, {}, {});
  auto& view = *factory.lastWebView();
  // Before any delegate is set, raising either event reports false.
  EXPECT_FALSE(view.finishNavigation());
  EXPECT_FALSE(view.requestNewWindow("https://example.org"));

  auto delegates = std::make_shared<Delegates>();
  view.setAllowsMagnification(false);
  view.setNavigationDelegate(delegates);
  view.setUIDelegate(delegates);
  view.loadHTMLString("<p>page</p>", "");
  view.evaluateJavaScript("SPVFD(0, 0.500000)");
  EXPECT_TRUE(view.finishNavigation());
  EXPECT_TRUE(view.requestNewWindow("https://example.org"));
  EXPECT_EQ(delegates->finished, 1);
  EXPECT_EQ(delegates->newWindows, std::vector<std::string>{"https://example.org"});
  EXPECT_EQ(view.allowsMagnification, false);
  ASSERT_EQ(view.loadedHTML.size(), 1u);
  EXPECT_EQ(view.loadedHTML[0].html, "<p>page</p>");
  // Only the setters, loadHTMLString and evaluateJavaScript are recorded; raising finishNavigation
  // and requestNewWindow adds nothing to calls.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"setAllowsMagnification", "setNavigationDelegate", "setUIDelegate",
                                                  "loadHTMLString", "evaluateJavaScript"}));

  // Destroying the newer view drops it from the factory's list, so lastWebView falls back to the
  // first view. The failed third request still counts in requests() but adds no view.
  second.reset();
  EXPECT_EQ(factory.lastWebView(), first.get());
  factory.setFailCreation(true);
  EXPECT_EQ(factory.makeWebView(kHostView, {}, {}), nullptr);
  EXPECT_EQ(factory.requests(), 3);
  EXPECT_EQ(factory.webViews().size(), 1u);
}
