#pragma once

#include "platform/webview/Workspace.h"

#include <string>
#include <vector>

// Recording test double of the workspace: records every URL it is asked to open. UI thread only.
class RecordingWorkspace : public Workspace
{
public:
  bool openURL(std::string_view url) override
  {
    openedURLs.emplace_back(url);
    return opens;
  }

  bool opens = true; // what openURL answers
  std::vector<std::string> openedURLs;
};
