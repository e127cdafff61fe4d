/*
 * Opens the plug-in's editor in a GTK top-level window and drives it from GLib's main loop. The
 * constructor installs a WKWebViewHost built on this window's own factory and workspace, opens the
 * editor in a GtkFixed container, and adds a timeout that steps the driver's timer. Run iterates
 * GTK through RunGtkUntil until the window is marked closed, a condition holds or time runs out.
 * The destructor undoes the construction in reverse: tick source, editor, web-view host, window.
 */
#include "mac/GtkEditorWindow.h"

#include "mac/WKWebViewHost.h"

#include <chrono>
#include <gtk/gtk.h>
#include <limits>

GtkEditorWindow::GtkEditorWindow(HostDriver& driver, const std::string& title) : mDriver(driver)
{
  Plugin& plugin = driver.GetPlugin();
  // The host refers to mFactory and mWorkspace, so the destructor removes it before those members
  // are destroyed.
  plugin.SetWebViewHost(std::make_unique<WKWebViewHost>(plugin, mFactory, mWorkspace));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  mWindow = window;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  // The close button only marks the window closed; the destructor takes the editor down first, then the
  // window, so the web view never outlives what it reports to.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean
                              {
                                static_cast<GtkEditorWindow*>(self)->mClosed = true;
                                // Returning TRUE keeps GTK from destroying the window itself.
                                return TRUE;
                              }),
                   this);
  GtkWidget* container = gtk_fixed_new();
  mContainer = container;
  gtk_container_add(GTK_CONTAINER(window), container);
  gtk_widget_show_all(window);

  driver.OpenEditor(container);

  Timer* timer = plugin.GetIdleTimer();
  // Without an idle timer the tick falls back to 50 ms, the same as Config's default
  // idleTimerIntervalMs.
  const guint interval = timer != nullptr ? static_cast<guint>(timer->GetIntervalMs()) : 50u;
  mTickSource = g_timeout_add(
      interval,
      [](gpointer self) -> gboolean
      {
        static_cast<GtkEditorWindow*>(self)->mDriver.StepTimer(1);
        // The source stays until the destructor removes it, so ticks arrive whenever the main loop
        // iterates, during Run or the destructor's drain.
        return G_SOURCE_CONTINUE;
      },
      this);
}

GtkEditorWindow::~GtkEditorWindow()
{
  // The source is removed first so that no tick steps an editor that is being closed.
  g_source_remove(mTickSource);
  mDriver.CloseEditor();
  mDriver.GetPlugin().SetWebViewHost(nullptr);
  gtk_widget_destroy(GTK_WIDGET(mWindow));
  // Let GTK finish with the destroyed widgets before the caller goes on.
  while (g_main_context_iteration(nullptr, FALSE))
  {
  }
}

GtkEditorWindow::RunResult GtkEditorWindow::Run(const std::function<bool()>& done, int timeoutMs)
{
  const auto start = std::chrono::steady_clock::now();
  const auto timedOut = [&]
  { return timeoutMs > 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs); };
  bool metDone = false;
  RunGtkUntil(
      [&]
      {
        // Done is checked first, so a condition met in the same pass as a close or a timeout still
        // reports kDone.
        metDone = done && done();
        return mClosed || metDone || timedOut();
      },
      timeoutMs > 0 ? timeoutMs : std::numeric_limits<int>::max());
  if (metDone)
    return RunResult::kDone;
  return mClosed ? RunResult::kClosed : RunResult::kTimedOut;
}

GtkWKWebView* GtkEditorWindow::GetWebView()
{
  auto* host = dynamic_cast<WKWebViewHost*>(mDriver.GetPlugin().GetWebViewHost());
  // Null when the plug-in holds no WKWebViewHost, or when its web view is not a GtkWKWebView.
  return host != nullptr ? dynamic_cast<GtkWKWebView*>(host->GetWebView()) : nullptr;
}
