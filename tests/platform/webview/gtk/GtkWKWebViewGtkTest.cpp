/*
 * Tests the GTK implementation of the WebKit-style web view on the real engine, and the
 * ParseLiteralCall reader. A fixture makes a top-level window with a fixed container to act as
 * host view, and a Recorder that serves as message handler, navigation delegate and UI delegate.
 * make creates the view in that container and wires up both delegates. The tests cover user
 * scripts at document start and end, message bodies arriving as JSON, evaluation results,
 * new-window requests from target links, and snapshots. They also cover frame placement, refusal
 * of a label or null as host view, and scripts reaching the page the same way whether they are
 * read as literal calls or run as given.
 */
#include "platform/webview/gtk/GtkWKWebView.h"
#include "platform/webview/gtk/LiteralCall.h"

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
    // The view is released first, while the window and the container it was placed in still exist.
    view.reset();
    if (window != nullptr)
      gtk_widget_destroy(window);
  }

  void make(const WKWebViewConfiguration& configuration)
  {
    // The factory is a temporary; the fixture alone owns the view it returns.
    view = GtkWKWebViewFactory().makeWebView(fixed, {0, 0, 320, 240}, configuration);
    ASSERT_NE(view, nullptr);
    view->setNavigationDelegate(recorder);
    view->setUIDelegate(recorder);
  }
  // The downcast holds because make always builds the view through GtkWKWebViewFactory and asserts
  // it is not null.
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
  // Waits for both posts and the single navigation without assuming which arrives first.
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->messages.size() == 2 && recorder->navigations == 1; }, kTimeoutMs));
  EXPECT_EQ(recorder->navigations, 1);
  EXPECT_EQ(recorder->messages[0].name, "callback");
  EXPECT_EQ(nlohmann::json::parse(recorder->messages[0].body),
            nlohmann::json::parse(R"({"msg":"loaded","start":true,"end":true})"));
  // A bare string body arrives JSON-encoded, quotes included.
  EXPECT_EQ(recorder->messages[1].body, "\"bare\"");

  EXPECT_EQ(gtkView().EvaluateForResult("6 * 7", kTimeoutMs), "42");
  // A script that throws yields no result rather than an error text.
  EXPECT_EQ(gtkView().EvaluateForResult("throw new Error('x')", kTimeoutMs), std::nullopt);

  // A link with a target asks the UI delegate and makes no window.
  view->evaluateJavaScript("document.getElementById('link').click()");
  ASSERT_TRUE(RunGtkUntil([&] { return !recorder->newWindows.empty(); }, kTimeoutMs));
  EXPECT_EQ(recorder->newWindows, std::vector<std::string>{"https://quillo.example/about"});

  const auto snapshot = gtkView().TakeSnapshot(kTimeoutMs);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->width, 320);
  EXPECT_EQ(snapshot->height, 240);
  // Masks off the top byte, so only the low 24 bits are compared with the red page background at a
  // point away from the link.
  EXPECT_EQ(snapshot->at(200, 200) & 0xffffff, 0xff0000u);
}

TEST_F(GtkWKWebViewTest, FrameMovesAndSizesTheWebViewAndAForeignHostViewIsRefused)
{
  make(WKWebViewConfiguration{});
  view->setFrame({10, 20, 200, 100});
  view->loadHTMLString("<html><body style='background:#0000ff'></body></html>", "");
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->navigations == 1; }, kTimeoutMs));
  // Keeps the loop running for a further 200 ms with no stop condition, giving layout time to
  // settle before the allocation is read.
  RunGtkUntil([] { return false; }, 200);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(gtkView().GetWidget()), &allocation);
  EXPECT_EQ(allocation.x, 10);
  EXPECT_EQ(allocation.y, 20);
  EXPECT_EQ(allocation.width, 200);
  EXPECT_EQ(allocation.height, 100);

  testing::internal::CaptureStderr();
  GtkWidget* label = gtk_label_new("no container");
  // A label cannot host the view and null is no widget, so both are refused. The stderr they
  // produce is captured and discarded.
  EXPECT_EQ(GtkWKWebViewFactory().makeWebView(label, {0, 0, 10, 10}, WKWebViewConfiguration{}), nullptr);
  EXPECT_EQ(GtkWKWebViewFactory().makeWebView(nullptr, {0, 0, 10, 10}, WKWebViewConfiguration{}), nullptr);
  testing::internal::GetCapturedStderr();
  // Sinks the floating reference from gtk_label_new, then drops it, which frees the label since it
  // was never parented.
  g_object_ref_sink(label);
  g_object_unref(label);
}

TEST(LiteralCall, PageCallsAreReadAndAnythingElseIsLeftToTheEngine)
{
  using Value = std::variant<double, std::string>;
  // Each script is paired with the function name and argument values ParseLiteralCall should read.
  // Numbers come back as doubles and double-quoted strings as text, with surrounding spaces and
  // one trailing semicolon allowed.
  const struct
  {
    std::string script;
    std::string function;
    std::vector<Value> arguments;
  } calls[] = {
      {R"(SAMFD(90, 14, "eyJlcSI6WzFdfQ=="))", "SAMFD", {90.0, 14.0, std::string("eyJlcSI6WzFdfQ==")}},
      {"SPVFD(3, 0.500000)", "SPVFD", {3.0, 0.5}},
      {"  SCVFD( -1 ,-0.25e+2 ) ;  ", "SCVFD", {-1.0, -25.0}},
      {"OnReady()", "OnReady", {}},
      {R"(Say_$2("é ü", "", 0, 1E-3);)", "Say_$2", {std::string("é ü"), std::string(), 0.0, 0.001}},
  };
  for (const auto& call : calls)
  {
    const auto read = ParseLiteralCall(call.script);
    ASSERT_TRUE(read.has_value()) << call.script;
    EXPECT_EQ(read->function, call.function) << call.script;
    EXPECT_EQ(read->arguments, call.arguments) << call.script;
  }

  // Each of these means something the function-and-values form would not keep, or is no single call.
  const std::vector<std::string> others = {"",
                                           "SAMFD",
                                           "SAMFD(1",
                                           "SAMFD(1,)",
                                           "SAMFD(,1)",
                                           "SAMFD(1 2)",
                                           "SAMFD(1)(2)",
                                           "SAMFD(1); SAMFD(2)",
                                           "SAMFD(1);;",
                                           "samfd(1)",
                                           "eval(\"1\")",
                                           "$F(1)",
                                           "window.SAMFD(1)",
                                           "SAMFD(1 + 1)",
                                           "SAMFD(x)",
                                           "SAMFD(007)",
                                           "SAMFD(0x10)",
                                           "SAMFD(.5)",
                                           "SAMFD(5.)",
                                           "SAMFD(1e)",
                                           "SAMFD(1e400)",
                                           "SAMFD(+1)",
                                           "SAMFD(--1)",
                                           "SAMFD(NaN)",
                                           "SAMFD('text')",
                                           "SAMFD(`text`)",
                                           R"(SAMFD("a\"b"))",
                                           R"(SAMFD("a\u0041"))",
                                           "SAMFD(\"a\nb\")",
                                           "SAMFD(\"open)",
                                           "SAMFD(\"\xff\")",
                                           std::string("SAMFD(\"a\0b\")", 12)};
  // The refused forms include a leading plus, a leading zero, hex, bare-dot decimals, an exponent
  // that overflows a double, single or backtick quotes, escapes, a raw newline, invalid UTF-8 and
  // an embedded NUL. The last entry is built with an explicit length of 12 so the NUL stays inside
  // the string.
  for (const auto& script : others)
    EXPECT_FALSE(ParseLiteralCall(script).has_value()) << script;
}

// Page calls take the function-and-values road, anything else runs as it is: the page sees the same calls
// with the same values in the order they were handed over, whichever road each took.
TEST_F(GtkWKWebViewTest, ScriptsReachThePageAsTheyWouldRunAndInOrder)
{
  make(WKWebViewConfiguration{});
  // Note records each argument's type and string form, showing negative zero as '-0' because
  // String(-0) would give '0'.
  view->loadHTMLString("<html><body><script>var calls = [];"
                       "function Note() {"
                       "  calls.push(Array.from(arguments, (a) => [typeof a, Object.is(a, -0) ? '-0' : String(a)]));"
                       "}</script></body></html>",
                       "");
  ASSERT_TRUE(RunGtkUntil([&] { return recorder->navigations == 1; }, kTimeoutMs));
  // This 30000-character argument checks that a long string reaches the page intact.
  const std::string longText(30000, 'Q');
  // Mixes calls the parser reads with ones it refuses (an expression, single quotes, an
  // overflowing exponent, bare dots, a leading zero, an escape) and one non-call, so both roads
  // run in a single ordered sequence.
  const std::vector<std::string> scripts = {
      "Note(90, 40961, \"" + longText + "\")",
      "Note(-0, 0.1, 123456789012345678901, 2.5e-7, -1E3)",
      "Note(\"é ü\", \"\")",
      "Note(1 + 1)",
      "Note('single', 1e400, .5, 5., 007)",
      "Note()",
      "Note(\"a\\\"b\");",
      "calls.push('plain')",
  };
  for (const auto& script : scripts)
    view->evaluateJavaScript(script);
  std::string viaView;
  ASSERT_TRUE(RunGtkUntil(
      [&]
      {
        // Polls until all eight scripts have run, then keeps the page's JSON record of them.
        viaView =
            gtkView().EvaluateForResult("calls.length === 8 ? JSON.stringify(calls) : ''", kTimeoutMs).value_or("");
        return viaView.size() > 2; // more than the empty text's ""
      },
      kTimeoutMs));

  // Clears the record, then runs each script directly through EvaluateForResult to build the
  // reference.
  ASSERT_EQ(gtkView().EvaluateForResult("calls = []; 0", kTimeoutMs), "0");
  for (const auto& script : scripts)
    ASSERT_TRUE(gtkView().EvaluateForResult(script + "\n;0", kTimeoutMs).has_value()) << script;
  // Both roads must leave the same calls, values and order.
  EXPECT_EQ(viaView, gtkView().EvaluateForResult("JSON.stringify(calls)", kTimeoutMs));
  EXPECT_NE(viaView.find(longText), std::string::npos);
}
