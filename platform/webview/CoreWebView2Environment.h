#pragma once

#include "platform/webview/CoreWebView2Controller.h"
#include "platform/webview/NativeWindow.h"

#include <functional>
#include <memory>
#include <string>

// The WebView2 environment (the browser runtime with its user-data folder) and the loader that creates one.
// Both creations complete later, on the UI thread, through the handler given; a failed creation hands over
// null. UI thread only.

struct CoreWebView2EnvironmentOptions
{
  std::string userDataFolder;                 // UTF-8 path; the engine keeps its cache and cookies there
  std::string targetCompatibleBrowserVersion; // oldest runtime the host was built against, e.g. "110.0.1587.40"

  bool operator==(const CoreWebView2EnvironmentOptions&) const = default;
};

using ControllerCompletedHandler = std::function<void(std::unique_ptr<CoreWebView2Controller> controller)>;

class CoreWebView2Environment
{
public:
  virtual ~CoreWebView2Environment() = default;
  // Creates a controller with its web view as a child of `parent`.
  virtual void createCoreWebView2Controller(WindowHandle parent, ControllerCompletedHandler completed) = 0;
};

using EnvironmentCompletedHandler = std::function<void(std::unique_ptr<CoreWebView2Environment> environment)>;

class WebView2Loader
{
public:
  virtual ~WebView2Loader() = default;
  virtual void createCoreWebView2EnvironmentWithOptions(const CoreWebView2EnvironmentOptions& options,
                                                        EnvironmentCompletedHandler completed) = 0;
};
