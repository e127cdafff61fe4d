/*
 * Tests WindowsWebViewHost against recording fakes of the WebView2 loader and the Win32 services.
 * The tests cover the DPI scaling of the first opening and the order of the web view's set-up
 * before the page loads. They also cover how calls and late completions are dropped when there is
 * no web view or the editor has closed, how key messages reach the host window, and which
 * new-window addresses open in the system browser. WindowsEditor wires a protocol plug-in to the
 * host and lets each test reach the last controller and web view the loader made.
 */
#include "editor/WindowsWebViewHost.h"

#include "editor/EditorPage.h"
#include "platform/webview/RecordingWebView2.h"
#include "platform/webview/RecordingWin32Services.h"
#include "tests/platform/ProtocolPlugin.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace
{
// A plug-in whose editor is the Windows host on the recording WebView2 and Windows services.
struct WindowsEditor
{
  // The default of 96 DPI is the value the scaling cases treat as scale 1.
  explicit WindowsEditor(unsigned dpi = 96)
  {
    system.dpi = dpi;
    auto windowsHost = std::make_unique<WindowsWebViewHost>(plugin, loader, system);
    // The plug-in is handed the host, and host keeps only a raw pointer to it.
    host = windowsHost.get();
    plugin.SetWebViewHost(std::move(windowsHost));
    // Loads a small fixed page, so that tests can check what was navigated to.
    plugin.EditorInitFunction = [this] { plugin.LoadHTML("<html>page</html>"); };
    plugin.SetEditorSize(800, 600);
  }

  // Both accessors dereference the loader's latest object, so they need a controller to have been
  // made.
  RecordingCoreWebView2Controller& controller() { return *loader.lastController(); }
  RecordingCoreWebView2& view() { return *loader.lastCoreWebView2(); }

  // loader and system are declared before plugin. Members are destroyed in reverse order, so the
  // plug-in and the host it holds go first, while the fakes the host uses still exist.
  RecordingWebView2Loader loader;
  RecordingWin32Services system;
  ProtocolPlugin plugin{nullptr};
  WindowsWebViewHost* host = nullptr;
  int parentWindow = 0;
  // The address of an int gives a distinct, non-null handle for the parent window.
  WindowHandle parent = &parentWindow;
};

// 0x0100 is the Win32 key-down message and 0x20 the space virtual key; the window is left null for
// spaceDownAt to fill in.
const RecordingWin32Services::PostedMessage kSpaceDown{nullptr, 0x0100, 0x20, 0};

RecordingWin32Services::PostedMessage spaceDownAt(WindowHandle window)
{
  auto posted = kSpaceDown;
  posted.window = window;
  return posted;
}
} // namespace

TEST(WindowsWebViewHost, FirstOpeningScalesByTheWindowsDpiOnce)
{
  struct Case
  {
    std::optional<unsigned> dpi;
    int width, height;
    float scale;
  };
  // The scale is dpi / 96, so 144 gives 1.5 and 800 x 600 becomes 1200 x 900. With no DPI answer,
  // or an answer of 0, the scale stays 1.
  const Case cases[] = {
      {96u, 800, 600, 1.0f},          {144u, 1200, 900, 1.5f}, {120u, 1000, 750, 1.25f},
      {std::nullopt, 800, 600, 1.0f}, {0u, 800, 600, 1.0f},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.dpi.value_or(9999));
    WindowsEditor editor;
    editor.system.dpi = c.dpi;
    EXPECT_EQ(editor.plugin.OpenEditorWindow(editor.parent), editor.parent);
    EXPECT_EQ(editor.plugin.GetParentWindow(), editor.parent);
    EXPECT_FLOAT_EQ(editor.plugin.GetWindowScale(), c.scale);
    EXPECT_EQ(editor.plugin.GetEditorWidth(), c.width);
    EXPECT_EQ(editor.plugin.GetEditorHeight(), c.height);
    EXPECT_EQ(editor.controller().bounds, (WindowRect{0, 0, c.width, c.height}));
    EXPECT_FALSE(editor.plugin.IsFirstOpen());

    // A later opening on a screen with another DPI keeps the first size and asks nothing.
    editor.plugin.CloseEditorWindow();
    // 192 DPI would double the size. The single DPI request and the unchanged bounds show that the
    // second opening keeps the first result.
    editor.system.dpi = 192u;
    editor.plugin.OpenEditorWindow(editor.parent);
    EXPECT_EQ(editor.system.dpiRequests.size(), 1u);
    EXPECT_EQ(editor.controller().bounds, (WindowRect{0, 0, c.width, c.height}));
  }
}

TEST(WindowsWebViewHost, WebViewIsSetUpThenThePageLoads)
{
  WindowsEditor editor;
  editor.plugin.OpenEditorWindow(editor.parent);

  // One environment is asked for, with the per-user cache folder and the browser version the host
  // passes.
  ASSERT_EQ(editor.loader.environmentRequests().size(), 1u);
  EXPECT_EQ(editor.loader.environmentRequests()[0].userDataFolder,
            "C:\\Users\\user\\AppData\\Roaming\\iPlug2\\WebViewCache");
  EXPECT_EQ(editor.loader.environmentRequests()[0].targetCompatibleBrowserVersion, "110.0.1587.40");
  EXPECT_EQ(editor.loader.controllerRequests(), std::vector<WindowHandle>{editor.parent});

  // The three handlers are installed before setBounds and navigateToString, so that messages from
  // the page and the first navigation's completion do not arrive before they exist.
  const std::vector<std::string> expectedCalls = {
      "setIsVisible",
      "setSettings",
      "addScriptToExecuteOnDocumentCreated",
      "addScriptToExecuteOnDocumentCreated",
      "addScriptToExecuteOnDocumentCreated",
      "addScriptToExecuteOnDocumentCreated",
      "setWebMessageReceivedHandler",
      "setNavigationCompletedHandler",
      "setNewWindowRequestedHandler",
      "setBounds",
      "navigateToString",
  };
  EXPECT_EQ(editor.controller().calls, expectedCalls);
  EXPECT_TRUE(editor.controller().isVisible);
  // Only context menus and developer tools are turned off; every other setting keeps its default.
  CoreWebView2Settings expectedSettings;
  expectedSettings.areDefaultContextMenusEnabled = false;
  expectedSettings.areDevToolsEnabled = false;
  EXPECT_EQ(editor.view().currentSettings, expectedSettings);
  EXPECT_EQ(editor.view().navigatedStrings, std::vector<std::string>{"<html>page</html>"});

  const std::vector<std::string> scripts = {
      R"(function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};)",
      R"(document.addEventListener('keydown', function(e) { if(document.activeElement.type != "text") { IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': false}); }});)",
      R"(document.addEventListener('keydown', function(e) { if(document.activeElement.type != "text") { IPlugSendMsg('kp32'); }});)",
      R"(document.addEventListener('keyup', function(e) { if(document.activeElement.type != "text") { IPlugSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': true}); }});)",
  };
  // The first script defines IPlugSendMsg over postMessage. The rest forward key events outside
  // text fields: keydown as a full record and as the bare "kp32" string, and keyup as a record.
  EXPECT_EQ(editor.view().documentCreatedScripts, scripts);

  // Each successful navigation is a ready page; a failed one is not.
  editor.view().completeNavigation(false);
  EXPECT_EQ(editor.plugin.openedHooks, 0);
  // The captured stdout is dropped, so whatever the completed navigations print stays out of the
  // test log.
  testing::internal::CaptureStdout();
  editor.view().completeNavigation(true);
  editor.view().completeNavigation(true);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(editor.plugin.openedHooks, 2);
  EXPECT_EQ(editor.view().executedScripts.size(), 2u); // the parameter list, twice
}

TEST(WindowsWebViewHost, NoCoreWebViewMeansNoSetUpAndCallsAreDropped)
{
  WindowsEditor editor;
  // The controllers come without a core web view, so no set-up call is made, the init function
  // never runs and the parameter send is dropped.
  editor.loader.setControllersWithoutCoreWebView2(true);
  int loads = 0;
  editor.plugin.EditorInitFunction = [&] { ++loads; };
  editor.plugin.OpenEditorWindow(editor.parent);
  editor.plugin.SendParamValueToPage(0, 0.5, true);
  EXPECT_TRUE(editor.controller().calls.empty());
  EXPECT_EQ(loads, 0);
}

TEST(WindowsWebViewHost, CompletionsAfterTheEditorClosedAreIgnored)
{
  WindowsEditor editor;
  // Completions are held until completePending, so that the editor can close while its environment
  // and controller are still being made.
  editor.loader.setHoldCompletions(true);
  editor.plugin.OpenEditorWindow(editor.parent);
  editor.plugin.SendParamValueToPage(0, 0.5, true); // before the web view exists: lost
  editor.plugin.CloseEditorWindow();
  EXPECT_EQ(editor.plugin.closedHooks, 1);
  // A completion that arrives after closing leaves no controller behind.
  editor.loader.completePending();
  EXPECT_TRUE(editor.loader.controllers().empty());

  editor.plugin.OpenEditorWindow(editor.parent);
  editor.loader.completePending();
  // Two completions are needed before a controller exists.
  editor.loader.completePending();
  ASSERT_EQ(editor.loader.controllers().size(), 1u);
  editor.plugin.SendParamValueToPage(0, 0.5, true);
  // The send made before the web view existed is not replayed. The value is written with six
  // decimals.
  EXPECT_EQ(editor.view().executedScripts, std::vector<std::string>{"SPVFD(0, 0.500000)"});
  editor.plugin.CloseEditorWindow();
  // Closing releases both the controller and the environment.
  EXPECT_TRUE(editor.loader.controllers().empty());
  EXPECT_TRUE(editor.loader.environments().empty());
}

TEST(WindowsWebViewHost, KeysReachTheHostWindowAsSpaceKeyDowns)
{
  WindowsEditor editor;
  editor.plugin.OpenEditorWindow(editor.parent);
  // These are key records shaped as the injected keydown and keyup scripts send them.
  const char* letterDown = R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":false,"C":false,"A":false,"isUp":false})";
  const char* spaceDown = R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})";
  const char* spaceUp = R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":true})";

  // A letter outside a text input: the "kp32" road posts one space key-down, the key record none.
  editor.view().postWebMessage("\"kp32\"");
  editor.view().postWebMessage(letterDown);
  // Key-downs are posted to the parent window the editor was opened in.
  EXPECT_EQ(editor.system.postedMessages, std::vector{spaceDownAt(editor.parent)});
  // The space bar: both roads post one.
  editor.view().postWebMessage("\"kp32\"");
  editor.view().postWebMessage(spaceDown);
  // The space bar adds one message by each road, so 1 + 2 makes 3.
  EXPECT_EQ(editor.system.postedMessages.size(), 3u);
  // Key-ups are handled and post nothing.
  editor.view().postWebMessage(spaceUp);
  EXPECT_EQ(editor.system.postedMessages.size(), 3u);
  EXPECT_TRUE(editor.plugin.OnEditorKeyUp(IKeyPress{}));
  // A key-up reports handled, while a letter's key-down reports not handled, which matches the
  // letter record above that posted nothing.
  EXPECT_FALSE(editor.plugin.OnEditorKeyDown(IKeyPress{.VK = 65}));
  // "kp32" never reaches the dispatcher; other messages do.
  EXPECT_TRUE(editor.plugin.tagged.empty());
  editor.view().postWebMessage(R"({"msg":"SAMFUI","msgTag":5,"ctrlTag":-1,"data":""})");
  editor.view().postWebMessage("");
  // Only the SAMFUI message reaches tagged; the empty message does not.
  EXPECT_EQ(editor.plugin.tagged.size(), 1u);
}

TEST(WindowsWebViewHost, NewWindowsOpenOnlyWebAddressesInTheSystemBrowser)
{
  struct Case
  {
    const char* uri;
    bool connected;
    std::intptr_t shellResult;
    bool opened;
    bool handled;
  };
  // Only http and https addresses, in any letter case, are passed to the shell, while "httpx" is
  // refused. Offline, the request is left unhandled, for the web view's default. A shell result of
  // 2 counts as a failure and also leaves it unhandled, while 42 succeeds. Every other scheme, and
  // the empty address, is marked handled without opening anything.
  const Case cases[] = {
      {"https://quillo.example/about", true, 42, true, true},
      {"HTTP://quillo.example/", true, 42, true, true},
      {"https://quillo.example/about", false, 42, false, false}, // offline: the web view's default
      {"https://quillo.example/about", true, 2, true, false},    // the shell failed
      {"file:///C:/Windows/System32/calc.exe", true, 42, false, true},
      {"javascript:alert(1)", true, 42, false, true},
      {"ms-settings:privacy", true, 42, false, true},
      {"httpx://quillo.example/", true, 42, false, true},
      {"", true, 42, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.uri);
    WindowsEditor editor;
    editor.system.connected = c.connected;
    editor.system.shellResult = c.shellResult;
    editor.plugin.OpenEditorWindow(editor.parent);
    // The fake reports whether the host marked the request as handled.
    const CoreWebView2NewWindowRequest request = editor.view().requestNewWindow(c.uri);
    EXPECT_EQ(request.handled, c.handled);
    if (c.opened)
      EXPECT_EQ(editor.system.shellOpens,
                (std::vector<RecordingWin32Services::ShellOpen>{{editor.parent, std::string(c.uri)}}));
    else
      EXPECT_TRUE(editor.system.shellOpens.empty());
  }
}

TEST(WindowsWebViewHost, PageLoaderHandsTheWholeBuiltDocumentToTheWebView)
{
  WindowsEditor editor;
  // LoadEditorPage puts the real stored page in place of the small test page.
  editor.plugin.EditorInitFunction = [&] { LoadEditorPage(editor.plugin); };
  editor.plugin.OpenEditorWindow(editor.parent);
  ASSERT_EQ(editor.view().navigatedStrings.size(), 1u);
  std::ifstream file(TARVEL_EDITOR_PAGE_DOCUMENT, std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(document.size(), EditorPageDocumentSize());
  // The navigated string must equal the whole built file, in size and in every byte, so a page
  // handed over short fails here.
  EXPECT_EQ(editor.view().navigatedStrings[0], document);
}
