#pragma once

#include "platform/webview/Win32Services.h"

#include <string>
#include <vector>

// Recording test double of the Windows services: answers from its public knobs and records every call.
// UI thread only.
class RecordingWin32Services : public Win32Services
{
public:
  struct PostedMessage
  {
    WindowHandle window;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;

    bool operator==(const PostedMessage&) const = default;
  };

  struct ShellOpen
  {
    WindowHandle parent;
    std::string uri;

    bool operator==(const ShellOpen&) const = default;
  };

  std::optional<unsigned> getDpiForWindow(WindowHandle window) override
  {
    dpiRequests.push_back(window);
    return dpi;
  }

  bool postMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
  {
    postedMessages.push_back({window, message, wParam, lParam});
    return true;
  }

  std::intptr_t shellExecuteOpen(WindowHandle parent, std::string_view uri) override
  {
    shellOpens.push_back({parent, std::string(uri)});
    return shellResult;
  }

  bool internetGetConnectedState() override
  {
    ++connectionTests;
    return connected;
  }

  std::string getRoamingAppDataFolder() override { return appDataFolder; }

  // Answers.
  std::optional<unsigned> dpi = 96u; // empty: the system lacks GetDpiForWindow
  std::intptr_t shellResult = 42;    // above 32: opened
  bool connected = true;
  std::string appDataFolder = "C:\\Users\\user\\AppData\\Roaming";

  // Calls, in order.
  std::vector<WindowHandle> dpiRequests;
  std::vector<PostedMessage> postedMessages;
  std::vector<ShellOpen> shellOpens;
  int connectionTests = 0;
};
