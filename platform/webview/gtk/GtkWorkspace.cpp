/*
 * Opens a URL with the desktop's default handler through GTK, freeing any reported error and
 * returning GTK's success flag.
 */
#include "platform/webview/gtk/GtkWorkspace.h"

#include <gtk/gtk.h>
#include <string>

bool GtkWorkspace::openURL(std::string_view url)
{
  const std::string text(url);
  GError* error = nullptr;
  const bool opened = gtk_show_uri_on_window(nullptr, text.c_str(), GDK_CURRENT_TIME, &error);
  if (error != nullptr)
    g_error_free(error);
  return opened;
}
