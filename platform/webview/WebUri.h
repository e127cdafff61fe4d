#pragma once

#include <string_view>

// Whether `uri` is a web address: its scheme (the text before the first ":") is http or https, in any case.
// Links from the editor page open in the system browser only then; a file, script or program address
// from a page must never reach the system's handler of that scheme. Any thread.
constexpr bool IsWebUri(std::string_view uri)
{
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto schemeIs = [&](std::string_view scheme)
  {
    if (uri.size() <= scheme.size() || uri[scheme.size()] != ':')
      return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (lower(uri[i]) != scheme[i])
        return false;
    return true;
  };
  return schemeIs("http") || schemeIs("https");
}
