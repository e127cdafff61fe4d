#pragma once

#include "platform/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

// The tag of a SAMFD call, or nothing when the script is another call.
inline std::optional<int> samfdTag(const std::string& script)
{
  if (script.rfind("SAMFD(", 0) != 0)
    return std::nullopt;
  return std::stoi(script.substr(6));
}

// The JSON payload of a SAMFD call with the given tag, or null when the script is another call. Checks the
// size argument against the base64 text on the way.
inline nlohmann::json samfdPayload(const std::string& script, int tag)
{
  if (samfdTag(script) != tag)
    return nullptr;
  const std::size_t sizeStart = script.find(", ") + 2;
  const std::size_t quote = script.find('"');
  const std::size_t end = script.rfind('"');
  if (quote == std::string::npos || end <= quote || script.substr(end) != "\")")
    return nullptr;
  const std::string base64 = script.substr(quote + 1, end - quote - 1);
  EXPECT_EQ(std::stoul(script.substr(sizeStart)), base64.size() + 1);
  std::string text(base64.size(), '\0');
  text.resize(Base64Decode(base64, text.data(), text.size()));
  return nlohmann::json::parse(text);
}
