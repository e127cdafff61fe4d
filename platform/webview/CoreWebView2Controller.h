#pragma once

#include "platform/webview/CoreWebView2.h"
#include "platform/webview/NativeWindow.h"

// The WebView2 controller: the part of a web view that sits in a parent window, with its visibility and
// bounds, and that holds the core web view. Destroying the controller destroys the web view. UI thread only.
class CoreWebView2Controller
{
public:
  virtual ~CoreWebView2Controller() = default;

  // The controller's core web view; null when the engine made none. Owned by the controller.
  virtual CoreWebView2* coreWebView2() = 0;
  virtual void setIsVisible(bool isVisible) = 0;
  // Position and size in the parent window's pixels.
  virtual void setBounds(WindowRect bounds) = 0;
};
