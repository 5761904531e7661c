/*
 * Creates document windows, picks the window that takes new documents, and keeps titles, themes
 * and background colours up to date. The work on screen goes through WindowShell, while the
 * registry in the context supplies labels, focus order and the last known system theme. A theme
 * preference either forces light or dark or leaves the choice to the system, and the functions
 * here share that rule through forced_theme. Failures that leave a usable window are logged, the
 * others are returned.
 */
#include <algorithm>

#include "error/log.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr LogicalSize kLargestDefault{1200, 800};
constexpr LogicalSize kSmallestWindow{640, 480};
constexpr double kMonitorShare = 0.9;

// Nothing means that the system's theme applies.
std::optional<Appearance> forced_theme(Theme preference) {
  switch (preference) {
    case Theme::light:
      return Appearance::light;
    case Theme::dark:
      return Appearance::dark;
    default:
      return std::nullopt;
  }
}

void warn_windows(std::string_view fixed, std::string_view error) { logger(kWindowsLogTarget)->warn("{}{}", fixed, error); }

void place_at_pointer(WindowShell& shell, std::string_view label, const Placement& placement) {
  if (!placement) return;
  if (auto moved = shell.move_window(label, placement->x, placement->y); !moved) {
    warn_windows("could not place a new window under the cursor: ", moved.error().message);
  }
}

}  // namespace

// Takes 0.9 of the monitor in logical pixels, held between the smallest and the largest size. 1920
// by 1080 at scale 1 gives 1728 by 972, cut to 1200 by 800; at scale 2 it gives 864 by 486.
LogicalSize default_inner_size(const std::optional<MonitorInfo>& monitor) {
  // Written as a negation so that a NaN scale is caught along with zero and negative ones.
  if (!monitor || !(monitor->scale > 0)) return kLargestDefault;
  const auto side = [](double physical, double scale, double least, double most) {
    return std::min(most, std::max(least, kMonitorShare * (physical / scale)));
  };
  return {side(monitor->width, monitor->scale, kSmallestWindow.width, kLargestDefault.width),
          side(monitor->height, monitor->scale, kSmallestWindow.height, kLargestDefault.height)};
}

// Builds the window, paints and places it, and shows it last, so that it doesn't appear with the
// wrong ground or in the wrong spot first.
std::expected<void, DesktopError> create_window(const WindowContext& context, std::string_view label,
                                                const Placement& placement) {
  WindowShell& shell = context.shell;
  const LogicalSize inner = default_inner_size(shell.primary_monitor());
  const Theme preference = context.theme();
  const WindowSettings settings{.label = std::string(label),
                                .title = std::string(kProductTitle),
                                .inner = inner,
                                .minimum = kSmallestWindow,
                                .theme = forced_theme(preference),
                                .centred = label == "main" && !placement};
  if (auto built = shell.build_window(settings); !built) return built;
  // Asked only when no theme is forced, or the forced one could be recorded as the system's.
  if (!settings.theme) {
    if (const auto reported = shell.window_theme(label)) context.windows.set_system_theme(*reported);
  }
  set_window_background(shell, label, preference, std::nullopt);
  place_at_pointer(shell, label, placement);
  if (auto shown = shell.show_window(label); !shown) {
    // Without this a failed show would leave a hidden window behind under its label.
    shell.destroy_window(label);
    return std::unexpected(desktop_error::Shell{shown.error()});
  }
  // The window manager may have moved it again while mapping it.
  place_at_pointer(shell, label, placement);
  return {};
}

std::expected<std::string, DesktopError> new_document_window(const WindowContext& context,
                                                             const Placement& placement) {
  // The number is used up even if the creation fails; the next attempt gets a higher one.
  std::string label = context.windows.next_label();
  if (auto created = create_window(context, label, placement); !created) return std::unexpected(created.error());
  emit_windows_changed(context.shell);
  return label;
}

// Prefers the window focused last, then the first in window order, and opens a new one only when
// there is none.
std::expected<std::string, DesktopError> window_for_documents(const WindowContext& context) {
  // The focus order is kept apart from the shell, so the label is checked against the windows that
  // exist now.
  if (auto last = context.windows.last_focused_window(); last && context.shell.has_window(*last)) return *last;
  const std::vector<std::string> labels = context.shell.window_labels();
  // The first of the least in window order, as the shell lists them.
  const auto first = std::ranges::min_element(labels, [](const std::string& a, const std::string& b) {
    return window_order_less(a, b);
  });
  if (first != labels.end()) return *first;
  return new_document_window(context, std::nullopt);
}

std::vector<WindowListEntry> list_windows(WindowShell& shell, std::string_view asking) {
  std::vector<WindowListEntry> entries;
  for (std::string& label : shell.window_labels()) {
    if (label == asking) continue;
    // Read before the label is moved into the entry. A title that can't be read becomes an empty
    // one.
    std::string title = shell.window_title(label).value_or(std::string());
    entries.push_back(WindowListEntry{.label = std::move(label), .title = std::move(title)});
  }
  // Stable, so labels that compare equal, such as two without a number, keep the shell's order.
  std::ranges::stable_sort(entries, [](const WindowListEntry& a, const WindowListEntry& b) {
    return window_order_less(a.label, b.label);
  });
  return entries;
}

void emit_windows_changed(WindowShell& shell) {
  if (auto sent = shell.emit_all(kWindowsChangedEvent, "null"); !sent) {
    warn_windows("could not tell the windows they changed: ", sent.error().message);
  }
}

// The event carries the document id as a bare JSON number.
void show_tab(WindowShell& shell, std::string_view label, protocol::DocId doc) {
  shell.bring_forward(label);
  if (auto sent = shell.emit_to(label, kTabActivateEvent, std::to_string(doc)); !sent) {
    warn_windows("could not tell a window to show a tab: ", sent.error().message);
  }
}

// " report.pdf " becomes "report.pdf", a dash and the product title. A missing or blank name gives
// the product title alone.
std::string window_title_for(const std::optional<std::string>& name) {
  const std::string_view trimmed = name ? syntax::trim_unicode_white_space(*name) : std::string_view();
  if (trimmed.empty()) return std::string(kProductTitle);
  return std::string(trimmed) + " \u2014 " + std::string(kProductTitle);
}

std::expected<void, DesktopError> set_window_title(WindowShell& shell, std::string_view label,
                                                   const std::optional<std::string>& name) {
  if (auto set = shell.set_window_title(label, window_title_for(name)); !set) {
    return std::unexpected(desktop_error::Shell{set.error()});
  }
  emit_windows_changed(shell);
  return {};
}

// The preference decides first, then the appearance passed in, then the window's own theme; if
// none is known the light colour is used. With a dark preference, an appearance of light changes
// nothing.
void set_window_background(WindowShell& shell, std::string_view label, Theme preference,
                           std::optional<Appearance> appearance) {
  std::optional<Appearance> used = forced_theme(preference);
  if (!used) used = appearance;
  if (!used) used = shell.window_theme(label);
  const Rgba colour = used == Appearance::dark ? kDarkBackground : kLightBackground;
  constexpr std::string_view kFailed = "could not set the window's background colour: ";
  if (auto set = shell.set_window_background(label, colour); !set) {
    warn_windows(kFailed, set.error().message);
    // The view isn't tried after the window failed, so a failure is logged once.
    return;
  }
  if (auto set = shell.set_view_background(label, colour); !set) warn_windows(kFailed, set.error().message);
}

// Takes in the appearance a window reports and repaints its ground to match the preference.
void window_prefs(const WindowContext& context, std::string_view label, Appearance reported) {
  if (!context.shell.has_window(label)) return;
  const Theme preference = context.theme();
  const std::optional<Appearance> forced = forced_theme(preference);
  if (!forced) {
    context.windows.set_system_theme(reported);
  } else if (*forced != reported) {
    // With dark forced and light reported, the light must come from the system: it is remembered,
    // and dark is set again. A report equal to the forced theme says nothing about the system, so
    // it isn't recorded.
    context.windows.set_system_theme(reported);
    if (auto set = context.shell.set_window_theme(label, forced); !set) {
      warn_windows("could not re-apply the window's theme: ", set.error().message);
    }
  }
  set_window_background(context.shell, label, preference, reported);
}

void apply_theme_preference(const WindowContext& context, Theme preference) {
  WindowShell& shell = context.shell;
  for (const std::string& label : shell.window_labels()) {
    std::optional<Appearance> theme = forced_theme(preference);
    // Still empty if no system theme was ever recorded; the shell is then told to force none.
    if (!theme) theme = context.windows.system_theme();
    if (auto set = shell.set_window_theme(label, theme); !set) {
      warn_windows("could not set the window's theme: ", set.error().message);
    }
    if (theme) {
      set_window_background(shell, label, preference, theme);
      continue;
    }
    // The window's own theme is known only once the shell has followed the desktop.
    auto later = [&shell, label, preference] { set_window_background(shell, label, preference, std::nullopt); };
    // The call may run after this function has returned, so it holds copies of the label and
    // preference. The shell is held by reference and must still exist then. If posting fails, the
    // ground is set at once from what the window reports now.
    if (auto posted = shell.post_to_main(later); !posted) {
      warn_windows("could not schedule ground update: ", posted.error().message);
      set_window_background(shell, label, preference, std::nullopt);
    }
  }
}

}  // namespace osmirapdf::desktop
