#pragma once

#include "platform/webview/Workspace.h"

// The workspace service on Linux: opens a URL with the desktop's default handler (gtk_show_uri_on_window).
// GTK main thread.
class GtkWorkspace : public Workspace
{
public:
  bool openURL(std::string_view url) override;
};
