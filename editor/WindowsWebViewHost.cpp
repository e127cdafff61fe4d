/*
 * Hosts the editor's page in a WebView2 view on Windows. OpenEditor sizes the editor by the
 * window's DPI on its first opening, then starts an asynchronous chain: environment, then
 * controller, then OnControllerCreated, which configures the view and tells the editor it is
 * ready. A shared token, replaced on each opening and dropped by CloseEditor, makes late callbacks
 * from a closed or replaced opening do nothing. Messages from the page go to the editor, except
 * the key-press one, which becomes a space key down posted to the parent window.
 */
#include "editor/WindowsWebViewHost.h"

#include "platform/webview/WebUri.h"

#include <string>
#include <utility>

// These run on every document the view creates, reloads included. They define the send function
// and forward key events as messages whenever focus is not on a text field.
const std::array<std::string_view, 4> WindowsWebViewHost::kDocumentCreatedScripts = {
    "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};",
    "document.addEventListener('keydown', function(e) { if(document.activeElement.type != \"text\") { "
    "IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': "
    "e.altKey, 'isUp': false}); }});",
    "document.addEventListener('keydown', function(e) { if(document.activeElement.type != \"text\") { "
    "IPlugSendMsg('kp32'); }});",
    "document.addEventListener('keyup', function(e) { if(document.activeElement.type != \"text\") { "
    "IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': "
    "e.altKey, 'isUp': true}); }});",
};

namespace
{
// The screen's DPI at 100 % scale.
constexpr float kBaseDpi = 96.0f;
// A posted string arrives as a JSON string: the four letters between double quotes.
constexpr std::string_view kKeyPressMessage = "\"kp32\"";
// ShellExecuteW results above this mean the system opened the address.
constexpr std::intptr_t kShellExecuteSuccessAbove = 32;
} // namespace

WindowsWebViewHost::WindowsWebViewHost(WebViewEditorDelegate& editor, WebView2Loader& loader, Win32Services& system)
    : mEditor(editor), mLoader(loader), mSystem(system)
{
}

WindowsWebViewHost::~WindowsWebViewHost() { CloseEditor(); }

WindowHandle WindowsWebViewHost::OpenEditor(WindowHandle parent)
{
  // Drops any view that is still open or still being created before starting another.
  CloseEditor();
  if (mEditor.IsFirstOpen())
  {
    // Taken once per instance: later openings keep this size, also on a screen with another DPI.
    const std::optional<unsigned> dpi = mSystem.getDpiForWindow(parent);
    // A DPI of 0 (no valid window) would give a 0 by 0 editor: treated as a system without the call.
    const float scale = dpi && *dpi > 0 ? static_cast<float>(*dpi) / kBaseDpi : 1.0f;
    mEditor.SetWindowScale(scale);
    const int width = static_cast<int>(static_cast<float>(mEditor.GetEditorWidth()) * scale);
    const int height = static_cast<int>(static_cast<float>(mEditor.GetEditorHeight()) * scale);
    SetWebViewBounds({0, 0, width, height}, 1.0f);
    mEditor.EditorResize(width, height, true);
    mEditor.SetFirstOpenDone();
  }
  openWebView(parent, {0, 0, mEditor.GetEditorWidth(), mEditor.GetEditorHeight()});
  mEditor.SetParentWindow(parent);
  return parent;
}

void WindowsWebViewHost::openWebView(WindowHandle parent, WindowRect bounds)
{
  mParent = parent;
  mBounds = bounds;
  // Each opening gets a fresh token, and the callbacks hold only a weak copy. Once CloseEditor or
  // a later OpenEditor releases it, they return without touching members.
  mOpening = std::make_shared<int>(0);
  const std::weak_ptr<int> opening = mOpening;

  CoreWebView2EnvironmentOptions options;
  options.userDataFolder = mSystem.getRoamingAppDataFolder() + std::string(kUserDataSubfolder);
  options.targetCompatibleBrowserVersion = std::string(kTargetBrowserVersion);
  mLoader.createCoreWebView2EnvironmentWithOptions(
      options,
      [this, opening, parent](std::unique_ptr<CoreWebView2Environment> environment)
      {
        // If creating the environment fails, the editor is left without a view, and nothing
        // retries.
        if (opening.expired() || environment == nullptr)
          return;
        mEnvironment = std::move(environment);
        mEnvironment->createCoreWebView2Controller(parent,
                                                   [this, opening](std::unique_ptr<CoreWebView2Controller> controller)
                                                   {
                                                     if (!opening.expired())
                                                       OnControllerCreated(std::move(controller));
                                                   });
      });
}

void WindowsWebViewHost::OnControllerCreated(std::unique_ptr<CoreWebView2Controller> controller)
{
  if (controller == nullptr)
    return;
  mController = std::move(controller);
  mCoreWebView = mController->coreWebView2();
  // A controller without a view is kept, but the editor is never told it is ready.
  if (mCoreWebView == nullptr)
    return;

  mController->setIsVisible(true);

  CoreWebView2Settings settings = mCoreWebView->settings();
  settings.isScriptEnabled = true;
  settings.areDefaultScriptDialogsEnabled = true;
  settings.isWebMessageEnabled = true;
  // No browser context menu and no developer tools unless the developer tools are on.
  settings.areDefaultContextMenusEnabled = mEditor.GetEnableDevTools();
  settings.areDevToolsEnabled = mEditor.GetEnableDevTools();
  mCoreWebView->setSettings(settings);

  // These are added before the editor is told the view is ready, so they run for the page it then
  // loads.
  for (std::string_view script : kDocumentCreatedScripts)
    mCoreWebView->addScriptToExecuteOnDocumentCreated(script);

  mCoreWebView->setWebMessageReceivedHandler([this](std::string_view json) { OnWebMessageReceived(json); });
  // Every successfully loaded document is a ready page, a reload too.
  mCoreWebView->setNavigationCompletedHandler(
      [this](bool isSuccess)
      {
        if (isSuccess)
          mEditor.OnWebContentLoaded();
      });
  mCoreWebView->setNewWindowRequestedHandler([this](CoreWebView2NewWindowRequest& request)
                                             { OnNewWindowRequested(request); });

  // Uses mBounds, which SetWebViewBounds may have changed while the view was being created.
  mController->setBounds(mBounds);
  mEditor.OnWebViewReady();
}

void WindowsWebViewHost::OnWebMessageReceived(std::string_view webMessageAsJson)
{
  if (webMessageAsJson == kKeyPressMessage)
  {
    mSystem.postMessage(mParent, Win32Services::kWmKeyDown, Win32Services::kVkSpace, 0);
    return;
  }
  // Copied so the editor receives a zero-terminated string.
  const std::string text(webMessageAsJson);
  mEditor.OnMessageFromWebView(text.c_str());
}

void WindowsWebViewHost::OnNewWindowRequested(CoreWebView2NewWindowRequest& request)
{
  // Addresses that are not web addresses are marked handled, so no window opens for them.
  if (!IsWebUri(request.uri))
  {
    request.handled = true;
    return;
  }
  // When offline, or when the system cannot open the address, the request is left unhandled, which
  // leaves it to the view's own default.
  if (!mSystem.internetGetConnectedState())
    return;
  if (mSystem.shellExecuteOpen(mParent, request.uri) > kShellExecuteSuccessAbove)
    request.handled = true;
}

void WindowsWebViewHost::CloseEditor()
{
  // The token goes first, so callbacks already queued find it expired. A second call only resets
  // members that are already empty.
  mOpening.reset();
  mCoreWebView = nullptr;
  mController.reset();
  mEnvironment.reset();
}

void WindowsWebViewHost::EvaluateJavaScript(std::string_view script)
{
  // Before the view exists or after CloseEditor, scripts are dropped, not queued.
  if (mCoreWebView != nullptr)
    mCoreWebView->executeScript(script);
}

void WindowsWebViewHost::LoadHTML(std::string_view html)
{
  // Pages loaded before OnWebViewReady or after CloseEditor are dropped as well.
  if (mCoreWebView != nullptr)
    mCoreWebView->navigateToString(html);
}

void WindowsWebViewHost::SetWebViewBounds(WindowRect bounds, float /*zoom*/)
{
  // The bounds are stored so that a view still being created picks them up; the zoom is not used.
  mBounds = bounds;
  if (mController)
    mController->setBounds(bounds);
}

bool WindowsWebViewHost::OnKeyDown(const IKeyPress& key)
{
  // Only the space key is taken: it is posted to the editor's parent window as a key down, and
  // every other key returns false.
  if (key.VK != static_cast<int>(Win32Services::kVkSpace))
    return false;
  mSystem.postMessage(mEditor.GetParentWindow(), Win32Services::kWmKeyDown, Win32Services::kVkSpace, 0);
  return true;
}

// Every key up is reported as handled, whichever key it is.
bool WindowsWebViewHost::OnKeyUp(const IKeyPress& /*key*/) { return true; }
