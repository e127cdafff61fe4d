#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a WebKit web view is built from: its configuration with preferences and the user content controller,
// which holds the named script message handlers and the user scripts of every document. These are plain
// records: the macOS editor fills them before it makes the web view, and the engine applies them when it
// makes one (WKWebViewFactory). Texts are UTF-8. UI thread only.

enum class WKUserScriptInjectionTime
{
  kAtDocumentStart, // before the document's own scripts
  kAtDocumentEnd,   // once the document is parsed, before subresources finish loading
};

struct WKUserScript
{
  std::string source;
  WKUserScriptInjectionTime injectionTime = WKUserScriptInjectionTime::kAtDocumentStart;
  bool forMainFrameOnly = true;

  bool operator==(const WKUserScript&) const = default;
};

// A message a page posted through webkit.messageHandlers.<name>.postMessage(body).
struct WKScriptMessage
{
  std::string name; // the handler's name
  std::string body; // the posted value as JSON text, as the engine serialises it ("\"text\"" for a string)
};

class WKScriptMessageHandler
{
public:
  virtual ~WKScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(const WKScriptMessage& message) = 0;
};

class WKUserContentController
{
public:
  struct NamedHandler
  {
    std::string name;
    std::shared_ptr<WKScriptMessageHandler> handler;
  };

  // Makes webkit.messageHandlers.<name> post to the handler. A name can be taken once: a second handler under
  // the same name, or a null handler, is refused (false) and the first stays.
  bool addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler, std::string name)
  {
    if (handler == nullptr || scriptMessageHandler(name) != nullptr)
      return false;
    mHandlers.push_back({std::move(name), std::move(handler)});
    return true;
  }
  // The handler registered under the name, or null.
  std::shared_ptr<WKScriptMessageHandler> scriptMessageHandler(std::string_view name) const
  {
    for (const auto& entry : mHandlers)
      if (entry.name == name)
        return entry.handler;
    return nullptr;
  }
  const std::vector<NamedHandler>& scriptMessageHandlers() const { return mHandlers; }

  // Scripts of the same injection time run in the order they were added.
  void addUserScript(WKUserScript script) { mUserScripts.push_back(std::move(script)); }
  const std::vector<WKUserScript>& userScripts() const { return mUserScripts; }

private:
  std::vector<NamedHandler> mHandlers;
  std::vector<WKUserScript> mUserScripts;
};

// The preference keys the editor sets, with WebKit's defaults.
struct WKPreferences
{
  bool developerExtrasEnabled = false;       // "developerExtrasEnabled": the developer tools
  bool domPasteAllowed = false;              // "DOMPasteAllowed": document.execCommand("paste")
  bool javaScriptCanAccessClipboard = false; // "javaScriptCanAccessClipboard"

  bool operator==(const WKPreferences&) const = default;
};

struct WKWebViewConfiguration
{
  WKPreferences preferences;
  WKUserContentController userContentController;
  bool allowUniversalAccessFromFileURLs = false; // the configuration key "allowUniversalAccessFromFileURLs"
};
