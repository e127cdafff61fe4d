/*
 * Connects a plug-in's editor to an HTML page in a web view. Page calls pass through
 * EvaluateScript, which hands them to the WebViewHost at once or queues them under
 * mPendingScriptsMutex until the page is ready. OnWebContentLoaded marks the page ready, sends the
 * parameter list as JSON text and flushes the queue. Messages the page posts arrive in
 * DispatchPageMessage, which parses the JSON, checks each field's type and range, and routes each
 * message kind to a parameter, tag, MIDI, key or context-menu handler. mPageValues tracks the
 * normalised value last shown for each parameter, so SendChangedParamValuesToPage sends only
 * differences.
 */
#include "platform/WebViewEditorDelegate.h"

#include "platform/Base64.h"
#include "platform/IParam.h"
#include "platform/JsonText.h"
#include "platform/MessageTag.h"
#include "platform/PageCall.h"
#include "platform/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

using nlohmann::json;

namespace
{
// Each piece of a parameter's text is formatted into a buffer of this many bytes, terminator included.
constexpr std::size_t kParamPieceBuffer = 8192;
// A parameter value the page has not been told.
constexpr double kUnknownValue = std::numeric_limits<double>::quiet_NaN();

void appendPiece(std::string& out, std::string_view format, std::initializer_list<FormatArg> args)
{
  // Each piece is cut to 8191 bytes, the room left in kParamPieceBuffer after its terminator.
  std::string piece = FormatText(format, args);
  if (piece.size() > kParamPieceBuffer - 1)
    piece.resize(kParamPieceBuffer - 1);
  out += piece;
}

// `name` is the parameter's name as the text carries it: as it stands, or escaped as a JSON string's
// content when the plain form does not read back.
void appendParamText(const IParam& param, std::string& out, int index, const std::string& name)
{
  // Builds text such as {"id":3, "name":"Gain", "min":0.000000, ..., "label":"dB"}. The numbers
  // use %f, so they carry six decimals whatever the locale, and "type" appears only when
  // GetTypeName gives a text.
  appendPiece(out, "{", {});
  appendPiece(out, "\"id\":%i, ", {index});
  appendPiece(out, "\"name\":\"%s\", ", {name});
  if (const char* type = param.GetTypeName())
    appendPiece(out, "\"type\":\"%s\", ", {type});
  appendPiece(out, "\"min\":%f, ", {param.GetMin()});
  appendPiece(out, "\"max\":%f, ", {param.GetMax()});
  appendPiece(out, "\"default\":%f, ", {param.GetDefault()});
  appendPiece(out, "\"step\":%f, ", {param.GetStep()});
  appendPiece(out, "\"rate\":\"control\",", {});
  appendPiece(out, "\"displayType\":%i,", {static_cast<int>(param.GetDisplayType())});
  // A parameter that shows a text for its value (a switch's "on") needs no unit beside it.
  const char* displayText = param.GetDisplayText(std::trunc(param.Value()));
  const bool showsText = displayText != nullptr && displayText[0] != '\0';
  appendPiece(out, "\"label\":\"%s\"", {showsText ? std::string() : param.GetLabel()});
  appendPiece(out, "}", {});
}

// Keys of a page message. An integer accepts any JSON number, cut toward zero; a value outside the int range
// is no integer.
std::optional<int> readInt(const json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number())
    return std::nullopt;
  if (it->is_number_integer())
  {
    // Unsigned JSON integers are checked only against INT_MAX, since they are never negative.
    if (it->is_number_unsigned())
    {
      const auto v = it->get<json::number_unsigned_t>();
      if (v > static_cast<json::number_unsigned_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
      return static_cast<int>(v);
    }
    const auto v = it->get<json::number_integer_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
      return std::nullopt;
    return static_cast<int>(v);
  }
  // A fractional number is cut first: 3.9 gives 3 and -2.7 gives -2. The negated test also refuses
  // NaN, which fails every comparison.
  const double v = std::trunc(it->get<double>());
  if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()))
    return std::nullopt;
  return static_cast<int>(v);
}

std::optional<double> readNumber(const json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number())
    return std::nullopt;
  // An integer JSON number is returned as a double.
  return it->get<double>();
}

std::optional<bool> readBool(const json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_boolean())
    return std::nullopt;
  return it->get<bool>();
}

const std::string* readString(const json& message, const char* key)
{
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string())
    return nullptr;
  // The pointer refers into `message` and is valid only as long as that object lives.
  return &it->get_ref<const std::string&>();
}

// The virtual key of a browser key code: the codes both agree on keep their value, the keypad's digits
// become the digits, the rest 0.
int virtualKeyFromKeyCode(int keyCode)
{
  if (keyCode == 8 || keyCode == 9 || keyCode == 13 || (keyCode >= 16 && keyCode <= 20) || keyCode == 27 ||
      (keyCode >= 32 && keyCode <= 40) || keyCode == 45 || keyCode == 46 || (keyCode >= 48 && keyCode <= 57) ||
      (keyCode >= 65 && keyCode <= 90) || (keyCode >= 112 && keyCode <= 123))
    return keyCode;
  // The keypad's digit codes 96..105 map to 48..57, so 97 gives 49.
  if (keyCode >= 96 && keyCode <= 105)
    return keyCode - 48;
  return 0;
}

// The kind of a page call for the waiting queue: the page function and its first argument ("SPVFD(3",
// "SAMFD(90").
std::string_view scriptKind(std::string_view script)
{
  // The kind ends before the first comma or closing parenthesis: "SPVFD(3, 0.5)" gives "SPVFD(3".
  // A script with neither is its own kind.
  const std::size_t end = script.find_first_of(",)");
  return end == std::string_view::npos ? script : script.substr(0, end);
}
} // namespace

WebViewEditorDelegate::WebViewEditorDelegate()
    : IWebView(/*opaque*/ true, /*enableDevTools*/ false, /*customUrlScheme*/ "")
{
}

WebViewEditorDelegate::~WebViewEditorDelegate() = default;

void WebViewEditorDelegate::SetWebViewHost(std::unique_ptr<WebViewHost> host) { mHost = std::move(host); }

void* WebViewEditorDelegate::OpenEditorWindow(void* parent) { return mHost ? mHost->OpenEditor(parent) : nullptr; }

void WebViewEditorDelegate::CloseEditorWindow()
{
  if (mHost)
    mHost->CloseEditor();
  // The host closes the web view before the base class runs its closing steps.
  IEditorDelegate::CloseEditorWindow();
}

bool WebViewEditorDelegate::OnEditorKeyDown(const IKeyPress& key) { return mHost ? mHost->OnKeyDown(key) : false; }

bool WebViewEditorDelegate::OnEditorKeyUp(const IKeyPress& key) { return mHost ? mHost->OnKeyUp(key) : false; }

void WebViewEditorDelegate::EvaluateScript(const std::string& script)
{
  if (!mHost)
    return;
  // Hosts that do not wait for the page evaluate the call at once, even before any page has
  // loaded.
  if (mHost->WaitsForPageReady())
    EvaluateScriptWhenReady(script);
  else
    mHost->EvaluateJavaScript(script);
}

void WebViewEditorDelegate::SendMidiToPage(const IMidiMsg& msg)
{
  std::string script = PageCall::SMMFD(msg.status, msg.data1, msg.data2);
  // The call is cut to mMaxScriptLength before it is queued or evaluated.
  PageCall::LimitScriptLength(script, mMaxScriptLength);
  EvaluateScript(script);
}

void WebViewEditorDelegate::SendSysexToPage(const ISysEx& msg) { OnSysexFromDelegate(msg); }

void WebViewEditorDelegate::SendJSONFromDelegate(const json& message)
{
  const std::string text = JsonText(message);
  // The text length is passed as an int to the tagged-message call.
  SendTaggedMessageToPage(kMsgTagJSON, static_cast<int>(text.size()), text.data());
}

void WebViewEditorDelegate::SendParamValueToPage(int paramIdx, double value, bool normalized)
{
  const IParam* param = GetParam(paramIdx);
  // An index without a parameter returns before the page or mPageValues is touched, which keeps
  // notePageValue within range.
  if (param == nullptr)
    return;
  IEditorDelegate::SendParamValueToPage(paramIdx, value, normalized);
  // A plain value is converted with ToNormalized, so mPageValues holds normalised values.
  notePageValue(paramIdx, normalized ? value : param->ToNormalized(value));
}

void WebViewEditorDelegate::SendChangedParamValuesToPage()
{
  // The page's value came through a normalised round trip (0..1 to the plain value and back): a difference
  // below this is no change.
  constexpr double kSameValue = 1e-9;
  for (int i = 0; i < NParams(); ++i)
  {
    const double value = GetParam(i)->GetNormalized();
    const double shown = static_cast<std::size_t>(i) < mPageValues.size() ? mPageValues[i] : kUnknownValue;
    // Written as a negated <= so that a NaN, a value the page was never told, counts as changed.
    // With 0.5 shown and 0.5000000005 now, the difference of 5e-10 counts as no change.
    if (!(std::abs(value - shown) <= kSameValue))
      SendParamValueToPage(i, value, true);
  }
}

void WebViewEditorDelegate::notePageValue(int paramIdx, double normalizedValue)
{
  // Grows the list to NParams on first use, filling it with NaN. paramIdx must be below NParams,
  // which both callers check.
  if (mPageValues.size() < static_cast<std::size_t>(NParams()))
    mPageValues.resize(static_cast<std::size_t>(NParams()), kUnknownValue);
  mPageValues[static_cast<std::size_t>(paramIdx)] = normalizedValue;
}

void WebViewEditorDelegate::OnWebContentLoaded()
{
  std::cout << "OnWebContentLoaded called!" << std::endl;
  {
    // Readiness is set before the list and the queued calls go out, so a page call made from here
    // on is evaluated at once rather than queued.
    std::lock_guard lock(mPendingScriptsMutex);
    mPageReady = true;
  }
  std::cout << "WebView is now ready!" << std::endl;

  json list = {{"id", "params"}};
  json params = json::array();
  for (int i = 0; i < NParams(); ++i)
  {
    const IParam& param = *GetParam(i);
    std::string text;
    ParamToJson(param, text, i);
    // Parsed without exceptions: a text that is not valid JSON comes back discarded.
    json element = json::parse(text, nullptr, /*allow_exceptions*/ false);
    if (element.is_discarded())
    {
      // A name with a quotation mark, backslash or control character: the same text with the name escaped.
      const std::string quoted = json(param.GetName()).dump(-1, ' ', false, json::error_handler_t::replace);
      text.clear();
      appendParamText(param, text, i, quoted.substr(1, quoted.size() - 2));
      element = json::parse(text, nullptr, false);
    }
    // A parameter whose text still does not parse is left out of the list rather than breaking it.
    if (!element.is_discarded())
      params.push_back(std::move(element));
  }
  list["params"] = std::move(params);

  std::cout << "Sending params via SendJSONFromDelegate" << std::endl;
  SendJSONFromDelegate(list);
  // The list goes out before the queued calls are flushed, and OnEditorOpened runs last, once the
  // page has been sent both.
  FlushPendingScripts();
  OnEditorOpened();
}

void WebViewEditorDelegate::EvaluateScriptWhenReady(const std::string& script)
{
  {
    std::lock_guard lock(mPendingScriptsMutex);
    if (!mPageReady)
    {
      const std::string_view kind = scriptKind(script);
      // Each kind has at most one waiting call, since every push first removes its predecessor, so
      // the loop stops at the first match.
      for (auto it = mPendingScripts.begin(); it != mPendingScripts.end(); ++it)
        if (scriptKind(*it) == kind)
        {
          mPendingScripts.erase(it);
          break;
        }
      // When 256 calls wait, the oldest is dropped to make room.
      if (mPendingScripts.size() >= kMaxPendingScripts)
        mPendingScripts.pop_front();
      mPendingScripts.push_back(script);
      return;
    }
  }
  // Evaluated outside the lock, so that an engine that answers at once cannot come back into it.
  if (mHost)
    mHost->EvaluateJavaScript(script);
}

void WebViewEditorDelegate::FlushPendingScripts()
{
  std::deque<std::string> scripts;
  {
    std::lock_guard lock(mPendingScriptsMutex);
    // The queue is swapped out under the lock and evaluated after the lock is released, for the
    // same reason as in EvaluateScriptWhenReady; the member queue is left empty.
    scripts.swap(mPendingScripts);
  }
  for (const std::string& script : scripts)
    if (mHost)
      mHost->EvaluateJavaScript(script);
}

bool WebViewEditorDelegate::IsPageReady() const
{
  std::lock_guard lock(mPendingScriptsMutex);
  return mPageReady;
}

std::size_t WebViewEditorDelegate::NPendingScripts() const
{
  std::lock_guard lock(mPendingScriptsMutex);
  return mPendingScripts.size();
}

void WebViewEditorDelegate::OnWebViewReady()
{
  if (EditorInitFunction)
    EditorInitFunction();
}

void WebViewEditorDelegate::LoadHTML(std::string_view html)
{
  if (mHost)
    mHost->LoadHTML(html);
}

void WebViewEditorDelegate::OnParentWindowResize(int width, int height)
{
  // The web view covers the whole window from its top-left corner at scale 1.
  if (mHost)
    mHost->SetWebViewBounds({0, 0, width, height}, 1.0f);
  EditorResize(width, height, /*platformResize*/ false);
}

void WebViewEditorDelegate::DispatchPageMessage(const char* jsonText)
{
  if (jsonText == nullptr)
    return;
  // Parsed without exceptions; text that is not JSON, or not a JSON object, is dropped.
  const json message = json::parse(jsonText, nullptr, /*allow_exceptions*/ false);
  if (message.is_discarded() || !message.is_object())
    return;
  const std::string* kind = readString(message, "msg");
  if (kind == nullptr)
    return;

  const auto paramIndex = [&]() -> std::optional<int>
  {
    const auto idx = readInt(message, "paramIdx");
    // Only an int within 0..NParams()-1 names a parameter; anything else leaves the message
    // without effect.
    if (!idx || *idx < 0 || *idx >= NParams())
      return std::nullopt;
    return idx;
  };

  if (*kind == "SPVFUI")
  {
    const auto idx = paramIndex();
    const auto value = readNumber(message, "value");
    if (idx && value)
    {
      // The page shows the value it sent (kept within 0..1, as its controls keep it).
      notePageValue(*idx, std::clamp(*value, 0.0, 1.0));
      SetParameterValueFromEditor(*idx, *value);
    }
  }
  else if (*kind == "BPCFUI")
  {
    if (const auto idx = paramIndex())
      BeginParameterEditFromEditor(*idx);
  }
  else if (*kind == "EPCFUI")
  {
    if (const auto idx = paramIndex())
      EndParameterEditFromEditor(*idx);
  }
  else if (*kind == "SAMFUI")
  {
    const std::string* data = readString(message, "data");
    const auto msgTag = readInt(message, "msgTag");
    const auto ctrlTag = readInt(message, "ctrlTag");
    if (data == nullptr || !msgTag || !ctrlTag)
      return;
    // The buffer is sized from the text, so a payload padded with "=" arrives with zero bytes after it.
    const std::size_t size = 3 * data->size() / 4;
    // The size is handed on as an int, so a larger payload is dropped.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return;
    std::vector<unsigned char> buffer(size, 0);
    Base64Decode(*data, buffer.data(), buffer.size());
    OnTaggedMessage(*msgTag, *ctrlTag, static_cast<int>(size), buffer.data());
  }
  else if (*kind == "SMMFUI")
  {
    const auto status = readInt(message, "statusByte");
    const auto data1 = readInt(message, "dataByte1");
    const auto data2 = readInt(message, "dataByte2");
    if (status && data1 && data2)
      SendMidiMsgFromUI({0, static_cast<uint8_t>(*status), static_cast<uint8_t>(*data1), static_cast<uint8_t>(*data2)});
  }
  else if (*kind == "SKPFUI")
  {
    const auto keyCode = readInt(message, "keyCode");
    const std::string* utf8 = readString(message, "utf8");
    const auto shift = readBool(message, "S");
    const auto control = readBool(message, "C");
    const auto alt = readBool(message, "A");
    const auto isUp = readBool(message, "isUp");
    // A key message is handled only when all six fields are present with the right JSON type.
    if (!keyCode || utf8 == nullptr || !shift || !control || !alt || !isUp)
      return;
    IKeyPress key;
    key.VK = virtualKeyFromKeyCode(*keyCode);
    // At most sizeof(key.utf8) - 1 bytes are copied, and longer text is cut.
    utf8->copy(key.utf8, sizeof(key.utf8) - 1);
    key.S = *shift;
    key.C = *control;
    key.A = *alt;
    if (*isUp)
      OnEditorKeyUp(key);
    else
      OnEditorKeyDown(key);
  }
  else if (*kind == "CTXMFUI")
  {
    const auto idx = paramIndex();
    const auto x = readNumber(message, "x");
    const auto y = readNumber(message, "y");
    const auto dpr = readNumber(message, "dpr");
    if (idx && x && y && dpr)
      OnContextMenu(*idx, *x, *y, *dpr);
  }
  else if (*kind == "JSREADY")
  {
    std::cout << "Received JSREADY message from JavaScript - DOM is ready!" << std::endl;
    // Each JSREADY runs the whole loaded sequence again, parameter list included.
    OnWebContentLoaded();
  }
}

void ParamToJson(const IParam& param, std::string& out, int index)
{
  // The name goes in unescaped; OnWebContentLoaded escapes it only when this text fails to parse.
  appendParamText(param, out, index, param.GetName());
}
