#include "platform/webview/gtk/GtkWKWebView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace
{
constexpr int kTimeoutMs = 20000;

struct Recorder : WKScriptMessageHandler, WKNavigationDelegate, WKUIDelegate
{
  void didReceiveScriptMessage(const WKScriptMessage& message) override { messages.push_back(message); }
  void didFinishNavigation(WKWebView&) override { ++navigations; }
  void didRequestNewWindow(WKWebView&, std::string_view url) override { newWindows.emplace_back(url); }

  std::vector<WKScriptMessage> messages;
  int navigations = 0;
  std::vector<std::string> newWindows;
};

class GtkWKWebViewTest : public testing::Test
{
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(InitGtk(&error)) << error;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);
    gtk_widget_show_all(window);
  }
  void TearDown() override
  {
    view.reset();
    if (window != nullptr)
      gtk_widget_destroy(window);
  }

  void make(const WKWebViewConfiguration& configuration)
  {
    view = GtkWKWebViewFactory().makeWebView(fixed, {0, 0, 320, 240}, configuration);
    ASSERT_NE(view, nullptr);
    view->setNavigationDelegate(recorder);
    view->setUIDelegate(recorder);
  }
  GtkWKWebView& gtkView() { return static_cast<GtkWKWebView&>(*view); }

  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<WKWebView> view;
};
} // namespace

TEST_F(GtkWKWebViewTest, ScriptsHandlersAndDelegatesWorkOnTheRealEngine)
{
  WKWebViewConfiguration configuration;
  configuration.userContentController.addScriptMessageHandler(recorder, "callback");
  configuration.userContentController.addUserScript(
      {"var atStart = document.body === null;", WKUserScriptInjectionTime::kAtDocumentStart, true});
  configuration.userContentController.addUserScript(
      {"var atEnd = document.getElementById('last') !== null;", WKUserScriptInjectionTime::kAtDocumentEnd, true});
  make(configuration);

  view->loadHTMLString("<html><body style='margin:0;background:#ff0000'>"
                       "<a id='link' href='https://quillo.example/about' target='_blank'>about</a>"
                       "<script>window.addEventListener('load', function() {"
                       "  webkit.messageHandlers.callback.postMessage({msg: 'loaded', start: atStart, end: atEnd});"
                       "  webkit.messageHandlers.callback.postMessage('bare');"
                       "});</script><p id='last'></p></body></html>",
                       "");
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->messages.size() == 2 && recorder->navigations == 1; }, kTimeoutMs));
  EXPECT_EQ(recorder->navigations, 1);
  EXPECT_EQ(recorder->messages[0].name, "callback");
  EXPECT_EQ(nlohmann::json::parse(recorder->messages[0].body),
            nlohmann::json::parse(R"({"msg":"loaded","start":true,"end":true})"));
  EXPECT_EQ(recorder->messages[1].body, "\"bare\"");

  EXPECT_EQ(gtkView().EvaluateForResult("6 * 7", kTimeoutMs), "42");
  EXPECT_EQ(gtkView().EvaluateForResult("throw new Error('x')", kTimeoutMs), std::nullopt);

  // A link with a target asks the UI delegate and makes no window.
  view->evaluateJavaScript("document.getElementById('link').click()");
  ASSERT_TRUE(RunGtkUntil([&] { return !recorder->newWindows.empty(); }, kTimeoutMs));
  EXPECT_EQ(recorder->newWindows, std::vector<std::string>{"https://quillo.example/about"});

  const auto snapshot = gtkView().TakeSnapshot(kTimeoutMs);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->width, 320);
  EXPECT_EQ(snapshot->height, 240);
  EXPECT_EQ(snapshot->at(200, 200) & 0xffffff, 0xff0000u);
}

TEST_F(GtkWKWebViewTest, FrameMovesAndSizesTheWebViewAndAForeignHostViewIsRefused)
{
  make(WKWebViewConfiguration{});
  view->setFrame({10, 20, 200, 100});
  view->loadHTMLString("<html><body style='background:#0000ff'></body></html>", "");
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->navigations == 1; }, kTimeoutMs));
  RunGtkUntil([] { return false; }, 200);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(gtkView().GetWidget()), &allocation);
  EXPECT_EQ(allocation.x, 10);
  EXPECT_EQ(allocation.y, 20);
  EXPECT_EQ(allocation.width, 200);
  EXPECT_EQ(allocation.height, 100);

  testing::internal::CaptureStderr();
  GtkWidget* label = gtk_label_new("no container");
  EXPECT_EQ(GtkWKWebViewFactory().makeWebView(label, {0, 0, 10, 10}, WKWebViewConfiguration{}), nullptr);
  EXPECT_EQ(GtkWKWebViewFactory().makeWebView(nullptr, {0, 0, 10, 10}, WKWebViewConfiguration{}), nullptr);
  testing::internal::GetCapturedStderr();
  g_object_ref_sink(label);
  g_object_unref(label);
}
