/*
 * Formats text printf-style without consulting the locale. AppendFormatText walks the format once
 * and copies plain characters. For each known directive it takes the next FormatArg, converts that
 * argument's variant value to the directive's kind through the as* helpers, and writes it with
 * std::to_chars through the append* helpers. FormatText wraps the same work around a fresh string.
 */
#include "platform/TextFormat.h"

#include <charconv>
#include <cmath>

namespace
{
// Merges the lambdas given to std::visit into one callable that has every operator(); the
// deduction guide below lets it be built from a braced list.
template <typename... F> struct Overloaded : F...
{
  using F::operator()...;
};
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

void appendSigned(std::string& out, int64_t v)
{
  // 24 bytes hold the longest 64-bit decimal, which is at most 20 characters with its sign.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t v)
{
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

void appendFixed(std::string& out, double v)
{
  // NaN and infinity are spelled as printf writes them, including the sign of a NaN.
  if (std::isnan(v))
  {
    out += std::signbit(v) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(v))
  {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // 1e308 printed fixed has 309 digits before the point; 330 leaves room for sign, point and six decimals.
  char buffer[330];
  // Fixed notation with six decimals: 0.5 becomes "0.500000" and -2 becomes "-2.000000".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  out.append(buffer, result.ptr);
}

int64_t asSigned(const FormatArg& arg)
{
  return std::visit(Overloaded{[](int64_t v) { return v; }, [](uint64_t v) { return static_cast<int64_t>(v); },
                               [](double v)
                               {
                                 // NaN, infinities and magnitudes from 9.2e18 up give 0, which
                                 // keeps the cast within the int64 range; the rest are cut toward
                                 // zero, so -3.7 gives -3.
                                 if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
                                   return int64_t{0};
                                 return static_cast<int64_t>(v);
                               },
                               [](std::string_view) { return int64_t{0}; }},
                    arg.Value());
}

uint64_t asUnsigned(const FormatArg& arg)
{
  return std::visit(Overloaded{[](int64_t v) { return static_cast<uint64_t>(v); }, [](uint64_t v) { return v; },
                               [](double v)
                               {
                                 // Negative values, non-finite values and values from 1.8e19 up
                                 // give 0; 2.9 gives 2.
                                 if (!std::isfinite(v) || v < 0.0 || v >= 1.8e19)
                                   return uint64_t{0};
                                 return static_cast<uint64_t>(v);
                               },
                               [](std::string_view) { return uint64_t{0}; }},
                    arg.Value());
}

double asDouble(const FormatArg& arg)
{
  return std::visit(Overloaded{[](int64_t v) { return static_cast<double>(v); },
                               [](uint64_t v) { return static_cast<double>(v); }, [](double v) { return v; },
                               [](std::string_view) { return 0.0; }},
                    arg.Value());
}

std::string_view asText(const FormatArg& arg)
{
  // Only a text argument prints under %s; a number gives empty text.
  if (const auto* text = std::get_if<std::string_view>(&arg.Value()))
    return *text;
  return {};
}
} // namespace

void AppendFormatText(std::string& out, std::string_view format, std::initializer_list<FormatArg> args)
{
  auto next = args.begin();
  std::size_t i = 0;
  while (i < format.size())
  {
    const char c = format[i];
    // A lone "%" at the end of the format is copied as a plain character.
    if (c != '%' || i + 1 >= format.size())
    {
      out += c;
      ++i;
      continue;
    }
    std::string_view directive = format.substr(i, 2);
    char kind = format[i + 1];
    // "%lu" is handled as "%u", but all three characters are skipped.
    if (kind == 'l' && i + 2 < format.size() && format[i + 2] == 'u')
    {
      directive = format.substr(i, 3);
      kind = 'u';
    }
    if (kind == '%')
    {
      out += '%';
      i += 2;
      continue;
    }
    const bool known = kind == 'i' || kind == 'd' || kind == 'u' || kind == 'f' || kind == 's';
    // An unknown directive such as "%x", or one past the last argument, is copied as written and
    // consumes no argument: "%i %i" with {7} gives "7 %i".
    if (!known || next == args.end())
    {
      out += directive;
      i += directive.size();
      continue;
    }
    const FormatArg& arg = *next++;
    switch (kind)
    {
    case 'i':
    case 'd':
      appendSigned(out, asSigned(arg));
      break;
    case 'u':
      appendUnsigned(out, asUnsigned(arg));
      break;
    case 'f':
      appendFixed(out, asDouble(arg));
      break;
    default:
      out += asText(arg);
      break;
    }
    i += directive.size();
  }
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args)
{
  std::string out;
  AppendFormatText(out, format, args);
  return out;
}
