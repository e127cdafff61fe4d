#pragma once

#include <functional>
#include <string>
#include <string_view>

// The core web view of a WebView2 controller, as far as the Windows editor host uses it: settings, scripts
// that run when each document is created, script evaluation, loading a page from a text, and the events for
// posted web messages, completed navigations and new-window requests. Texts are UTF-8 here; an engine
// converts to and from its own encoding. UI thread only: the engine calls the handlers on that thread.

// The settings the host writes, with the engine's defaults.
struct CoreWebView2Settings
{
  bool isScriptEnabled = true;
  bool areDefaultScriptDialogsEnabled = true;
  bool isWebMessageEnabled = true;
  bool areDefaultContextMenusEnabled = true;
  bool areDevToolsEnabled = true;

  bool operator==(const CoreWebView2Settings&) const = default;
};

// A link or script asks for a new window. The handler reads the URI and sets `handled` once it has opened it
// elsewhere; an unhandled request gets the engine's default treatment.
struct CoreWebView2NewWindowRequest
{
  std::string uri;
  bool handled = false;
};

// The message a page posted (window.chrome.webview.postMessage), as JSON text: a posted string arrives as a
// JSON string with its quotes.
using WebMessageReceivedHandler = std::function<void(std::string_view webMessageAsJson)>;
// A navigation ended; isSuccess tells whether the document loaded.
using NavigationCompletedHandler = std::function<void(bool isSuccess)>;
using NewWindowRequestedHandler = std::function<void(CoreWebView2NewWindowRequest& request)>;

class CoreWebView2
{
public:
  virtual ~CoreWebView2() = default;

  virtual CoreWebView2Settings settings() const = 0;
  // Applies the settings to documents loaded from then on.
  virtual void setSettings(const CoreWebView2Settings& settings) = 0;

  // The script runs at the creation of every later document, before its own scripts; several run in the order
  // they were added.
  virtual void addScriptToExecuteOnDocumentCreated(std::string_view javaScript) = 0;
  // Runs the script in the current document; nothing waits for its result.
  virtual void executeScript(std::string_view javaScript) = 0;
  // Loads the text as an HTML document without a base address.
  virtual void navigateToString(std::string_view htmlContent) = 0;

  // One handler each; setting one replaces the earlier, an empty function removes it.
  virtual void setWebMessageReceivedHandler(WebMessageReceivedHandler handler) = 0;
  virtual void setNavigationCompletedHandler(NavigationCompletedHandler handler) = 0;
  virtual void setNewWindowRequestedHandler(NewWindowRequestedHandler handler) = 0;
};
