#pragma once

#include "platform/PageCall.h"

#include <functional>
#include <string>

class IParam;

// The key record of a key event from the editor page.
struct IKeyPress
{
  int VK = 0;        // virtual-key code
  char utf8[5] = {}; // the key's text, zero-terminated
  bool S = false;    // Shift
  bool C = false;    // Control
  bool A = false;    // Alt
};

// The editor side of a plug-in: the hooks the plug-in overrides for its editor, the calls it makes into the
// editor page, and the editor's size.
//
// Everything here runs on the editor thread: the thread that steps the plug-in's idle timer (see
// IPlugAPIBase) and on which the editor's web view delivers its events. The class holds no web view itself:
// a web-view editor derives from it, opens its view in OpenEditorWindow, closes it in CloseEditorWindow and
// carries every page call to the page in EvaluateScript. Without one, page calls are dropped, as they are
// while no web view exists.
class IEditorDelegate
{
public:
  IEditorDelegate() = default;
  virtual ~IEditorDelegate() = default;
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  // The editor initialisation function: the plug-in installs its page loader here at construction; a web-view
  // editor calls it once its view is ready for a document. Empty until installed.
  std::function<void()> EditorInitFunction;

  // ---- editor window ----

  // Opens the editor in `parent`, which the editor implementation interprets (a window or container of the
  // host, or a web view handed in by a test). Returns the handle reported to the host; the default opens
  // nothing and returns null.
  virtual void* OpenEditorWindow(void* /*parent*/) { return nullptr; }
  // Closes the editor. A web-view editor destroys its view, then calls this base, which runs OnEditorClosed.
  virtual void CloseEditorWindow() { OnEditorClosed(); }

  // ---- hooks for the plug-in (empty defaults) ----

  // A freshly loaded editor page is ready.
  virtual void OnEditorOpened() {}
  // The editor closed.
  virtual void OnEditorClosed() {}
  // Every tick of the idle timer, after the host's parameter changes were relayed to the page.
  virtual void OnEditorIdle() {}
  // After ApplyParameterChange, for a change from the editor (source 3) and when all parameters are notified.
  virtual void ParameterChangeForEditor(int /*paramIdx*/, int /*source*/) {}
  // A tagged message from the page with its decoded payload. Returns whether it was handled.
  virtual bool OnTaggedMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/, const void* /*data*/)
  {
    return false;
  }
  virtual bool OnEditorKeyDown(const IKeyPress& /*key*/) { return false; }
  virtual bool OnEditorKeyUp(const IKeyPress& /*key*/) { return false; }

  // ---- calls into the page ----

  // Hands one call text to the page without waiting for it. Default: dropped (no web view).
  virtual void EvaluateScript(const std::string& /*script*/) {}

  // SPVFD; with `normalized` false, `value` is a plain value and is normalised as the parameter does it.
  // An index without a parameter sends nothing.
  virtual void SendParamValueToPage(int paramIdx, double value, bool normalized);
  // SAMFD with the payload as base64.
  virtual void SendTaggedMessageToPage(int msgTag, int dataSize, const void* data);
  // SCVFD.
  virtual void SendControlValueToPage(int ctrlTag, double value);
  // SCMFD with the payload as base64.
  virtual void SendControlMessageToPage(int ctrlTag, int msgTag, int dataSize, const void* data);

  // ---- what the editor reaches of the plug-in (implemented by IPluginBase and IPlugAPIBase) ----

  virtual int NParams() const = 0;
  // nullptr for an index without a parameter.
  virtual IParam* GetParam(int paramIdx) = 0;
  virtual const IParam* GetParam(int paramIdx) const = 0;
  // A change made in the editor: sets the parameter from `normalizedValue`, informs the host, then runs
  // ApplyParameterChange and ParameterChangeForEditor with source 3.
  virtual void SetParameterValueFromEditor(int paramIdx, double normalizedValue) = 0;
  // An edit gesture in the editor begins / ends: the host is told.
  virtual void BeginParameterEditFromEditor(int paramIdx) = 0;
  virtual void EndParameterEditFromEditor(int paramIdx) = 0;
  // The editor wants a new size: recorded, and with `platformResize` the host is asked to resize its
  // window. Returns whether the host did.
  virtual bool EditorResize(int width, int height, bool platformResize);

  // ---- editor size (pixels) ----

  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  void SetEditorSize(int width, int height)
  {
    mEditorWidth = width;
    mEditorHeight = height;
  }
  void SetEditorSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight)
  {
    mMinWidth = minWidth;
    mMaxWidth = maxWidth;
    mMinHeight = minHeight;
    mMaxHeight = maxHeight;
  }
  int GetMinWidth() const { return mMinWidth; }
  int GetMaxWidth() const { return mMaxWidth; }
  int GetMinHeight() const { return mMinHeight; }
  int GetMaxHeight() const { return mMaxHeight; }

protected:
  // Longest call text in bytes; the senders cut longer ones to exactly this length.
  int mMaxScriptLength = PageCall::kMaxScriptLength;

private:
  void evaluateLimited(std::string script);

  int mEditorWidth = 0;
  int mEditorHeight = 0;
  int mMinWidth = 0;
  int mMaxWidth = 0;
  int mMinHeight = 0;
  int mMaxHeight = 0;
};
