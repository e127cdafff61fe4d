/*
 * Tests the recording WebView2 loader, which hands out environments and controllers through
 * completion callbacks, either at once or, while held, only when completePending runs. Host
 * follows the real sequence: it asks for an environment, and from inside that callback asks the
 * environment for a controller in the parent window, keeping both. The loader records each
 * environment request's options and lists the environments and controllers still alive. It can
 * fail either step or make controllers that have no core web view. Each core web view's calls are
 * recorded on its controller, and its events are delivered only while a handler is set.
 */
#include "platform/webview/RecordingWebView2.h"

#include <gtest/gtest.h>

namespace
{
WindowHandle const kParent = reinterpret_cast<WindowHandle>(0x1234);
// These options are compared against environmentRequests to check that the loader keeps exactly
// what it was given.
const CoreWebView2EnvironmentOptions kOptions{"/tmp/cache", "110.0.1587.40"};

// What a host does: environment, then a controller in the parent; keeps both.
struct Host
{
  std::unique_ptr<CoreWebView2Environment> environment;
  std::unique_ptr<CoreWebView2Controller> controller;
  // Counts controller callbacks, so a failed creation still shows up as one completion that handed
  // over null.
  int controllerCompletions = 0;

  void open(WebView2Loader& loader)
  {
    loader.createCoreWebView2EnvironmentWithOptions(kOptions,
                                                    [this](std::unique_ptr<CoreWebView2Environment> created)
                                                    {
                                                      environment = std::move(created);
                                                      // A failed environment arrives as null; returning
                                                      // here means no controller is ever requested, which
                                                      // the failure test checks through
                                                      // controllerRequests.
                                                      if (environment == nullptr)
                                                        return;
                                                      environment->createCoreWebView2Controller(
                                                          kParent,
                                                          [this](std::unique_ptr<CoreWebView2Controller> made)
                                                          {
                                                            ++controllerCompletions;
                                                            controller = std::move(made);
                                                          });
                                                    });
  }
};
} // namespace

TEST(RecordingWebView2, CompletesAtOnceOrWhenToldAndTracksWhatIsAlive)
{
  RecordingWebView2Loader loader;
  Host first;
  first.open(loader);
  // Without holding, both callbacks run inside open, so the controller already exists when open
  // returns.
  ASSERT_NE(first.controller, nullptr);
  EXPECT_EQ(loader.lastController(), first.controller.get());
  EXPECT_EQ(loader.lastCoreWebView2(), first.controller->coreWebView2());
  EXPECT_EQ(loader.lastController()->parent, kParent);
  EXPECT_EQ(loader.environmentRequests(), std::vector<CoreWebView2EnvironmentOptions>{kOptions});

  // Held: nothing exists until completePending, which also runs the controller request made inside it.
  loader.setHoldCompletions(true);
  Host second;
  second.open(loader);
  EXPECT_EQ(second.environment, nullptr);
  // Two completions run: the held environment callback, then the controller request it queued
  // while running, both drained by this one call.
  EXPECT_EQ(loader.completePending(), 2);
  ASSERT_NE(second.controller, nullptr);
  EXPECT_EQ(loader.controllers().size(), 2u);
  EXPECT_EQ(loader.lastController(), second.controller.get());

  // Destroying the host's objects shows in the lists, whichever goes first.
  second.environment.reset();
  second.controller.reset();
  EXPECT_EQ(loader.lastController(), first.controller.get());
  EXPECT_EQ(loader.environments().size(), 1u);
}

TEST(RecordingWebView2, FailuresHandOverNullOrAControllerWithoutCoreWebView)
{
  RecordingWebView2Loader loader;
  loader.setFailEnvironmentCreation(true);
  Host noEnvironment;
  noEnvironment.open(loader);
  EXPECT_EQ(noEnvironment.environment, nullptr);
  EXPECT_TRUE(loader.controllerRequests().empty());

  loader.setFailEnvironmentCreation(false);
  loader.setFailControllerCreation(true);
  Host noController;
  noController.open(loader);
  // A failed controller still runs the callback exactly once, handing over null.
  EXPECT_EQ(noController.controllerCompletions, 1);
  EXPECT_EQ(noController.controller, nullptr);

  loader.setFailControllerCreation(false);
  loader.setControllersWithoutCoreWebView2(true);
  Host noCore;
  noCore.open(loader);
  ASSERT_NE(noCore.controller, nullptr);
  EXPECT_EQ(noCore.controller->coreWebView2(), nullptr);
  // The newest controller has no core web view, so lastCoreWebView2 reports null as well.
  EXPECT_EQ(loader.lastCoreWebView2(), nullptr);
}

TEST(RecordingWebView2, HeldCompletionsOutliveTheLoaderWithoutRunning)
{
  Host host;
  {
    RecordingWebView2Loader loader;
    loader.setHoldCompletions(true);
    host.open(loader);
  }
  // The loader is destroyed before its held callbacks ran, so they never run and the host never
  // receives an environment.
  EXPECT_EQ(host.environment, nullptr); // and nothing leaks (the sanitizer build checks)
}

TEST(RecordingWebView2, RecordsCallsInOrderAndRaisesEventsOnlyWithAHandler)
{
  RecordingWebView2Loader loader;
  Host host;
  host.open(loader);
  auto& controller = *loader.lastController();
  auto& view = *loader.lastCoreWebView2();

  // With no handlers set, each event reports that it was not delivered, and a new-window request
  // comes back unhandled.
  EXPECT_FALSE(view.postWebMessage("\"kp32\""));
  EXPECT_FALSE(view.completeNavigation(true));
  EXPECT_FALSE(view.requestNewWindow("https://example.org").handled);

  controller.setIsVisible(true);
  // settings() returns a copy; the change takes effect only through setSettings, as the later
  // check of settings() shows.
  auto settings = view.settings();
  EXPECT_TRUE(settings.areDevToolsEnabled); // the engine's default
  settings.areDevToolsEnabled = false;
  view.setSettings(settings);
  view.addScriptToExecuteOnDocumentCreated("one");
  view.addScriptToExecuteOnDocumentCreated("two");
  std::vector<std::string> messages;
  int completed = 0;
  view.setWebMessageReceivedHandler([&](std::string_view json) { messages.emplace_back(json); });
  // A failed navigation would add 100, so the later count of 1 means exactly one successful
  // completion.
  view.setNavigationCompletedHandler([&](bool isSuccess) { completed += isSuccess ? 1 : 100; });
  // Marks only https URIs as handled; the two checks below show that requestNewWindow returns
  // whatever the handler decided.
  view.setNewWindowRequestedHandler([](CoreWebView2NewWindowRequest& request)
                                    { request.handled = request.uri.starts_with("https:"); });
  controller.setBounds({0, 0, 1200, 900});
  view.navigateToString("<p>page</p>");
  view.executeScript("SPVFD(0, 0.500000)");

  EXPECT_EQ(controller.calls,
            (std::vector<std::string>{"setIsVisible", "setSettings", "addScriptToExecuteOnDocumentCreated",
                                      "addScriptToExecuteOnDocumentCreated", "setWebMessageReceivedHandler",
                                      "setNavigationCompletedHandler", "setNewWindowRequestedHandler", "setBounds",
                                      "navigateToString", "executeScript"}));
  EXPECT_FALSE(view.settings().areDevToolsEnabled);
  EXPECT_EQ(view.documentCreatedScripts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(controller.bounds, (WindowRect{0, 0, 1200, 900}));
  EXPECT_TRUE(controller.isVisible);

  EXPECT_TRUE(view.postWebMessage("\"kp32\""));
  EXPECT_EQ(messages, std::vector<std::string>{"\"kp32\""});
  EXPECT_TRUE(view.completeNavigation(true));
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(view.requestNewWindow("https://example.org").handled);
  EXPECT_FALSE(view.requestNewWindow("file:///etc/passwd").handled);

  // A handler that removes itself while it runs.
  view.setWebMessageReceivedHandler([&](std::string_view) { view.setWebMessageReceivedHandler(nullptr); });
  EXPECT_TRUE(view.postWebMessage("{}"));
  EXPECT_FALSE(view.hasWebMessageReceivedHandler());
}
