#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// printf-style formatting that never consults the user's locale: the page calls and the parameter list must
// read the same on a machine whose decimal separator is a comma.
//
//   FormatText("SPVFD(%i, %f)", {3, 0.5})  ->  "SPVFD(3, 0.500000)"
//
// Directives: %i and %d (signed decimal, "-" when negative), %u and %lu (unsigned decimal), %f (fixed point,
// exactly six digits after a "."; "nan", "inf", "-inf" as printf writes them), %s (the text as it is), %%.
// Arguments are taken in order; an integer given to %f is converted, a number given to %i is cut toward zero.
// A directive without an argument, or an unknown one, is written as it stands. Any thread; allocates the
// result.
class FormatArg
{
public:
  FormatArg(int v) : mValue(static_cast<int64_t>(v)) {}
  FormatArg(long v) : mValue(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : mValue(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : mValue(static_cast<uint64_t>(v)) {}
  FormatArg(unsigned long v) : mValue(static_cast<uint64_t>(v)) {}
  FormatArg(unsigned long long v) : mValue(static_cast<uint64_t>(v)) {}
  FormatArg(double v) : mValue(v) {}
  FormatArg(float v) : mValue(static_cast<double>(v)) {}
  FormatArg(const char* v) : mValue(std::string_view(v ? v : "")) {}
  FormatArg(std::string_view v) : mValue(v) {}
  FormatArg(const std::string& v) : mValue(std::string_view(v)) {}

  const std::variant<int64_t, uint64_t, double, std::string_view>& Value() const { return mValue; }

private:
  std::variant<int64_t, uint64_t, double, std::string_view> mValue;
};

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);
// Appends to `out` instead of returning a new text.
void AppendFormatText(std::string& out, std::string_view format, std::initializer_list<FormatArg> args);
