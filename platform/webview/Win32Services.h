#pragma once

#include "platform/webview/NativeWindow.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few Windows system services the editor host calls around its web view: the window's DPI, posting a key
// message to the host's window, opening a URI in the system browser, and the connection test. UI thread only.
class Win32Services
{
public:
  static constexpr unsigned kWmKeyDown = 0x0100; // WM_KEYDOWN
  static constexpr unsigned kVkSpace = 0x20;     // VK_SPACE

  virtual ~Win32Services() = default;

  // GetDpiForWindow, looked up at run time: the window's dots per inch (96 at 100 % scale), or nothing when the
  // system lacks the function.
  virtual std::optional<unsigned> getDpiForWindow(WindowHandle window) = 0;
  // PostMessageA: queues the message for the window's own message loop. False when it could not be posted.
  virtual bool postMessage(WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  // ShellExecuteW(parent, "open", uri, no parameters, no folder, SW_SHOWNORMAL): the system's handler for the
  // URI opens it. Returns the shell's result; above 32 means success.
  virtual std::intptr_t shellExecuteOpen(WindowHandle parent, std::string_view uri) = 0;
  // InternetGetConnectedState: whether the machine reports a network connection.
  virtual bool internetGetConnectedState() = 0;
  // SHGetFolderPathW with CSIDL_APPDATA: the user's roaming application-data folder (UTF-8), empty when the
  // system gives none.
  virtual std::string getRoamingAppDataFolder() = 0;
};
