/*
 * Puts a WebKit web view on WebKitGTK behind the WKWebView interface. The constructor turns a
 * WKWebViewConfiguration into a WebKitUserContentManager (named message handlers and user scripts)
 * and WebKitSettings, makes the view and places it in the host container. Engine signals for
 * loads, failed loads, policy decisions and script messages come into static callbacks that hand
 * them to the delegates and handlers. EvaluateForResult and TakeSnapshot wait for asynchronous
 * engine answers by spinning GTK's main loop through RunGtkUntil until a shared Pending is filled.
 * InitGtk must have succeeded before any web view is made, and the factory turns a failed
 * construction into null.
 */
#include "platform/webview/gtk/GtkWKWebView.h"

#include "platform/webview/gtk/LiteralCall.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cairo.h>
#include <chrono>
#include <cstring>
#include <gtk/gtk.h>
#include <iostream>
#include <stdexcept>
#include <webkit2/webkit2.h>

// One record per registered handler; its address is the user data of the manager's signal
// connection, so records are kept as separate heap objects whose addresses stay put while
// mHandlers grows.
struct GtkWKWebView::Handler
{
  std::string name;
  std::shared_ptr<WKScriptMessageHandler> handler;
};

namespace
{
WebKitWebView* asView(void* view) { return static_cast<WebKitWebView*>(view); }

// The answer of an asynchronous engine call, shared with its callback, which may come after the waiting
// call has given up.
template <class T> struct Pending
{
  // Set by the callback whether or not an answer came, so a waiting loop ends on failure too, with
  // value left empty.
  bool done = false;
  std::optional<T> value;
};

// A heap copy of the shared pointer travels as the callback's gpointer; the callback adopts and
// deletes it, so the Pending stays alive after the waiting call has given up and returned.
template <class T> std::shared_ptr<Pending<T>>* keepForCallback(const std::shared_ptr<Pending<T>>& pending)
{
  return new std::shared_ptr<Pending<T>>(pending);
}

// True when every drawing device EGL knows of draws in software (Mesa's llvmpipe: a machine or a virtual
// display without a GPU), or there is none. WebKit's accelerated compositing then redraws the whole page
// on the processor at every frame of anything that moves, several times what painting only the changed
// areas costs; on a GPU it is the cheaper road. Asked once: the answer does not change while we run.
bool DrawsInSoftware()
{
  // A function-local static: the device query runs on the first call only, and later calls get its
  // answer.
  static const bool software = []
  {
    const auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    const auto queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (queryDevices == nullptr || queryString == nullptr)
      return false; // no way to tell: WebKit's own choice stands
    // At most 16 devices are asked for; count receives how many came back, and zero devices falls
    // through to true.
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (queryDevices(16, devices, &count) != EGL_TRUE)
      return false;
    for (EGLint i = 0; i < count; ++i)
    {
      // A single device without the software extension in its string, or with no string at all,
      // makes the answer false.
      const char* extensions = queryString(devices[i], EGL_EXTENSIONS);
      if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_device_software") == nullptr)
        return false;
    }
    return true;
  }();
  return software;
}
} // namespace

bool InitGtk(std::string* error)
{
  // Also a static, so gtk_init_check runs once; a later call repeats the first answer, even a
  // failed one.
  static const bool initialised = gtk_init_check(nullptr, nullptr);
  if (!initialised && error != nullptr)
    *error = "GTK could not open a display (is DISPLAY set and reachable? run under xvfb-run -a)";
  return initialised;
}

bool RunGtkUntil(const std::function<bool()>& done, int timeoutMs)
{
  // Run passes the largest int when it has no timeout, which puts this deadline weeks away.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A wake-up every 10 ms, so that a quiet main context still looks at the clock and at `done`.
  const guint wake = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked before the first iteration, so a condition already met returns true without touching
  // the main loop.
  bool finished = done();
  while (!finished && std::chrono::steady_clock::now() < deadline)
  {
    // Blocks until some source fires; the wake-up timer bounds the wait to about 10 ms, so both
    // the deadline and `done` are seen in time. The result is false only when the deadline passed
    // first.
    g_main_context_iteration(nullptr, TRUE);
    finished = done();
  }
  g_source_remove(wake);
  return finished;
}

GtkWKWebView::GtkWKWebView(void* hostContainer, WindowRect frame, const WKWebViewConfiguration& configuration)
{
  // Thrown here, caught by GtkWKWebViewFactory::makeWebView, which reports null instead.
  if (hostContainer == nullptr || !GTK_IS_CONTAINER(hostContainer))
    throw std::runtime_error("the host view is no GtkContainer");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  mManager = manager;
  for (const auto& [name, handler] : configuration.userContentController.scriptMessageHandlers())
  {
    // A name the manager refuses gets no record and no signal, so messages posted under it reach
    // no handler.
    if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str()))
      continue;
    mHandlers.push_back(std::make_unique<Handler>(Handler{name, handler}));
    // The detailed signal name makes this connection hear only the messages posted to this
    // handler's name.
    const std::string signal = "script-message-received::" + name;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(&GtkWKWebView::onScriptMessage), mHandlers.back().get());
  }
  for (const WKUserScript& script : configuration.userContentController.userScripts())
  {
    // forMainFrameOnly maps to the top frame alone, otherwise all frames; the two null lists apply
    // the script to every URL.
    WebKitUserScript* userScript = webkit_user_script_new(
        script.source.c_str(),
        script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        script.injectionTime == WKUserScriptInjectionTime::kAtDocumentStart
            ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
            : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, userScript);
    // The manager holds its own reference to the script, so ours is dropped at once.
    webkit_user_script_unref(userScript);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, configuration.preferences.developerExtrasEnabled);
  webkit_settings_set_javascript_can_access_clipboard(
      settings, configuration.preferences.javaScriptCanAccessClipboard || configuration.preferences.domPasteAllowed);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, configuration.allowUniversalAccessFromFileURLs);
  // Only the software case changes the policy; otherwise WebKit's default acceleration choice
  // stays.
  if (DrawsInSoftware())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "settings", settings, nullptr));
  g_object_unref(settings);
  // Sinks the floating reference so this object owns one; the widget survives being taken out of
  // its container until the destructor's unref.
  mView = g_object_ref_sink(view);
  // All three connections carry this object as data, which is how the destructor disconnects them
  // in one call.
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkWKWebView::onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&GtkWKWebView::onLoadFailed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkWKWebView::onDecidePolicy), this);

  mContainer = hostContainer;
  // Only a layout or fixed container takes a position; any other container places the view by its
  // own rules and frame.x and frame.y are unused.
  if (GTK_IS_LAYOUT(hostContainer))
    gtk_layout_put(GTK_LAYOUT(hostContainer), view, frame.x, frame.y);
  else if (GTK_IS_FIXED(hostContainer))
    gtk_fixed_put(GTK_FIXED(hostContainer), view, frame.x, frame.y);
  else
    gtk_container_add(GTK_CONTAINER(hostContainer), view);
  gtk_widget_set_size_request(view, frame.width, frame.height);
  gtk_widget_show(view);
}

GtkWKWebView::~GtkWKWebView()
{
  // Disconnected before the widget is destroyed, so no load or policy signal reaches an object
  // being torn down.
  g_signal_handlers_disconnect_by_data(mView, this);
  for (const auto& handler : mHandlers)
  {
    // Each handler's connection is removed before its record is freed with mHandlers, after this
    // body.
    g_signal_handlers_disconnect_by_data(mManager, handler.get());
    webkit_user_content_manager_unregister_script_message_handler(static_cast<WebKitUserContentManager*>(mManager),
                                                                  handler->name.c_str());
  }
  gtk_widget_destroy(GTK_WIDGET(mView)); // leaves the container
  g_object_unref(mView);
  g_object_unref(mManager);
}

// Called by the manager's signal with the engine's JavaScript result and the Handler record
// registered for that name.
void GtkWKWebView::onScriptMessage(void* /*manager*/, void* result, void* handlerRecord)
{
  const auto* record = static_cast<const Handler*>(handlerRecord);
  JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  gchar* json = jsc_value_to_json(value, 0);
  // An undefined value has no JSON text.
  const WKScriptMessage message{record->name, json != nullptr ? json : "null"};
  g_free(json);
  // Copied because the handler may destroy this web view, and with it the record that holds the
  // pointer.
  const auto handler = record->handler; // alive while it runs, whatever it does to the web view
  handler->didReceiveScriptMessage(message);
}

void GtkWKWebView::onLoadChanged(void* /*view*/, int loadEvent, void* selfPointer)
{
  auto* self = static_cast<GtkWKWebView*>(selfPointer);
  // A new load clears the flag, so one failed load does not silence the finished events of later
  // ones.
  if (loadEvent == WEBKIT_LOAD_STARTED)
    self->mLoadFailed = false;
  // WebKit reports a finished load after a failure as well; the flag keeps the delegate from
  // hearing of those.
  if (loadEvent != WEBKIT_LOAD_FINISHED || self->mLoadFailed)
    return;
  // A copy, so a delegate that replaces or removes itself during the call stays alive until it
  // returns.
  if (const auto delegate = self->mNavigationDelegate)
    delegate->didFinishNavigation(*self);
}

int GtkWKWebView::onLoadFailed(void* /*view*/, int /*loadEvent*/, const char* /*uri*/, void* /*error*/, void* self)
{
  static_cast<GtkWKWebView*>(self)->mLoadFailed = true;
  // FALSE lets the other handlers and WebKit's default run after this one.
  return FALSE; // the engine's own error page handling goes on
}

int GtkWKWebView::onDecidePolicy(void* /*view*/, void* decision, int type, void* selfPointer)
{
  // Navigation and response decisions get WebKit's default handling; only new-window requests are
  // taken here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* self = static_cast<GtkWKWebView*>(selfPointer);
  auto* policy = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(policy);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri != nullptr ? uri : "";
  // Ignored before the delegate is called, so no window opens whatever the delegate does; a
  // request without a URI reaches it as an empty text.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (const auto delegate = self->mUIDelegate)
    delegate->didRequestNewWindow(*self, url);
  // TRUE tells WebKit the decision has been made.
  return TRUE;
}

void GtkWKWebView::evaluateJavaScript(std::string_view javaScript)
{
  // The web process keeps about 40 kB for every distinct script text it has run and does not give it back:
  // the editor's spectrum frames, calls of some 20 kB with new numbers each time, made it grow for as long as
  // the editor was open. A call with literal arguments therefore goes to WebKit as a function body that names
  // them, F(a0, a1, ...), with the values beside it: one text per function and argument count, and the same
  // call with the same values as the script would make.
  if (const auto call = ParseLiteralCall(javaScript))
  {
    // A call parsed as function draw with arguments 1.5 and "x" becomes the body "draw(a0, a1)"
    // with the dictionary {a0: 1.5, a1: "x"}.
    std::string body = call->function + "(";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    for (std::size_t i = 0; i < call->arguments.size(); ++i)
    {
      std::string name = "a";
      name += std::to_string(i);
      if (i > 0)
        body += ", ";
      body += name;
      const auto& value = call->arguments[i];
      // Each argument is a number, sent as a double variant, or a string, sent as a string
      // variant.
      g_variant_builder_add(&arguments, "{sv}", name.c_str(),
                            std::holds_alternative<double>(value)
                                ? g_variant_new_double(std::get<double>(value))
                                : g_variant_new_string(std::get<std::string>(value).c_str()));
    }
    body += ")";
    // The finished dictionary goes to WebKit with no callback: nothing waits for the call or hears
    // of its failure.
    webkit_web_view_call_async_javascript_function(asView(mView), body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
    return;
  }
  // Any text that is not a literal call is evaluated as it stands, again with no callback.
  webkit_web_view_evaluate_javascript(asView(mView), javaScript.data(), static_cast<gssize>(javaScript.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkWKWebView::loadHTMLString(std::string_view html, std::string_view baseURL)
{
  // Copied because a string_view need not end in a null character, which the C call requires.
  const std::string text(html);
  const std::string base(baseURL);
  // An empty base address goes to WebKit as null.
  webkit_web_view_load_html(asView(mView), text.c_str(), base.empty() ? nullptr : base.c_str());
}

void GtkWKWebView::setAllowsMagnification(bool allows)
{
  // WebKitGTK has no pinch magnification switch; without it the page stays at zoom 1.
  if (!allows)
    webkit_web_view_set_zoom_level(asView(mView), 1.0);
}

void GtkWKWebView::setFrame(WindowRect frame)
{
  // In any other container the position stays with the container and only the size request
  // changes.
  if (GTK_IS_LAYOUT(mContainer))
    gtk_layout_move(GTK_LAYOUT(mContainer), GTK_WIDGET(mView), frame.x, frame.y);
  else if (GTK_IS_FIXED(mContainer))
    gtk_fixed_move(GTK_FIXED(mContainer), GTK_WIDGET(mView), frame.x, frame.y);
  gtk_widget_set_size_request(GTK_WIDGET(mView), frame.width, frame.height);
}

void GtkWKWebView::setNavigationDelegate(std::shared_ptr<WKNavigationDelegate> delegate)
{
  mNavigationDelegate = std::move(delegate);
}

void GtkWKWebView::setUIDelegate(std::shared_ptr<WKUIDelegate> delegate) { mUIDelegate = std::move(delegate); }

// Blocks by running GTK's main loop, so other sources, this view's own callbacks among them, can
// run meanwhile; the result is the value's JSON text, or nothing on a script error or when
// timeoutMs passes first.
std::optional<std::string> GtkWKWebView::EvaluateForResult(std::string_view javaScript, int timeoutMs)
{
  auto pending = std::make_shared<Pending<std::string>>();
  webkit_web_view_evaluate_javascript(
      asView(mView), javaScript.data(), static_cast<gssize>(javaScript.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data)
      {
        std::unique_ptr<std::shared_ptr<Pending<std::string>>> kept(
            static_cast<std::shared_ptr<Pending<std::string>>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr)
        {
          gchar* json = jsc_value_to_json(value, 0);
          (*kept)->value = json != nullptr ? json : "null";
          g_free(json);
          g_object_unref(value);
        }
        if (error != nullptr)
          g_error_free(error);
        (*kept)->done = true;
      },
      keepForCallback(pending));
  RunGtkUntil([&] { return pending->done; }, timeoutMs);
  return pending->value;
}

std::optional<GtkWKWebView::Snapshot> GtkWKWebView::TakeSnapshot(int timeoutMs)
{
  auto pending = std::make_shared<Pending<Snapshot>>();
  webkit_web_view_get_snapshot(
      asView(mView), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data)
      {
        std::unique_ptr<std::shared_ptr<Pending<Snapshot>>> kept(
            static_cast<std::shared_ptr<Pending<Snapshot>>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (surface != nullptr)
        {
          // A 1 by 1 placeholder, replaced in both branches below.
          cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
          // An image surface is used directly with a new reference; its pixels are not copied.
          if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE)
          {
            cairo_surface_destroy(image);
            image = cairo_surface_reference(surface);
          }
          else
          {
            // Copy whatever kind of surface the engine made into plain pixels.
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            cairo_t* measure = cairo_create(surface);
            // The clip extents give the surface's bounds: for 0,0 to 800,600 the copy is an 800 by
            // 600 image, painted shifted by -x1 and -y1.
            cairo_clip_extents(measure, &x1, &y1, &x2, &y2);
            cairo_destroy(measure);
            cairo_surface_destroy(image);
            image =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
            cairo_t* cr = cairo_create(image);
            cairo_set_source_surface(cr, surface, -x1, -y1);
            cairo_paint(cr);
            cairo_destroy(cr);
          }
          // Flushed so pending drawing reaches the memory read directly below.
          cairo_surface_flush(image);
          Snapshot snapshot;
          snapshot.width = cairo_image_surface_get_width(image);
          snapshot.height = cairo_image_surface_get_height(image);
          const int stride = cairo_image_surface_get_stride(image);
          const unsigned char* data = cairo_image_surface_get_data(image);
          // Four bytes per pixel, rows packed at width; rows are copied one at a time because
          // cairo's stride can exceed width times 4.
          snapshot.pixels.resize(static_cast<std::size_t>(snapshot.width) * snapshot.height);
          for (int y = 0; y < snapshot.height; ++y)
            std::memcpy(&snapshot.pixels[static_cast<std::size_t>(y) * snapshot.width], data + y * stride,
                        static_cast<std::size_t>(snapshot.width) * 4);
          (*kept)->value = std::move(snapshot);
          cairo_surface_destroy(image);
          cairo_surface_destroy(surface);
        }
        if (error != nullptr)
          g_error_free(error);
        (*kept)->done = true;
      },
      keepForCallback(pending));
  RunGtkUntil([&] { return pending->done; }, timeoutMs);
  return pending->value;
}

// Repacks the packed rows at cairo's stride, wraps the buffer without copying and writes it; an
// empty snapshot returns false without writing.
bool GtkWKWebView::Snapshot::savePNG(const std::string& path) const
{
  if (width <= 0 || height <= 0)
    return false;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  std::vector<unsigned char> data(static_cast<std::size_t>(stride) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(data.data() + static_cast<std::size_t>(y) * stride, &pixels[static_cast<std::size_t>(y) * width],
                static_cast<std::size_t>(width) * 4);
  cairo_surface_t* image = cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
  const bool written = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(image);
  return written;
}

// A press at the start, `steps` motions along the straight line, and a release at the end: 0,0 to
// 100,0 in 4 steps moves through 25, 50, 75 and 100. With 0 steps the loop does not run and only
// press and release are sent.
void GtkWKWebView::SynthesizeMouseDrag(int x0, int y0, int x1, int y1, int steps)
{
  GtkWidget* widget = GTK_WIDGET(mView);
  GdkWindow* window = gtk_widget_get_window(widget);
  // A view without a GDK window is not realised and cannot take events, so nothing is sent.
  if (window == nullptr)
    return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  const auto send = [&](GdkEventType type, double x, double y)
  {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY)
    {
      // The event keeps its own reference to the window, which gdk_event_free releases.
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.state = GDK_BUTTON1_MASK;
      event->motion.time = GDK_CURRENT_TIME;
    }
    else
    {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      // The state is the one before the event: no button held at the press, button 1 held at the
      // release.
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, pointer);
    // Dispatched at once to the widget under the event's window, not queued.
    gtk_main_do_event(event);
    gdk_event_free(event);
    // Let the web process take each event before the next.
    RunGtkUntil([] { return false; }, 15);
  };
  send(GDK_BUTTON_PRESS, x0, y0);
  for (int i = 1; i <= steps; ++i)
    send(GDK_MOTION_NOTIFY, x0 + (x1 - x0) * static_cast<double>(i) / steps,
         y0 + (y1 - y0) * static_cast<double>(i) / steps);
  send(GDK_BUTTON_RELEASE, x1, y1);
}

std::unique_ptr<WKWebView> GtkWKWebViewFactory::makeWebView(WindowHandle hostView, WindowRect frame,
                                                            const WKWebViewConfiguration& configuration)
{
  // The constructor's errors become a null web view, as WKWebViewFactory::makeWebView promises
  // when the engine cannot make one.
  try
  {
    return std::make_unique<GtkWKWebView>(hostView, frame, configuration);
  }
  catch (const std::exception& e)
  {
    std::cerr << "ERROR: no web view: " << e.what() << std::endl;
    return nullptr;
  }
}
