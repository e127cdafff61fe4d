/*
 * Recognises a script that is a single call of a global function with only number and string
 * literals as arguments. A cursor-based Reader walks the text once, and ParseLiteralCall drives it
 * in order: name, opening parenthesis, comma-separated arguments chosen by their first character,
 * closing parenthesis, an optional semicolon, trailing blanks. Any deviation yields nothing rather
 * than a partial call.
 */
#include "platform/webview/gtk/LiteralCall.h"

#include <charconv>
#include <glib.h>

namespace
{
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isNamePart(char c) { return isUpper(c) || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '$'; }

// Reads from `text` at `at`, moving `at` past what it read.
class Reader
{
public:
  explicit Reader(std::string_view text) : mText(text) {}

  bool atEnd() const { return mAt == mText.size(); }
  char peek() const { return atEnd() ? '\0' : mText[mAt]; }
  void skipBlanks()
  {
    while (!atEnd() && isBlank(mText[mAt]))
      ++mAt;
  }
  bool take(char c)
  {
    // peek reports '\0' past the end, so the atEnd check keeps take('\0') from succeeding there.
    if (peek() != c || atEnd())
      return false;
    ++mAt;
    return true;
  }
  std::size_t skipDigits()
  {
    const std::size_t start = mAt;
    while (!atEnd() && isDigit(mText[mAt]))
      ++mAt;
    return mAt - start;
  }

  std::optional<std::string> name()
  {
    // Only an upper-case first letter starts a name; the rest may be lower-case letters, digits,
    // '_' or '$'.
    if (!isUpper(peek()))
      return std::nullopt;
    const std::size_t start = mAt;
    while (!atEnd() && isNamePart(mText[mAt]))
      ++mAt;
    return std::string(mText.substr(start, mAt - start));
  }

  std::optional<double> number()
  {
    const std::size_t start = mAt;
    take('-');
    // A leading zero followed by a digit is a legacy octal literal in JavaScript.
    if (take('0'))
    {
      if (isDigit(peek()))
        return std::nullopt;
    }
    else if (skipDigits() == 0)
      return std::nullopt;
    // A '.' needs at least one digit after it, so "1." and "1.e5" are refused.
    if (take('.') && skipDigits() == 0)
      return std::nullopt;
    if (take('e') || take('E'))
    {
      // One exponent sign, '+' tried first: "1e+-2" stops at '-' with no digits and fails.
      if (!take('+'))
        take('-');
      if (skipDigits() == 0)
        return std::nullopt;
    }
    // Like JavaScript, the nearest double; a literal beyond the doubles' range (JavaScript's Infinity) is
    // left to the engine.
    double value = 0.0;
    const char* first = mText.data() + start;
    const char* last = mText.data() + mAt;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars rereads the whole checked span, sign included, and must consume it all; "-0.5e1"
    // gives -5.
    if (error != std::errc() || end != last)
      return std::nullopt;
    return value;
  }

  std::optional<std::string> string()
  {
    if (!take('"'))
      return std::nullopt;
    const std::size_t start = mAt;
    while (!atEnd())
    {
      const char c = mText[mAt];
      if (c == '"')
      {
        const std::string_view text = mText.substr(start, mAt - start);
        ++mAt;
        // The bytes are checked as UTF-8 only once the closing quote is found; invalid text fails
        // the whole parse.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
          return std::nullopt;
        return std::string(text);
      }
      // Escapes and line breaks end the parse rather than being decoded, so the text between the
      // quotes is exactly the value.
      if (c == '\\' || c == '\n' || c == '\r' || c == '\0')
        return std::nullopt;
      ++mAt;
    }
    return std::nullopt;
  }

private:
  std::string_view mText;
  std::size_t mAt = 0;
};
} // namespace

std::optional<LiteralCall> ParseLiteralCall(std::string_view script)
{
  Reader reader(script);
  LiteralCall call;
  reader.skipBlanks();
  auto function = reader.name();
  if (!function)
    return std::nullopt;
  call.function = std::move(*function);
  reader.skipBlanks();
  if (!reader.take('('))
    return std::nullopt;
  reader.skipBlanks();
  // "F()" is accepted with an empty argument list.
  if (!reader.take(')'))
  {
    while (true)
    {
      reader.skipBlanks();
      // A double quote selects a string argument; anything else must read as a number, so "true"
      // or a name fails.
      if (reader.peek() == '"')
      {
        auto text = reader.string();
        if (!text)
          return std::nullopt;
        call.arguments.emplace_back(std::move(*text));
      }
      else
      {
        const auto number = reader.number();
        if (!number)
          return std::nullopt;
        call.arguments.emplace_back(*number);
      }
      reader.skipBlanks();
      if (reader.take(')'))
        break;
      // After a comma a value must follow, so "F(1,)" fails when the number read meets ')'.
      if (!reader.take(','))
        return std::nullopt;
    }
  }
  reader.skipBlanks();
  // At most one ';' is allowed, then only blanks: "F(1);;" fails.
  if (reader.take(';'))
    reader.skipBlanks();
  if (!reader.atEnd())
    return std::nullopt;
  return call;
}
