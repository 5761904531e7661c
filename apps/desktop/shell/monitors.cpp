/*
 * Answers questions about monitors and the pointer by asking GDK afresh each time and converting
 * its logical units to physical pixels. Lookups that find nothing return nullopt, while the scale
 * falls back to 1.
 */
#include "monitors.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace osmirapdf::desktop {

int display_scale(GdkDisplay* display) {
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  // Some displays name no primary monitor; the first one then stands in.
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

int display_scale() { return display_scale(gdk_display_get_default()); }

std::optional<MonitorInfo> primary_monitor_now() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  // GDK's geometry is in logical units: 1280 by 720 at scale 2 becomes 2560 by 1440.
  return MonitorInfo{area.width * scale, area.height * scale, scale};
}

std::optional<double> monitor_scale_now(double x, double y) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  const int global = display_scale(display);
  // Floor keeps points left of the origin outside: -1 at scale 2 gives -1, where a plain cast
  // would give 0.
  const int lx = static_cast<int>(std::floor(x / global));
  const int ly = static_cast<int>(std::floor(y / global));
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, lx, ly);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // GDK returns the nearest monitor for a point on none, so the bounds are checked. The far edges
  // are exclusive: with width 1920 from 0, 1919 is inside and 1920 is not.
  if (lx < area.x || ly < area.y || lx >= area.x + area.width || ly >= area.y + area.height) return std::nullopt;
  return gdk_monitor_get_scale_factor(monitor);
}

std::optional<CursorPoint> pointer_position_now() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const double scale = display_scale(display);
  return CursorPoint{x * scale, y * scale};
}

}  // namespace osmirapdf::desktop
