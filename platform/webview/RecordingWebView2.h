#pragma once

#include "platform/webview/CoreWebView2Environment.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Recording test doubles of the WebView2 family. A RecordingWebView2Loader makes environments, which make
// controllers, each holding a core web view (unless told otherwise). Every object records what it is asked to
// do in public fields, and the core web view lets a test raise the engine's events. The loader tracks which
// environments and controllers are still alive, so that a test reaches the objects the code under test owns
// (and sees when it destroyed them), in whatever order the loader and those objects go.
//
//   RecordingWebView2Loader loader;                   // creations complete at once
//   host.open(parent, loader);                        // code under test
//   RecordingCoreWebView2* view = loader.lastCoreWebView2();
//   view->completeNavigation(true);
//
// UI thread only, like the interfaces.

class RecordingCoreWebView2Controller;
class RecordingCoreWebView2Environment;

namespace WebView2Doubles
{
// What the loader and everything made through it share.
struct Registry
{
  std::vector<RecordingCoreWebView2Environment*> environments; // alive, oldest first
  std::vector<RecordingCoreWebView2Controller*> controllers;   // alive, oldest first
  std::vector<std::function<void()>> pending;                  // held completions, in the order asked
  bool holdCompletions = false;
  bool failControllerCreation = false;
  bool controllersWithoutCoreWebView2 = false;
  std::vector<WindowHandle> controllerParents; // every controller request, failed ones too

  // Runs the completion now, or keeps it for RecordingWebView2Loader::completePending.
  void complete(std::function<void()> completion);
};
} // namespace WebView2Doubles

class RecordingCoreWebView2 : public CoreWebView2
{
public:
  // `calls` is the log of the controller that holds this web view.
  explicit RecordingCoreWebView2(std::vector<std::string>& calls) : mCalls(calls) {}

  CoreWebView2Settings settings() const override { return currentSettings; }
  void setSettings(const CoreWebView2Settings& settings) override;
  void addScriptToExecuteOnDocumentCreated(std::string_view javaScript) override;
  void executeScript(std::string_view javaScript) override;
  void navigateToString(std::string_view htmlContent) override;
  void setWebMessageReceivedHandler(WebMessageReceivedHandler handler) override;
  void setNavigationCompletedHandler(NavigationCompletedHandler handler) override;
  void setNewWindowRequestedHandler(NewWindowRequestedHandler handler) override;

  // Events as the engine raises them; each does nothing without a handler and returns whether one ran.
  bool postWebMessage(std::string_view webMessageAsJson);
  bool completeNavigation(bool isSuccess);
  // Returns the request as the handler left it (not handled when there is none).
  CoreWebView2NewWindowRequest requestNewWindow(std::string_view uri);

  bool hasWebMessageReceivedHandler() const { return static_cast<bool>(mWebMessageReceived); }
  bool hasNavigationCompletedHandler() const { return static_cast<bool>(mNavigationCompleted); }
  bool hasNewWindowRequestedHandler() const { return static_cast<bool>(mNewWindowRequested); }

  // What it was asked, in order.
  CoreWebView2Settings currentSettings;
  std::vector<std::string> documentCreatedScripts;
  std::vector<std::string> executedScripts;
  std::vector<std::string> navigatedStrings;

private:
  std::vector<std::string>& mCalls;
  WebMessageReceivedHandler mWebMessageReceived;
  NavigationCompletedHandler mNavigationCompleted;
  NewWindowRequestedHandler mNewWindowRequested;
};

class RecordingCoreWebView2Controller : public CoreWebView2Controller
{
public:
  RecordingCoreWebView2Controller(WindowHandle parent, bool withCoreWebView2,
                                  std::shared_ptr<WebView2Doubles::Registry> registry);
  ~RecordingCoreWebView2Controller() override;
  RecordingCoreWebView2Controller(const RecordingCoreWebView2Controller&) = delete;
  RecordingCoreWebView2Controller& operator=(const RecordingCoreWebView2Controller&) = delete;

  CoreWebView2* coreWebView2() override { return recordingCoreWebView2(); }
  void setIsVisible(bool isVisible) override;
  void setBounds(WindowRect bounds) override;

  RecordingCoreWebView2* recordingCoreWebView2() { return mCore.get(); }

  const WindowHandle parent;
  bool isVisible = false;
  WindowRect bounds;
  // Every call on the controller and its core web view, by method name, in order ("setIsVisible",
  // "setSettings", "addScriptToExecuteOnDocumentCreated", "setBounds", ...).
  std::vector<std::string> calls;

private:
  std::shared_ptr<WebView2Doubles::Registry> mRegistry;
  std::unique_ptr<RecordingCoreWebView2> mCore;
};

class RecordingCoreWebView2Environment : public CoreWebView2Environment
{
public:
  RecordingCoreWebView2Environment(CoreWebView2EnvironmentOptions options,
                                   std::shared_ptr<WebView2Doubles::Registry> registry);
  ~RecordingCoreWebView2Environment() override;
  RecordingCoreWebView2Environment(const RecordingCoreWebView2Environment&) = delete;
  RecordingCoreWebView2Environment& operator=(const RecordingCoreWebView2Environment&) = delete;

  void createCoreWebView2Controller(WindowHandle parent, ControllerCompletedHandler completed) override;

  const CoreWebView2EnvironmentOptions options;

private:
  std::shared_ptr<WebView2Doubles::Registry> mRegistry;
};

class RecordingWebView2Loader : public WebView2Loader
{
public:
  RecordingWebView2Loader();

  void createCoreWebView2EnvironmentWithOptions(const CoreWebView2EnvironmentOptions& options,
                                                EnvironmentCompletedHandler completed) override;

  // Knobs, for the requests made after they are set.
  // Keeps every completion until completePending, as a real engine completes later from its message loop.
  void setHoldCompletions(bool hold) { mRegistry->holdCompletions = hold; }
  void setFailEnvironmentCreation(bool fail) { mFailEnvironmentCreation = fail; }
  void setFailControllerCreation(bool fail) { mRegistry->failControllerCreation = fail; }
  // Controllers whose coreWebView2() is null.
  void setControllersWithoutCoreWebView2(bool without) { mRegistry->controllersWithoutCoreWebView2 = without; }

  // Runs the held completions in the order they were asked for, also those asked for while they run.
  // Returns how many ran.
  int completePending();

  // Every environment request, in order.
  const std::vector<CoreWebView2EnvironmentOptions>& environmentRequests() const { return mEnvironmentRequests; }
  // Every controller request's parent window, in order.
  const std::vector<WindowHandle>& controllerRequests() const { return mRegistry->controllerParents; }
  // The objects still alive, oldest first.
  const std::vector<RecordingCoreWebView2Environment*>& environments() const { return mRegistry->environments; }
  const std::vector<RecordingCoreWebView2Controller*>& controllers() const { return mRegistry->controllers; }
  // The newest controller still alive and its core web view, or null.
  RecordingCoreWebView2Controller* lastController() const;
  RecordingCoreWebView2* lastCoreWebView2() const;

private:
  std::shared_ptr<WebView2Doubles::Registry> mRegistry;
  bool mFailEnvironmentCreation = false;
  std::vector<CoreWebView2EnvironmentOptions> mEnvironmentRequests;
};
