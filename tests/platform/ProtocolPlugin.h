/*
 * ProtocolPlugin is a Plugin on TestPlugin's configuration with the six product parameters and a
 * RecordingWebViewHost as its web-view host. It overrides the editor hooks and the tagged-message,
 * MIDI and context-menu calls to append each one to public fields that tests inspect.
 */
#pragma once

#include "platform/Plugin.h"
#include "platform/webview/RecordingWebViewHost.h"
#include "tests/platform/TestPlugin.h"

#include <memory>
#include <vector>

// The product's six parameters on the real web-view delegate, recording what the page protocol reaches.
class ProtocolPlugin : public Plugin
{
public:
  ProtocolPlugin() : Plugin(InstanceInfo{}, TestPlugin::MakeConfig())
  {
    GetParam(4)->InitBool("Constant loudness", false, "", 16);
    GetParam(5)->InitBool("Bypass", false, "", 16);
    GetParam(0)->InitPercentage("Corrective EQ", 100.0, 0.0, 200.0);
    GetParam(1)->InitPercentage("Tonal Shaping", 100.0, 0.0, 200.0);
    GetParam(2)->InitPercentage("Brightness", 0.0, -100.0, 100.0);
    GetParam(3)->InitPercentage("VShape", 0.0, -100.0, 100.0);
    // mHost keeps a raw pointer before ownership of the host moves to the plug-in through
    // SetWebViewHost.
    auto host = std::make_unique<RecordingWebViewHost>();
    mHost = host.get();
    SetWebViewHost(std::move(host));
  }
  // With another web-view host in place of the recording one (host() is then not to be used).
  explicit ProtocolPlugin(std::nullptr_t) : ProtocolPlugin() { mHost = nullptr; }

  // One tagged message, with its bytes copied so that the record does not depend on the caller's
  // buffer.
  struct Tagged
  {
    int msgTag;
    int ctrlTag;
    std::vector<unsigned char> data;
  };

  // Counts the hook and, while the recording host is present, sends it the script "opened".
  void OnEditorOpened() override
  {
    ++openedHooks;
    if (mHost != nullptr)
      mHost->EvaluateJavaScript("opened");
  }
  void OnEditorClosed() override { ++closedHooks; }
  bool OnTaggedMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
  {
    const auto* bytes = static_cast<const unsigned char*>(data);
    tagged.push_back({msgTag, ctrlTag, std::vector<unsigned char>(bytes, bytes + dataSize)});
    // Every tagged message is reported as handled.
    return true;
  }
  void SendMidiMsgFromUI(const IMidiMsg& msg) override { midi.push_back(msg); }
  // Only the parameter index is kept, and the three doubles are dropped.
  void OnContextMenu(int paramIdx, double, double, double) override { contextMenus.push_back(paramIdx); }

  // Dereferences mHost, so it must not be called on an instance built with nullptr.
  RecordingWebViewHost& host() { return *mHost; }

  std::vector<Tagged> tagged;
  std::vector<IMidiMsg> midi;
  std::vector<int> contextMenus;
  int openedHooks = 0;
  int closedHooks = 0;

private:
  // Non-owning, and null after the nullptr constructor.
  RecordingWebViewHost* mHost;
};
