#pragma once

#include <string_view>

// The macOS workspace service the editor uses for links: opens a URL in the system's default handler (the
// browser for web addresses), as NSWorkspace's openURL: does. UI thread only.
class Workspace
{
public:
  virtual ~Workspace() = default;
  // False when the system could not open it.
  virtual bool openURL(std::string_view url) = 0;
};
