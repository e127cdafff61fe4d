#pragma once

#include "platform/IEditorDelegate.h"
#include "platform/IWebView.h"
#include "platform/webview/NativeWindow.h"
#include "platform/webview/WebViewHost.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class IParam;

// A MIDI message (status byte, two data bytes) at a sample offset.
struct IMidiMsg
{
  int offset = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

// A SysEx message: its bytes at a sample offset.
struct ISysEx
{
  int offset = 0;
  const uint8_t* data = nullptr;
  int size = 0;
};

// The editor part of a plug-in whose editor is an HTML page in a system web view. It carries the page
// protocol: the calls into the page (SPVFD, SAMFD, SCVFD, SCMFD, SMMFD, each cut to mMaxScriptLength), the
// parameter list sent when a page has loaded, and the dispatcher of the messages the page posts. What
// differs by platform (making the web view, its scripts and events, keys, readiness) is the WebViewHost's;
// without one the editor opens nothing and page calls are dropped.
//
// Readiness: where the host waits for the page's own readiness message (the WebKit road), every page call
// goes through EvaluateScriptWhenReady and waits in a bounded queue until the first page is ready; from then
// on calls are evaluated at once. Elsewhere calls go straight to the web view.
//
// Threads: everything on the editor thread (the timer's tick and the web view's events). The script queue
// has its own lock, mPendingScriptsMutex.
class WebViewEditorDelegate : public IEditorDelegate, public IWebView
{
public:
  // Longest queue of page calls waiting for a page that never becomes ready: far more than one opening
  // sequence. Within it, a later call of the same kind replaces the waiting one (see EvaluateScriptWhenReady).
  static constexpr std::size_t kMaxPendingScripts = 256;

  WebViewEditorDelegate();
  ~WebViewEditorDelegate() override;

  // Installs the platform's web-view host (null: none). Close the editor first.
  void SetWebViewHost(std::unique_ptr<WebViewHost> host);
  WebViewHost* GetWebViewHost() { return mHost.get(); }

  // ---- editor window (IEditorDelegate) ----

  // Opens the editor through the web-view host; null without one.
  void* OpenEditorWindow(void* parent) override;
  // Destroys the web view, then runs OnEditorClosed.
  void CloseEditorWindow() override;
  // Handed to the web-view host: the space bar reaches the host's window on Windows; elsewhere no key is
  // handled.
  bool OnEditorKeyDown(const IKeyPress& key) override;
  bool OnEditorKeyUp(const IKeyPress& key) override;

  // ---- calls into the page ----

  // Every page call ends here: queued or evaluated (see the class comment).
  void EvaluateScript(const std::string& script) override;
  // SMMFD.
  virtual void SendMidiToPage(const IMidiMsg& msg);
  // Makes no page call: the message goes to the empty SysEx hook.
  virtual void SendSysexToPage(const ISysEx& msg);
  virtual void OnSysexFromDelegate(const ISysEx& /*msg*/) {}
  // Writes the message as the plug-in's JSON text and sends it under tag -1 (kMsgTagJSON).
  void SendJSONFromDelegate(const nlohmann::json& message);

  // ---- parameter values on the page ----

  // SPVFD; the value is kept as the one the page shows.
  void SendParamValueToPage(int paramIdx, double value, bool normalized) override;
  // Sends each parameter whose value differs from the one the page shows (the last one sent to it or from
  // it), so that a change that came by a road that tells the page nothing (a state or preset restored on the
  // host's thread, a preset loaded from the page) reaches the knobs. Nothing when the page is up to date.
  void SendChangedParamValuesToPage();

  // ---- the page's readiness ----

  // A page has loaded (a finished navigation on Windows, the page's "JSREADY" elsewhere): marks the page
  // ready, sends the parameter list, delivers the calls that waited for it, then runs OnEditorOpened.
  virtual void OnWebContentLoaded();
  // Evaluates the script now when a page has been ready, or queues it. A queued call replaces a waiting call
  // of the same kind (same page function and first argument: the same parameter, message tag or control),
  // which leaves its place in the queue, so a page that never becomes ready keeps the latest of each kind.
  void EvaluateScriptWhenReady(const std::string& script);
  // Evaluates the waiting calls in the order they were made, each once, and empties the queue.
  void FlushPendingScripts();
  bool IsPageReady() const;
  std::size_t NPendingScripts() const;

  // ---- messages from the page ----

  // Handles one posted message (UTF-8 JSON text); anything malformed is dropped without effect.
  void DispatchPageMessage(const char* jsonText);
  void OnMessageFromWebView(const char* jsonText) override { DispatchPageMessage(jsonText); }
  // The web view is ready for a document: runs EditorInitFunction when one is installed.
  void OnWebViewReady() override;
  // What the hosts' documents are loaded through (the page loader calls it).
  void LoadHTML(std::string_view html);
  // The host sized the window that holds the editor: the web view fills it and the editor keeps the new size
  // (without asking the host back).
  void OnParentWindowResize(int width, int height);
  // Hooks of the framework's other page messages; empty here.
  virtual void SendMidiMsgFromUI(const IMidiMsg& /*msg*/) {}
  virtual void OnContextMenu(int /*paramIdx*/, double /*x*/, double /*y*/, double /*dpr*/) {}

  // ---- what the web-view hosts read and set ----

  WindowHandle GetParentWindow() const { return mParentWindow; }
  void SetParentWindow(WindowHandle window) { mParentWindow = window; }
  float GetWindowScale() const { return mWindowScale; }
  void SetWindowScale(float scale) { mWindowScale = scale; }
  bool IsFirstOpen() const { return mFirstOpen; }
  void SetFirstOpenDone() { mFirstOpen = false; }

private:
  std::unique_ptr<WebViewHost> mHost;
  // mMaxScriptLength and EditorInitFunction: IEditorDelegate.
  WindowHandle mParentWindow = nullptr;
  std::deque<std::string> mPendingScripts;
  bool mPageReady = false;
  mutable std::mutex mPendingScriptsMutex; // guards mPendingScripts and mPageReady
  float mWindowScale = 1.0f;
  bool mFirstOpen = true;
  // The normalised value each parameter shows on the page; NaN until the page was told. Editor thread.
  std::vector<double> mPageValues;

  void notePageValue(int paramIdx, double normalizedValue);
};

// Appends the JSON text of one parameter, as the parameter list carries it, to `out`. The name goes in as it
// stands, unescaped.
void ParamToJson(const IParam& param, std::string& out, int index);
