#pragma once

// The display's monitors and pointer in physical desktop pixels. Main thread only.

#include <optional>

#include "osmirapdf/desktop/windows/windows.hpp"

typedef struct _GdkDisplay GdkDisplay;

namespace osmirapdf::desktop {

// The scale of the display's monitors: GDK on X11 has one for all.
int display_scale(GdkDisplay* display);
// The scale of the default display.
int display_scale();

std::optional<MonitorInfo> primary_monitor_now();
std::optional<double> monitor_scale_now(double x, double y);
std::optional<CursorPoint> pointer_position_now();

}  // namespace osmirapdf::desktop
