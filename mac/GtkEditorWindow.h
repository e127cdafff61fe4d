#pragma once

#include "platform/HostDriver.h"
#include "platform/webview/gtk/GtkWKWebView.h"
#include "platform/webview/gtk/GtkWorkspace.h"

#include <functional>
#include <string>

// The plug-in's editor in a window of its own on Linux, for a host program: the web view is WebKitGTK, and
// the editor takes the WebKit road (WKWebViewHost), exactly as the macOS build does. The window steps the
// plug-in's idle timer from GTK's main loop (so the main thread is the editor thread) and closes the editor
// when it goes.
//
//   std::string error;
//   if (!InitGtk(&error)) { ... no display ... }
//   GtkEditorWindow window(driver, "QuilloTarvel");
//   window.Run();                                  // until the user closes the window
//
// Threads: the GTK main thread, which must also be the thread that makes every other editor call on the
// driver. Audio may run on other threads meanwhile.
class GtkEditorWindow
{
public:
  enum class RunResult
  {
    kClosed,   // the user closed the window, or Close was called
    kDone,     // the condition given to Run was met
    kTimedOut, // the time given to Run passed
  };

  // Opens the editor of the driver's plug-in in a new top-level window titled `title`, at the editor's size.
  // Installs the WebKit road as the plug-in's web-view host (replacing any other) and removes it again when
  // the window goes. InitGtk must have succeeded. The driver must outlive the window.
  GtkEditorWindow(HostDriver& driver, const std::string& title);
  // Closes the editor, then the window.
  ~GtkEditorWindow();
  GtkEditorWindow(const GtkEditorWindow&) = delete;
  GtkEditorWindow& operator=(const GtkEditorWindow&) = delete;

  // Runs GTK's main loop and the editor's timer ticks until the window closes, `done` (when given) returns
  // true, or `timeoutMs` (when above 0) passes.
  RunResult Run(const std::function<bool()>& done = {}, int timeoutMs = 0);
  // Asks Run to end with kClosed, as a click on the window's close button does.
  void Close() { mClosed = true; }
  bool IsClosed() const { return mClosed; }

  // The web view of the open editor, or null when the engine made none.
  GtkWKWebView* GetWebView();
  // The window (a GtkWindow*).
  void* GetWindow() const { return mWindow; }

private:
  HostDriver& mDriver;
  GtkWKWebViewFactory mFactory;
  GtkWorkspace mWorkspace;
  void* mWindow = nullptr;    // GtkWindow*
  void* mContainer = nullptr; // GtkFixed* inside it: the editor's host view
  unsigned mTickSource = 0;
  bool mClosed = false;
};
