#pragma once

// Opaque handle of a native window or view as a host hands it over (a window on Windows, a view on macOS, a
// widget container with GTK). The framework layer passes it through without looking inside.
using WindowHandle = void*;

// A rectangle in the pixels (points on macOS) of the window that holds it; x and y from its top left corner.
struct WindowRect
{
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const WindowRect&) const = default;
};
