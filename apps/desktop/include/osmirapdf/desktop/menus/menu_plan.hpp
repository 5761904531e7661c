#pragma once

// The native menu bar as a plain tree: the description and the live state (the
// focused window's last report, the recent files, the open windows) planned
// into items with native ids, enabled flags and marks, before any shell item
// exists; and the decoding of a picked item's native id back into what it
// stands for. The desktop runs on Linux: what is "mac" only is left out, the
// "other" accelerators used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/args/front_args.hpp"
#include "osmirapdf/desktop/menus/menu_records.hpp"

namespace osmirapdf::desktop {

struct MenuRecentEntry {
  std::string id;
  std::string name;
};

struct MenuWindowEntry {
  std::string label;
  std::string title;
};

// Made afresh for every planning.
struct MenuContext {
  // Only when a window with that label still exists.
  std::optional<std::string> focused{};
  // What the focused window reported last; none before its first report.
  std::optional<std::vector<CommandState>> focused_states{};
  // The recent entries whose file is there, newest first.
  std::vector<MenuRecentEntry> recent{};
  // In window order.
  std::vector<MenuWindowEntry> windows{};
};

enum class CheckState : std::uint8_t { none, clear, set };

struct PlannedItem;

namespace planned {
struct Item {
  std::string native_id;
  std::string text;
  std::optional<std::string> accelerator{};  // in GTK's form
  bool enabled = false;
  CheckState check = CheckState::none;
  friend bool operator==(const Item &, const Item &) = default;
};
struct Predefined {
  PredefinedName name = PredefinedName::about;
  friend bool operator==(const Predefined &, const Predefined &) = default;
};
struct Separator {
  friend bool operator==(const Separator &, const Separator &) = default;
};
struct Submenu {
  std::string title;
  std::vector<PlannedItem> items;
  friend bool operator==(const Submenu &, const Submenu &);
};
} // namespace planned

struct PlannedItem {
  std::variant<planned::Item, planned::Predefined, planned::Separator,
               planned::Submenu>
      value;
  friend bool operator==(const PlannedItem &, const PlannedItem &) = default;
};

struct PlannedMenu {
  std::string title; // "&" marks the access key
  std::vector<PlannedItem> items;
  friend bool operator==(const PlannedMenu &, const PlannedMenu &) = default;
};

// The native ids the planner gives and the decoder reads.
inline constexpr std::string_view kCommandIdPrefix = "cmd:";
inline constexpr std::string_view kLicencesId = "licences";
inline constexpr std::string_view kRecentClearId = "recent-clear";
inline constexpr std::string_view kRecentNoneId = "recent:none";
inline constexpr std::string_view kMoveNoneId = "move:none";
// The command "Clear menu" in "Open recent" stands for.
inline constexpr std::string_view kClearRecentCommand = "file.clear-recent";
inline constexpr std::string_view kMoveToWindowCommand = "tab.move-to-window";

std::vector<PlannedMenu> plan_menus(const MenusJson &menus,
                                    const MenuContext &context);
std::vector<PlannedItem> plan_item(const ItemJson &item,
                                   const MenuContext &context);
bool item_enabled(const MenuContext &context, std::string_view command_id);
// The description's "Mod+Shift+S" as "Ctrl+Shift+S", one-character keys named
// ("Mod++" gives "Ctrl+Equal").
std::string convert_accelerator(std::string_view text);
// One menu's top level without leading, doubled or trailing separators.
std::vector<PlannedItem> collapse_separators(std::vector<PlannedItem> items);

// Accelerator text as `convert_accelerator` gives it, in GTK's parse form
// ("Ctrl+Shift+S" to "<Control><Shift>s"); none when a part is not known.
std::optional<std::string> gtk_accelerator(std::string_view converted);

// A picked item, decoded.
namespace menu_action {
struct Command {
  std::string id;
  std::optional<std::string> arg;
  friend bool operator==(const Command &, const Command &) = default;
};
struct Recent {
  std::string id;
  friend bool operator==(const Recent &, const Recent &) = default;
};
struct Window {
  std::string label;
  friend bool operator==(const Window &, const Window &) = default;
};
struct Link {
  std::string url;
  friend bool operator==(const Link &, const Link &) = default;
};
struct Licences {
  friend bool operator==(const Licences &, const Licences &) = default;
};
struct Ignore {
  friend bool operator==(const Ignore &, const Ignore &) = default;
};
} // namespace menu_action

using MenuAction =
    std::variant<menu_action::Command, menu_action::Recent, menu_action::Window,
                 menu_action::Link, menu_action::Licences, menu_action::Ignore>;

MenuAction decode_menu_id(std::string_view native_id);

// The payload of "menu://command": `arg` is left out when there is none.
struct MenuCommand {
  std::string id;
  std::optional<std::string> arg;
};

constexpr auto json_record(json::Tag<MenuCommand>) {
  return json::record<MenuCommand>("MenuCommand", {}, json::required("id", &MenuCommand::id),
                                   json::omittable("arg", &MenuCommand::arg));
}

} // namespace osmirapdf::desktop
