#include "platform/webview/gtk/GtkEditorWindow.h"

#include "mac/WKWebViewHost.h"

#include <chrono>
#include <gtk/gtk.h>
#include <limits>

bool GtkEditorWindowRequests::ResizeEditorWindow(int width, int height)
{
  return mWindow != nullptr && mWindow->Resize(width, height);
}

GtkEditorWindow::GtkEditorWindow(HostDriver& driver, GtkEditorWindowRequests& requests, const std::string& title)
    : mDriver(driver), mRequests(requests)
{
  Plugin& plugin = driver.GetPlugin();
  plugin.SetWebViewHost(std::make_unique<WKWebViewHost>(plugin, mFactory, mWorkspace));
  const int width = plugin.GetEditorWidth();
  const int height = plugin.GetEditorHeight();
  mMinWidth = width / 2;
  mMinHeight = height / 2;
  mMaxWidth = width * 2;
  mMaxHeight = height * 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  mWindow = window;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  GdkGeometry limits{};
  limits.min_width = mMinWidth;
  limits.min_height = mMinHeight;
  limits.max_width = mMaxWidth;
  limits.max_height = mMaxHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  // The close button only marks the window closed; the destructor takes the editor down first, then the
  // window, so the web view never outlives what it reports to.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean
                              {
                                static_cast<GtkEditorWindow*>(self)->mClosed = true;
                                return TRUE;
                              }),
                   this);
  // A layout, not a box: the web view's size, set by the editor, does not hold the window at that size, so the
  // window manager can make it smaller; the web view then follows the window (FollowWindowSize).
  GtkWidget* container = gtk_layout_new(nullptr, nullptr);
  mContainer = container;
  gtk_container_add(GTK_CONTAINER(window), container);
  gtk_widget_show_all(window);

  driver.OpenEditor(container);
  mRequests.mWindow = this;
  g_signal_connect(container, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* area, gpointer self) {
                     static_cast<GtkEditorWindow*>(self)->FollowWindowSize(area->width, area->height);
                   }),
                   this);

  Timer* timer = plugin.GetIdleTimer();
  const guint interval = timer != nullptr ? static_cast<guint>(timer->GetIntervalMs()) : 50u;
  mTickSource = g_timeout_add(
      interval,
      [](gpointer self) -> gboolean
      {
        static_cast<GtkEditorWindow*>(self)->mDriver.StepTimer(1);
        return G_SOURCE_CONTINUE;
      },
      this);
}

GtkEditorWindow::~GtkEditorWindow()
{
  mRequests.mWindow = nullptr;
  g_source_remove(mTickSource);
  if (mFollowSource != 0)
    g_source_remove(mFollowSource);
  g_signal_handlers_disconnect_by_data(mContainer, this);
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
        metDone = done && done();
        return mClosed || metDone || timedOut();
      },
      timeoutMs > 0 ? timeoutMs : std::numeric_limits<int>::max());
  if (metDone)
    return RunResult::kDone;
  return mClosed ? RunResult::kClosed : RunResult::kTimedOut;
}

bool GtkEditorWindow::Resize(int width, int height)
{
  gtk_window_resize(GTK_WINDOW(mWindow), width, height);
  return true;
}

void GtkEditorWindow::FollowWindowSize(int width, int height)
{
  // An allocation before the window has a real size (a few pixels) is no size for the editor.
  if (width < mMinWidth || height < mMinHeight)
    return;
  mFollowWidth = width;
  mFollowHeight = height;
  // Sized once GTK has finished allocating: a new size for the web view asked for in the middle of an
  // allocation would wait for the next one.
  if (mFollowSource == 0)
    mFollowSource = g_idle_add(
        [](gpointer self) -> gboolean
        {
          auto* window = static_cast<GtkEditorWindow*>(self);
          window->mFollowSource = 0;
          window->SizeEditorToWindow(window->mFollowWidth, window->mFollowHeight);
          return G_SOURCE_REMOVE;
        },
        this);
}

void GtkEditorWindow::SizeEditorToWindow(int width, int height)
{
  Plugin& plugin = mDriver.GetPlugin();
  if (GtkWKWebView* view = GetWebView())
  {
    int shownWidth = 0;
    int shownHeight = 0;
    gtk_widget_get_size_request(GTK_WIDGET(view->GetWidget()), &shownWidth, &shownHeight);
    if (shownWidth == width && shownHeight == height && plugin.GetEditorWidth() == width &&
        plugin.GetEditorHeight() == height)
      return;
  }
  plugin.OnParentWindowResize(width, height);
}

GtkWKWebView* GtkEditorWindow::GetWebView()
{
  auto* host = dynamic_cast<WKWebViewHost*>(mDriver.GetPlugin().GetWebViewHost());
  return host != nullptr ? dynamic_cast<GtkWKWebView*>(host->GetWebView()) : nullptr;
}
