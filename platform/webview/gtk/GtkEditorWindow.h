#pragma once

#include "platform/HostDriver.h"
#include "platform/IHostCallbacks.h"
#include "platform/webview/gtk/GtkWKWebView.h"
#include "platform/webview/gtk/GtkWorkspace.h"

#include <functional>
#include <string>

class GtkEditorWindow;

// What the plug-in asks of the window that holds its editor, as a host hears it: give it to the driver as
// its listener, and the open GtkEditorWindow resizes itself when the page's resize handle asks. Other
// requests are dropped. Editor thread.
class GtkEditorWindowRequests : public IHostCallbacks
{
public:
  bool ResizeEditorWindow(int width, int height) override;

private:
  friend class GtkEditorWindow;
  GtkEditorWindow* mWindow = nullptr; // the open window, if any
};

// The plug-in's editor in a window of its own on Linux, for a host program: the web view is WebKitGTK, and
// the editor takes the WebKit road (WKWebViewHost), exactly as the macOS build does. The window steps the
// plug-in's idle timer from GTK's main loop (so the main thread is the editor thread) and closes the editor
// when it goes.
//
// The window and the page size together, as a host's editor window and its plug-in view do: a resize asked
// by the page (its resize handle) resizes the window, and a window sized by the user or the window manager
// sizes the web view to fill it and tells the editor its new size. The window manager may size it from half
// to twice the editor's size at opening (the range of the page's own resize handle).
//
//   std::string error;
//   if (!InitGtk(&error)) { ... no display ... }
//   GtkEditorWindowRequests requests;
//   HostDriver driver(&CreatePluginInstance, &requests);
//   GtkEditorWindow window(driver, requests, "QuilloTarvel");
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
  // the window goes. `requests` is the driver's listener (or any object the driver forwards to), through which
  // the page's resize requests reach the window. InitGtk must have succeeded. The driver and `requests` must
  // outlive the window.
  GtkEditorWindow(HostDriver& driver, GtkEditorWindowRequests& requests, const std::string& title);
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

  // Asks for a new window size in pixels, as the editor does through GtkEditorWindowRequests; the window
  // manager (or, without one, the window's own limits) has the last word. Returns true.
  bool Resize(int width, int height);

  // The web view of the open editor, or null when the engine made none.
  GtkWKWebView* GetWebView();
  // The window (a GtkWindow*).
  void* GetWindow() const { return mWindow; }
  // The smallest and largest size the window manager may give the window.
  int GetMinWidth() const { return mMinWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMaxHeight() const { return mMaxHeight; }

private:
  // The window's area has a new size: the web view fills it and the editor learns it (SizeEditorToWindow,
  // once GTK is idle).
  void FollowWindowSize(int width, int height);
  void SizeEditorToWindow(int width, int height);

  HostDriver& mDriver;
  GtkEditorWindowRequests& mRequests;
  GtkWKWebViewFactory mFactory;
  GtkWorkspace mWorkspace;
  void* mWindow = nullptr;    // GtkWindow*
  void* mContainer = nullptr; // GtkLayout* inside it: the editor's host view
  unsigned mTickSource = 0;
  unsigned mFollowSource = 0; // the pending SizeEditorToWindow
  int mFollowWidth = 0;
  int mFollowHeight = 0;
  int mMinWidth = 0;
  int mMinHeight = 0;
  int mMaxWidth = 0;
  int mMaxHeight = 0;
  bool mClosed = false;
};
