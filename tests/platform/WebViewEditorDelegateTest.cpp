/*
 * Drives the editor delegate through ProtocolPlugin and a recording web-view host: parameter JSON,
 * messages from the page, and scripts sent to the page. Page messages are JSON text sent to
 * DispatchPageMessage; each message kind is checked for field types and ranges, and only then
 * reaches the plug-in or its hooks. Scripts to the page go to the host, or wait in a bounded queue
 * until the first page load when the host waits for page readiness. Once loaded, the page always
 * receives the parameter list first, then any waiting calls, then the opened hook.
 */
#include "platform/WebViewEditorDelegate.h"

#include "platform/Base64.h"
#include "platform/Plugin.h"
#include "platform/TextFormat.h"
#include "platform/webview/RecordingWebViewHost.h"
#include "tests/platform/PageCalls.h"
#include "tests/platform/ProtocolPlugin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using nlohmann::json;

TEST(WebViewEditorDelegate, ParamToJsonWritesThePiecesInTheirOrder)
{
  ProtocolPlugin plugin;
  std::string text = "x";
  // ParamToJson appends to the text it is given, so the leading "x" must survive.
  ParamToJson(*plugin.GetParam(0), text, 0);
  // The step is formatted with FormatText itself, so this expectation holds whatever step the
  // percentage parameter has.
  EXPECT_EQ(text, "x{\"id\":0, \"name\":\"Corrective EQ\", \"type\":\"float\", \"min\":0.000000, "
                  "\"max\":200.000000, \"default\":100.000000, \"step\":" +
                      FormatText("%f", {plugin.GetParam(0)->GetStep()}) +
                      ", \"rate\":\"control\",\"displayType\":0,\"label\":\"%\"}");
  text.clear();
  // Parameter 5 is a switch; its label is empty rather than "%".
  ParamToJson(*plugin.GetParam(5), text, 5); // a switch shows "off", so no unit
  EXPECT_NE(text.find("\"type\":\"bool\""), std::string::npos);
  EXPECT_NE(text.find("\"label\":\"\"}"), std::string::npos);
}

TEST(WebViewEditorDelegate, LoadedPageGetsTheParameterListThenTheOpenedHook)
{
  ProtocolPlugin plugin;
  plugin.OpenEditorWindow(nullptr);
  testing::internal::CaptureStdout();
  // The load prints three lines to stdout and evaluates two scripts: the parameter list, then
  // "opened".
  plugin.OnWebContentLoaded();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OnWebContentLoaded called!\nWebView is now ready!\nSending params via SendJSONFromDelegate\n");

  const auto& scripts = plugin.host().evaluatedScripts;
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], "opened");
  // The second argument -1 is passed to samfdPayload, which unpacks the JSON sent inside the first
  // script.
  const json list = samfdPayload(scripts[0], -1);
  ASSERT_TRUE(list.is_object());
  EXPECT_EQ(list["id"], "params");
  ASSERT_EQ(list["params"].size(), 6u);
  // Sorted keys, the JSON writer's numbers.
  const json& p0 = list["params"][0];
  // This form comes from the JSON library's dump, with keys sorted and numbers written as 100.0,
  // not from ParamToJson's own "%f" text.
  const std::string start = R"({"default":100.0,"displayType":0,"id":0,"label":"%","max":200.0,"min":0.0,)";
  EXPECT_EQ(p0.dump().substr(0, start.size()), start);
  EXPECT_EQ(p0["max"].dump(), "200.0");
  EXPECT_EQ(list["params"][2]["min"].dump(), "-100.0");
  EXPECT_EQ(list["params"][4]["type"], "bool");
  EXPECT_EQ(list["params"][4]["name"], "Constant loudness");
  EXPECT_TRUE(plugin.IsPageReady());
}

TEST(WebViewEditorDelegate, NameThatNeedsEscapingStillReachesThePage)
{
  ProtocolPlugin plugin;
  // A quote, a backslash and a control byte must be escaped on the way to the page, so that the
  // name reads back the same after parsing.
  plugin.GetParam(3)->InitPercentage("Say \"V\" \\ \x01", 0.0, -100.0, 100.0);
  plugin.OpenEditorWindow(nullptr);
  testing::internal::CaptureStdout();
  plugin.OnWebContentLoaded();
  testing::internal::GetCapturedStdout();
  const json list = samfdPayload(plugin.host().evaluatedScripts.at(0), -1);
  ASSERT_EQ(list["params"].size(), 6u);
  EXPECT_EQ(list["params"][3]["name"], "Say \"V\" \\ \x01");
}

TEST(WebViewEditorDelegate, ParameterMessagesAreCheckedBeforeTheyTakeEffect)
{
  struct Case
  {
    const char* message;
    int paramIdx; // -1: nothing changes
    double normalized;
  };
  // A fractional paramIdx is cut toward zero (2.9 becomes 2); an index as text, a value as text,
  // an out-of-range index such as 6, -1 or 1e12, broken JSON, a non-object and a missing or
  // non-string "msg" all change nothing.
  const Case cases[] = {
      {R"({"msg":"SPVFUI","paramIdx":2,"value":0.75})", 2, 0.75},
      {R"({"msg":"SPVFUI","paramIdx":2.9,"value":0.25})", 2, 0.25},
      {R"({"msg":"SPVFUI","paramIdx":2})", -1, 0},
      {R"({"msg":"SPVFUI","paramIdx":6,"value":0.25})", -1, 0},
      {R"({"msg":"SPVFUI","paramIdx":-1,"value":0.25})", -1, 0},
      {R"({"msg":"SPVFUI","paramIdx":"2","value":0.25})", -1, 0},
      {R"({"msg":"SPVFUI","paramIdx":2,"value":"0.25"})", -1, 0},
      {R"({"msg":"SPVFUI","paramIdx":1e12,"value":0.25})", -1, 0},
      {R"({"msg":"SPVFUI","paramIdx":2,"value":0.25)", -1, 0},
      {R"(null)", -1, 0},
      {R"([1,2])", -1, 0},
      {R"("SPVFUI")", -1, 0},
      {R"(not json)", -1, 0},
      {R"({"paramIdx":2,"value":0.25})", -1, 0},
      {R"({"msg":7,"paramIdx":2,"value":0.25})", -1, 0},
      {R"({"msg":"SSMFUI","data":"x"})", -1, 0},
      {"", -1, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    ProtocolPlugin plugin;
    // Every parameter is compared with its value before the message, so a stray change to any
    // other index is caught too.
    std::vector<double> before;
    for (int i = 0; i < 6; ++i)
      before.push_back(plugin.GetParam(i)->GetNormalized());
    plugin.DispatchPageMessage(c.message);
    for (int i = 0; i < 6; ++i)
      EXPECT_DOUBLE_EQ(plugin.GetParam(i)->GetNormalized(), i == c.paramIdx ? c.normalized : before[i]);
    // None of these messages may produce a tagged message record either.
    EXPECT_TRUE(plugin.tagged.empty());
  }
  ProtocolPlugin plugin;
  // A null message pointer must be accepted without a crash.
  plugin.DispatchPageMessage(nullptr);
}

TEST(WebViewEditorDelegate, TaggedMessagesArriveWithTheirDecodedPayload)
{
  ProtocolPlugin plugin;
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":-900,"ctrlTag":-1,"data":"MQ=="})");
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":102,"ctrlTag":-1,"data":"TWl4"})");
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":5,"ctrlTag":3.7,"data":""})");
  // The payload is decoded as sent: unpadded "MQ" gives one byte, while padded "MQ==" gives the
  // three bytes expected below.
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":-900,"ctrlTag":-1,"data":"MQ"})");
  // Dropped: no data, data not a string, a tag missing.
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":-900,"ctrlTag":-1})");
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":-900,"ctrlTag":-1,"data":1})");
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","ctrlTag":-1,"data":"MQ=="})");
  plugin.DispatchPageMessage(R"({"msg":"SAMFUI","msgTag":-900,"data":"MQ=="})");
  // The four messages with a string "data" and both tags are kept; an empty string gives an empty
  // payload.
  ASSERT_EQ(plugin.tagged.size(), 4u);
  EXPECT_EQ(plugin.tagged[0].msgTag, -900);
  EXPECT_EQ(plugin.tagged[0].ctrlTag, -1);
  EXPECT_EQ(plugin.tagged[0].data, (std::vector<unsigned char>{'1', 0, 0}));
  EXPECT_EQ(plugin.tagged[1].data, (std::vector<unsigned char>{'M', 'i', 'x'}));
  EXPECT_EQ(plugin.tagged[2].msgTag, 5);
  // A fractional ctrlTag is cut toward zero, so 3.7 becomes 3.
  EXPECT_EQ(plugin.tagged[2].ctrlTag, 3);
  EXPECT_TRUE(plugin.tagged[2].data.empty());
  EXPECT_EQ(plugin.tagged[3].data, (std::vector<unsigned char>{'1'}));
}

TEST(WebViewEditorDelegate, KeyMessagesBuildTheKeyRecord)
{
  struct Case
  {
    const char* message;
    bool up;
    int vk;
    const char* utf8;
  };
  // The expected VK is not always the raw keyCode: 97 gives 49 and 186 and 41 give 0; the utf8
  // text is cut to four bytes ("Escape" becomes "Esca"), while the three-byte euro sign passes
  // whole.
  const Case cases[] = {
      {R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})", false, 32, " "},
      {R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":true,"C":false,"A":false,"isUp":true})", true, 65, "a"},
      {R"({"msg":"SKPFUI","keyCode":97,"utf8":"1","S":false,"C":false,"A":false,"isUp":false})", false, 49, "1"},
      {R"({"msg":"SKPFUI","keyCode":112,"utf8":"F1","S":false,"C":true,"A":true,"isUp":false})", false, 112, "F1"},
      {R"({"msg":"SKPFUI","keyCode":186,"utf8":"Escape","S":false,"C":false,"A":false,"isUp":false})", false, 0,
       "Esca"},
      {R"({"msg":"SKPFUI","keyCode":41,"utf8":"\u20ac","S":false,"C":false,"A":false,"isUp":false})", false, 0,
       "\xe2\x82\xac"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    ProtocolPlugin plugin;
    plugin.DispatchPageMessage(c.message);
    // A key goes to the up or the down list by its isUp field, and the other list must stay empty.
    const auto& keys = c.up ? plugin.host().keysUp : plugin.host().keysDown;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE((c.up ? plugin.host().keysDown : plugin.host().keysUp).empty());
    EXPECT_EQ(keys[0].VK, c.vk);
    EXPECT_STREQ(keys[0].utf8, c.utf8);
  }
  ProtocolPlugin plugin;
  // A key message without "isUp", or with a modifier that is not a boolean, builds no record.
  plugin.DispatchPageMessage(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false})");
  plugin.DispatchPageMessage(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":0,"C":false,"A":false,"isUp":false})");
  EXPECT_TRUE(plugin.host().keysDown.empty());
  EXPECT_TRUE(plugin.host().keysUp.empty());
}

TEST(WebViewEditorDelegate, OtherKindsReachTheirHooks)
{
  ProtocolPlugin plugin;
  plugin.DispatchPageMessage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100})");
  // A MIDI message without dataByte2 and a context menu for index 9, beyond the six parameters,
  // are dropped.
  plugin.DispatchPageMessage(R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60})");
  plugin.DispatchPageMessage(R"({"msg":"CTXMFUI","paramIdx":1,"x":10,"y":20.5,"dpr":2})");
  plugin.DispatchPageMessage(R"({"msg":"CTXMFUI","paramIdx":9,"x":10,"y":20.5,"dpr":2})");
  ASSERT_EQ(plugin.midi.size(), 1u);
  EXPECT_EQ(plugin.midi[0].status, 144);
  EXPECT_EQ(plugin.midi[0].data2, 100);
  EXPECT_EQ(plugin.contextMenus, std::vector<int>{1});

  plugin.OpenEditorWindow(nullptr);
  testing::internal::CaptureStdout();
  plugin.DispatchPageMessage(R"({"msg":"JSREADY"})");
  plugin.DispatchPageMessage(R"({"msg":"JSREADY"})");
  const std::string out = testing::internal::GetCapturedStdout();
  // 57 is the length of the first printed line, so only the JSREADY message text is compared.
  EXPECT_EQ(out.substr(0, 57), "Received JSREADY message from JavaScript - DOM is ready!\n");
  // Each JSREADY sends the whole opening sequence again.
  const auto& scripts = plugin.host().evaluatedScripts;
  // Two JSREADY messages give two full opening sequences, four scripts in all, with the same
  // parameter list each time.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], scripts[2]);
  EXPECT_EQ(scripts[3], "opened");
}

TEST(WebViewEditorDelegate, CallsWaitForTheFirstReadyPageWhereTheHostWaits)
{
  ProtocolPlugin plugin;
  plugin.host().waitsForPageReady = true;
  plugin.OpenEditorWindow(nullptr);
  plugin.SendParamValueToPage(2, 0.25, true);
  plugin.SendTaggedMessageToPage(90, 3, "abc");
  plugin.SendParamValueToPage(3, 0.5, true);
  EXPECT_TRUE(plugin.host().evaluatedScripts.empty());
  // With the host waiting and no page loaded yet, the three calls are kept in the queue instead of
  // being evaluated.
  EXPECT_EQ(plugin.NPendingScripts(), 3u);

  testing::internal::CaptureStdout();
  plugin.OnWebContentLoaded();
  testing::internal::GetCapturedStdout();
  const auto& scripts = plugin.host().evaluatedScripts;
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_TRUE(samfdPayload(scripts[0], -1).is_object()); // the parameter list first
  EXPECT_EQ(scripts[1], "SPVFD(2, 0.250000)");           // then the waiting calls, in order
  // The tag and the payload's Base64 text appear in the script.
  EXPECT_EQ(scripts[2], "SAMFD(90, 5, \"YWJj\")");
  EXPECT_EQ(scripts[3], "SPVFD(3, 0.500000)");
  EXPECT_EQ(scripts[4], "opened"); // then the opened hook
  EXPECT_EQ(plugin.NPendingScripts(), 0u);

  // Ready for good: later calls go at once, also after the editor closed and opened again.
  plugin.CloseEditorWindow();
  plugin.OpenEditorWindow(nullptr);
  plugin.SendParamValueToPage(1, 1.0, true);
  EXPECT_EQ(scripts.back(), "SPVFD(1, 1.000000)");
  EXPECT_EQ(plugin.NPendingScripts(), 0u);
}

TEST(WebViewEditorDelegate, QueueForAPageThatNeverGetsReadyKeepsTheLatestOfEachKind)
{
  ProtocolPlugin plugin;
  plugin.host().waitsForPageReady = true;
  plugin.OpenEditorWindow(nullptr);
  // Each of the 10000 rounds sends a frame with tag 90, a status with tag -901 and a value for
  // parameter tick % 6.
  for (int tick = 0; tick < 10000; ++tick)
  {
    const std::string frame = std::to_string(tick);
    plugin.SendTaggedMessageToPage(90, static_cast<int>(frame.size()), frame.data());
    plugin.SendTaggedMessageToPage(-901, 1, "x");
    plugin.SendParamValueToPage(tick % 6, 0.5, true);
  }
  // A new call replaces the waiting one of its kind (same tag, or same parameter index), so 30000
  // calls leave eight entries.
  EXPECT_EQ(plugin.NPendingScripts(), 8u); // a frame, a status, six parameters
  // A thousand distinct tags cannot replace each other, so the queue grows only up to
  // kMaxPendingScripts.
  for (int tag = 0; tag < 1000; ++tag)
    plugin.SendTaggedMessageToPage(1000 + tag, 0, nullptr);
  EXPECT_EQ(plugin.NPendingScripts(), WebViewEditorDelegate::kMaxPendingScripts);

  ProtocolPlugin fresh;
  fresh.host().waitsForPageReady = true;
  fresh.OpenEditorWindow(nullptr);
  fresh.SendTaggedMessageToPage(90, 1, "a");
  fresh.SendTaggedMessageToPage(-901, 1, "x");
  // This second frame with tag 90 replaces the first one ("a") and goes to the end of the queue,
  // after the -901 status that was queued between them.
  fresh.SendTaggedMessageToPage(90, 1, "b");
  testing::internal::CaptureStdout();
  fresh.OnWebContentLoaded();
  testing::internal::GetCapturedStdout();
  const auto& scripts = fresh.host().evaluatedScripts;
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[1], "SAMFD(-901, 5, \"eA==\")");
  EXPECT_EQ(scripts[2], "SAMFD(90, 5, \"Yg==\")"); // the later frame, in its own place
}

TEST(WebViewEditorDelegate, EditorWindowGoesThroughTheHost)
{
  ProtocolPlugin plugin;
  int parent = 0;
  EXPECT_EQ(plugin.OpenEditorWindow(&parent), &parent);
  plugin.SendParamValueToPage(0, 0.5, true);
  plugin.CloseEditorWindow();
  // With the web view closed, the script is passed to the host's dropped list and is never queued
  // for a later page.
  plugin.SendParamValueToPage(0, 0.5, true); // no web view: dropped, never queued
  EXPECT_EQ(plugin.host().closes, 1);
  EXPECT_EQ(plugin.host().evaluatedScripts, std::vector<std::string>{"SPVFD(0, 0.500000)"});
  EXPECT_EQ(plugin.host().droppedScripts, std::vector<std::string>{"SPVFD(0, 0.500000)"});

  int loads = 0;
  plugin.EditorInitFunction = [&] { ++loads; };
  // OnWebViewReady runs EditorInitFunction once.
  plugin.OnWebViewReady();
  EXPECT_EQ(loads, 1);
  plugin.LoadHTML("<p>");
  EXPECT_EQ(plugin.host().loadedHTML, std::vector<std::string>{"<p>"});
  // These values are what the delegate reports when nothing has set them.
  EXPECT_TRUE(plugin.IsOpaque());
  EXPECT_FALSE(plugin.GetEnableDevTools());
  EXPECT_TRUE(plugin.GetCustomUrlScheme().empty());
}

TEST(WebViewEditorDelegate, MidiGoesToThePageAndSysexToItsHookOnly)
{
  struct SysexPlugin : ProtocolPlugin
  {
    void OnSysexFromDelegate(const ISysEx& msg) override { sysexSizes.push_back(msg.size); }
    std::vector<int> sysexSizes;
  } plugin;
  plugin.OpenEditorWindow(nullptr);
  plugin.SendMidiToPage({0, 144, 60, 100});
  const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
  plugin.SendSysexToPage({0, bytes, 3});
  // Plain MIDI becomes an SMMFD script, while the SysEx message reaches only OnSysexFromDelegate
  // and adds no script.
  EXPECT_EQ(plugin.host().evaluatedScripts, std::vector<std::string>{"SMMFD(144, 60, 100)"});
  EXPECT_EQ(plugin.sysexSizes, std::vector<int>{3});
}
