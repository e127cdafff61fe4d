/*
 * Runs the real editor page in a GTK window on the WebKitGTK engine, with a plugin driven through
 * a host driver. The test waits for the page to report ready and counts the controls bound to
 * parameters. It then dismisses the learning overlay with a tagged message, drags a knob with
 * synthesized mouse events and checks that the parameter rose. Closing the window must run the
 * plugin's close hook once and leave the editor closed.
 */
#include "editor/EditorPage.h"
#include "platform/webview/gtk/GtkEditorWindow.h"
#include "tests/platform/ProtocolPlugin.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kTimeoutMs = 20000;

// The product's parameters on the real delegate, its editor the real page.
class PagePlugin : public ProtocolPlugin
{
public:
  PagePlugin() : ProtocolPlugin(nullptr)
  {
    // Editor initialisation loads the real page into this plugin, so the window shows the
    // product's page rather than a test page.
    EditorInitFunction = [this] { LoadEditorPage(*this); };
  }
  static Plugin* Create(const InstanceInfo&) { return new PagePlugin; }
  // As the product's hook does first: the page learns every value.
  void OnEditorOpened() override
  {
    ProtocolPlugin::OnEditorOpened();
    // Pushes every parameter's normalized value to the page as soon as the editor opens.
    for (int i = 0; i < NParams(); ++i)
      SendParamValueToPage(i, GetParam(i)->GetNormalized(), true);
  }
};

int evaluateInt(GtkWKWebView& view, const std::string& script)
{
  const auto result = view.EvaluateForResult(script, kTimeoutMs);
  return result ? std::stoi(*result) : -1;
}
} // namespace

TEST(GtkEditorWindow, RealPageOnWebKitGtkBuildsItsControlsAndDragsAKnob)
{
  std::string error;
  ASSERT_TRUE(InitGtk(&error)) << error;
  GtkEditorWindowRequests requests;
  HostDriver driver(&PagePlugin::Create, &requests);
  auto& plugin = static_cast<PagePlugin&>(driver.GetPlugin());

  {
    // Stdout is captured across window creation and the ready wait, so the navigation and JSREADY
    // log lines can be checked afterwards.
    testing::internal::CaptureStdout();
    GtkEditorWindow window(driver, requests, "QuilloTarvel test");
    ASSERT_NE(window.GetWebView(), nullptr);
    // The page reports ready 100 ms after its load event.
    const auto ready = window.Run([&] { return plugin.openedHooks >= 1; }, kTimeoutMs);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ready, GtkEditorWindow::RunResult::kDone);
    EXPECT_NE(out.find("didFinishNavigation called - waiting for JSREADY message from JavaScript\n"),
              std::string::npos);
    EXPECT_NE(out.find("Received JSREADY message from JavaScript - DOM is ready!\n"), std::string::npos);
    GtkWKWebView& view = *window.GetWebView();

    EXPECT_EQ(evaluateInt(view, "controls.filter((c) => c.getParamIdx() >= 0).length"), 6);

    // No learning runs: the learning overlay goes and the knobs can be reached.
    const std::string done = R"({"msg":1685024357})";
    // The message's byte count is passed with its data, so no terminator is counted.
    plugin.SendTaggedMessageToPage(-900, static_cast<int>(done.size()), done.data());
    ASSERT_TRUE(RunGtkUntil(
        [&]
        {
          return view.EvaluateForResult("getComputedStyle(document.getElementById('learning-overlay')).display",
                                        kTimeoutMs) == "\"none\"";
        },
        kTimeoutMs));

    // Drag the "Brightness" knob upwards with the mouse.
    const auto rect = view.EvaluateForResult(
        "(() => { const r = document.getElementById('knob-bright-amount').getBoundingClientRect();"
        " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()",
        kTimeoutMs);
    ASSERT_TRUE(rect.has_value());
    const auto xy = nlohmann::json::parse(*rect);
    const double before = plugin.GetParam(2)->Value();
    // Drags 80 pixels upward from the knob's centre in 8 steps; the Run then waits until the
    // change reaches the plugin's parameter.
    view.SynthesizeMouseDrag(xy[0], xy[1], xy[0], static_cast<int>(xy[1]) - 80, 8);
    window.Run([&] { return plugin.GetParam(2)->Value() > before; }, kTimeoutMs);
    EXPECT_GT(plugin.GetParam(2)->Value(), before);

    window.Close();
    // After Close, Run returns kClosed. Leaving the block destroys the window, and only then are
    // the close hook and editor state checked.
    EXPECT_EQ(window.Run(), GtkEditorWindow::RunResult::kClosed);
  }
  EXPECT_EQ(plugin.closedHooks, 1);
  EXPECT_FALSE(driver.IsEditorOpen());
}
