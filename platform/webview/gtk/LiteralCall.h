#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A script that is one call of a global function with literal arguments only, as the plug-in's page calls are
// (SAMFD(90, 40961, "eyJlcSI6..."), SPVFD(3, 0.500000)). GtkWKWebView hands such a script to WebKit as the
// same call with its arguments beside it (see GtkWKWebView::evaluateJavaScript).
struct LiteralCall
{
  std::string function;
  // Numbers as the script's literal reads in JavaScript; strings as their text (they hold no escapes).
  std::vector<std::variant<double, std::string>> arguments;
};

// The call that `script` is, when it is exactly F(A, ...) with blanks allowed between the parts and after one
// closing ";": F an identifier of ASCII letters, digits, "_" and "$" that begins with an upper-case letter (so
// no keyword and none of eval, arguments, await and yield, which read differently inside a function); each A
// either a decimal number (an optional "-", the integer part without leading zeros, an optional fraction, an
// optional exponent) or a double-quoted string of valid UTF-8 without backslash, double quote, line break or
// NUL, whose value is its text. Nothing for any other script, whose meaning this form would not keep. Any
// thread.
std::optional<LiteralCall> ParseLiteralCall(std::string_view script);
