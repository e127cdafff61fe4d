/*
 * Reads JSON numbers as int32 or double, throwing the library's type error 302 for any other type.
 */
#include "plugin/JsonValues.h"

#include <cmath>
#include <limits>
#include <string>

std::int32_t JsonInt32(const nlohmann::json& value)
{
  if (value.is_number_float())
  {
    // A cast of a value outside the int32 range is undefined, and a file can hold 1e300.
    const double v = value.get<double>();
    constexpr double lowest = std::numeric_limits<std::int32_t>::lowest();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(v))
      return 0;
    // The cast itself truncates toward zero: 1e300 becomes 2147483647 and -2.9 becomes -2. The
    // comparisons use trunc, so -2147483648.5 still reaches the cast and gives -2147483648.
    return static_cast<std::int32_t>(std::trunc(v) < lowest ? lowest : std::trunc(v) > highest ? highest : v);
  }
  if (value.is_number() || value.is_boolean())
    return value.get<std::int32_t>();
  throw nlohmann::json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()),
                                           &value);
}

double JsonNumber(const nlohmann::json& value)
{
  // Booleans are rejected here, unlike in JsonInt32.
  if (!value.is_number())
    throw nlohmann::json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()),
                                             &value);
  return value.get<double>();
}
