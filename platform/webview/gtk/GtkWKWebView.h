#pragma once

#include "platform/webview/WKWebView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The WKWebView-shaped web view on the real engine WebKitGTK (GTK 3, API 4.1), which the Linux editor window
// (GtkEditorWindow) uses: it takes the WebKit road, see mac/WKWebViewHost.h. The configuration maps onto
// WebKitGTK as follows:
//   - script message handlers: registered on the user content manager; a posted value reaches the handler as
//     the JSON text JavaScriptCore writes for it;
//   - user scripts: added to the user content manager with their injection time and frames;
//   - preferences: "developerExtrasEnabled" -> enable-developer-extras; "javaScriptCanAccessClipboard" and
//     "DOMPasteAllowed" -> javascript-can-access-clipboard (WebKitGTK has one switch for both);
//     "allowUniversalAccessFromFileURLs" -> allow-universal-access-from-file-urls.
// A finished load of the main frame is the finished navigation; a request for a new window (a link with a
// target, window.open) goes to the UI delegate and no window is made. The web process sandbox stays off (the
// API's default): containers without the rights it needs would lose the web process.
//
// The host view handed to the factory is a GtkContainer: a GtkLayout or a GtkFixed gets the web view at the
// frame's position and size, any other container just holds it. In a GtkLayout, as in a view that holds
// subviews, the web view's frame does not bound the container's own size. GTK must be initialised (gtk_init_check)
// before use.
//
// Threads: the GTK main thread only. The waiting calls (EvaluateForResult, TakeSnapshot) run the main
// context until the answer arrives or the timeout passes, so other events are handled meanwhile.
class GtkWKWebView : public WKWebView
{
public:
  // A snapshot of the visible area: 32-bit pixels 0xAARRGGBB, row by row.
  struct Snapshot
  {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Writes the snapshot as a PNG file; false when it could not be written.
    bool savePNG(const std::string& path) const;
  };

  // Null widget pointers are never handed out: construction either makes the web view or throws
  // std::runtime_error.
  GtkWKWebView(void* hostContainer, WindowRect frame, const WKWebViewConfiguration& configuration);
  ~GtkWKWebView() override;
  GtkWKWebView(const GtkWKWebView&) = delete;
  GtkWKWebView& operator=(const GtkWKWebView&) = delete;

  // ---- WKWebView ----

  void evaluateJavaScript(std::string_view javaScript) override;
  void loadHTMLString(std::string_view html, std::string_view baseURL) override;
  void setAllowsMagnification(bool allows) override;
  void setFrame(WindowRect frame) override;
  void setNavigationDelegate(std::shared_ptr<WKNavigationDelegate> delegate) override;
  void setUIDelegate(std::shared_ptr<WKUIDelegate> delegate) override;

  // ---- for hosts and tests ----

  // The value of the script's last expression as JSON text ("null" for undefined), or nothing when the
  // script threw or no answer came within `timeoutMs`.
  std::optional<std::string> EvaluateForResult(std::string_view javaScript, int timeoutMs);
  // What the web view shows now; nothing on failure or timeout.
  std::optional<Snapshot> TakeSnapshot(int timeoutMs);
  // Presses the primary mouse button at (x0, y0) in the web view's pixels, moves in `steps` steps to
  // (x1, y1) and releases it there, as real pointer events through GTK.
  void SynthesizeMouseDrag(int x0, int y0, int x1, int y1, int steps);
  // The GtkWidget of the web view (a WebKitWebView).
  void* GetWidget() const { return mView; }

private:
  struct Handler;
  static void onScriptMessage(void* manager, void* result, void* handler);
  static void onLoadChanged(void* view, int loadEvent, void* self);
  static int onLoadFailed(void* view, int loadEvent, const char* uri, void* error, void* self);
  static int onDecidePolicy(void* view, void* decision, int type, void* self);

  void* mView = nullptr;    // WebKitWebView*, one reference of ours
  void* mManager = nullptr; // WebKitUserContentManager*, one reference of ours
  void* mContainer = nullptr;
  std::vector<std::unique_ptr<Handler>> mHandlers;
  std::shared_ptr<WKNavigationDelegate> mNavigationDelegate;
  std::shared_ptr<WKUIDelegate> mUIDelegate;
  bool mLoadFailed = false;
};

// Makes GtkWKWebView objects; null (with the reason on standard error) when WebKitGTK cannot make one.
class GtkWKWebViewFactory : public WKWebViewFactory
{
public:
  std::unique_ptr<WKWebView> makeWebView(WindowHandle hostView, WindowRect frame,
                                         const WKWebViewConfiguration& configuration) override;
};

// gtk_init_check, once per process: false, with the reason in `error`, when there is no display to open
// (DISPLAY unset or unreachable). Never aborts the program. Main thread.
bool InitGtk(std::string* error = nullptr);

// Runs the GTK main context until `done` returns true or `timeoutMs` passes; returns whether it was done.
// `done` is checked after each dispatched event and at least every 10 ms. Main thread.
bool RunGtkUntil(const std::function<bool()>& done, int timeoutMs);
