#pragma once

#include "platform/IEditorDelegate.h"
#include "platform/webview/WebViewHost.h"

#include <string>
#include <vector>

// Recording test double of a web-view host: records what the delegate asks of it in public fields and
// answers from its knobs. It has a web view from OpenEditor until CloseEditor; scripts and documents that
// arrive without one are recorded as dropped. Editor thread only.
class RecordingWebViewHost : public WebViewHost
{
public:
  explicit RecordingWebViewHost(bool waitsForPageReady = false) : waitsForPageReady(waitsForPageReady) {}

  WindowHandle OpenEditor(WindowHandle parent) override
  {
    openedParents.push_back(parent);
    open = true;
    return parent;
  }
  void CloseEditor() override
  {
    ++closes;
    open = false;
  }
  void EvaluateJavaScript(std::string_view script) override
  {
    (open ? evaluatedScripts : droppedScripts).emplace_back(script);
  }
  void LoadHTML(std::string_view html) override { loadedHTML.emplace_back(html); }
  void SetWebViewBounds(WindowRect bounds, float zoom) override
  {
    this->bounds = bounds;
    this->zoom = zoom;
  }
  bool OnKeyDown(const IKeyPress& key) override
  {
    keysDown.push_back(key);
    return keyDownAnswer;
  }
  bool OnKeyUp(const IKeyPress& key) override
  {
    keysUp.push_back(key);
    return keyUpAnswer;
  }
  bool WaitsForPageReady() const override { return waitsForPageReady; }

  // Knobs.
  bool waitsForPageReady;
  bool open = false;
  bool keyDownAnswer = false;
  bool keyUpAnswer = false;

  // Records.
  std::vector<WindowHandle> openedParents;
  int closes = 0;
  std::vector<std::string> evaluatedScripts;
  std::vector<std::string> droppedScripts;
  std::vector<std::string> loadedHTML;
  WindowRect bounds;
  float zoom = 0.0f;
  std::vector<IKeyPress> keysDown;
  std::vector<IKeyPress> keysUp;
};
