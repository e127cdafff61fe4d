#pragma once

#include <string>
#include <string_view>
#include <utility>

// The web-view part of a web-view editor: how its web view is built (opaque background, developer tools, a
// custom URL scheme) and the three things the web view tells it: the view is ready for a document, a
// navigation wants to go somewhere, a page posted a message. Editor thread only.
class IWebView
{
public:
  IWebView(bool opaque, bool enableDevTools, std::string customUrlScheme)
      : mOpaque(opaque), mEnableDevTools(enableDevTools), mCustomUrlScheme(std::move(customUrlScheme))
  {
  }
  virtual ~IWebView() = default;
  IWebView(const IWebView&) = delete;
  IWebView& operator=(const IWebView&) = delete;

  bool IsOpaque() const { return mOpaque; }
  bool GetEnableDevTools() const { return mEnableDevTools; }
  // Empty: no custom scheme.
  const std::string& GetCustomUrlScheme() const { return mCustomUrlScheme; }

  // The web view was made and can take a document.
  virtual void OnWebViewReady() {}
  // Whether a navigation to `url` may go ahead. Every navigation may.
  virtual bool CanNavigateToURL(std::string_view /*url*/) { return true; }
  // One message the page posted, as UTF-8 JSON text.
  virtual void OnMessageFromWebView(const char* jsonText) = 0;

private:
  const bool mOpaque;
  const bool mEnableDevTools;
  const std::string mCustomUrlScheme;
};
