#include "platform/JsonText.h"

std::string JsonText(const nlohmann::json& value)
{
  // nlohmann::json keeps objects in a std::map, so its dump already writes the keys in sorted byte order.
  try
  {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  }
  catch (const nlohmann::json::exception&)
  {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}
