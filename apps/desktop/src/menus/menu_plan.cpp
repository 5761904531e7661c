/*
 * Turns menu records and the current window state into a plan of plain values, and turns the
 * native id of an item back into an action. plan_menus drops what is meant for another platform,
 * lets plan_item expand the remaining entries through Planner, then tidies the separators. Native
 * ids join the two halves: the prefixes Planner writes are the ones decode_menu_id reads, so they
 * have to change together. Accelerators take a similar path, from the record's spelling through
 * convert_accelerator to a form that gtk_accelerator can read.
 */
#include "osmirapdf/desktop/menus/menu_plan.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace osmirapdf::desktop {

namespace planned {
// Submenus hold planned items, which may be submenus again, so this comparison goes down through
// every level, and the order of the items counts.
bool operator==(const Submenu &a, const Submenu &b) {
  return a.title == b.title && a.items == b.items;
}
} // namespace planned

namespace {

// Every item and menu marked for another platform is left out.
bool for_this_platform(const std::optional<MenuPlatform> &on) {
  // An entry with no platform mark belongs everywhere; a marked one stays only if its mark is
  // other.
  return !on || *on == MenuPlatform::other;
}

// Returns null both when no states are known and when the id is not among them. The pointer leads
// into the context, so it must not outlive it. With duplicate ids the first one wins.
const CommandState *state_of(const MenuContext &context, std::string_view id) {
  if (!context.focused_states)
    return nullptr;
  const auto &states = *context.focused_states;
  const auto found = std::ranges::find_if(
      states, [id](const CommandState &state) { return state.id == id; });
  return found == states.end() ? nullptr : &*found;
}

CheckState mark(bool set) { return set ? CheckState::set : CheckState::clear; }

// A missing state, or one without a checked value, counts as not matching, so callers can pass the
// result of state_of without testing it.
bool checked_is(const CommandState *state, const Checked &wanted) {
  return state != nullptr && state->checked && *state->checked == wanted;
}

PlannedItem item(std::string native_id, std::string text, bool enabled,
                 CheckState check = CheckState::none,
                 std::optional<std::string> accelerator = std::nullopt) {
  return PlannedItem{planned::Item{.native_id = std::move(native_id),
                                   .text = std::move(text),
                                   .accelerator = std::move(accelerator),
                                   .enabled = enabled,
                                   .check = check}};
}

PlannedItem submenu(std::string title, std::vector<PlannedItem> items) {
  return PlannedItem{
      planned::Submenu{.title = std::move(title), .items = std::move(items)}};
}

std::string command_native_id(std::string_view id) {
  return std::string(kCommandIdPrefix) + std::string(id);
}

// One overload for each kind of menu item, chosen by std::visit in plan_item. All return a list,
// because a single record may become several items or none. The context is held by reference and
// has to live through the visit.
struct Planner {
  const MenuContext &context;

  std::vector<PlannedItem> operator()(const menu_kind::Command &command) const {
    CheckState check = CheckState::none;
    // Items that are not checkable keep CheckState::none, which differs from clear, the mark of a
    // checkable item that is off.
    if (command.check)
      check = mark(checked_is(state_of(context, command.id), Checked(true)));
    std::optional<std::string> accelerator;
    if (command.other)
      accelerator = convert_accelerator(*command.other);
    return {item(command_native_id(command.id), command.title,
                 item_enabled(context, command.id), check,
                 std::move(accelerator))};
  }
  std::vector<PlannedItem> operator()(const menu_kind::Choices &choices) const {
    // All choices belong to one command, so they are enabled or disabled together.
    const bool enabled = item_enabled(context, choices.id);
    const CommandState *state = state_of(context, choices.id);
    std::vector<PlannedItem> items;
    for (const ChoiceJson &choice : choices.choices) {
      // The value follows an equals sign after the command id. decode_menu_id cuts at the first
      // one, so a value may contain another equals sign but the command id may not.
      items.push_back(item(command_native_id(choices.id) + "=" + choice.value,
                           choice.title, enabled,
                           mark(checked_is(state, Checked(choice.value)))));
    }
    return {submenu(choices.title, std::move(items))};
  }
  std::vector<PlannedItem>
  operator()(const menu_kind::Predefined &predefined) const {
    return {PlannedItem{planned::Predefined{predefined.name}}};
  }
  std::vector<PlannedItem> operator()(const menu_kind::Link &link) const {
    return {item("link:" + link.url, link.title, true)};
  }
  std::vector<PlannedItem>
  operator()(const menu_kind::Licences &licences) const {
    return {item(std::string(kLicencesId), licences.title, true)};
  }
  std::vector<PlannedItem> operator()(const menu_kind::Recent &recent) const {
    std::vector<PlannedItem> items;
    if (context.recent.empty()) {
      // An empty list still gives a submenu, with one disabled line that says so and without the
      // separator and the clearing item.
      items.push_back(item(std::string(kRecentNoneId), recent.empty, false));
    } else {
      for (const MenuRecentEntry &entry : context.recent)
        items.push_back(item("recent:" + entry.id, entry.name, true));
      items.push_back(PlannedItem{planned::Separator{}});
      items.push_back(item(std::string(kRecentClearId), recent.clear, true));
    }
    return {submenu(recent.title, std::move(items))};
  }
  std::vector<PlannedItem>
  operator()(const menu_kind::MoveToWindow &move) const {
    std::vector<PlannedItem> items;
    // Moving needs a second window. With none or one open, the submenu shows a disabled
    // placeholder instead.
    if (context.windows.size() < 2) {
      items.push_back(item(std::string(kMoveNoneId), move.empty, false));
    } else {
      const CommandState *state = state_of(context, "tab.move-to-new-window");
      // The targets have no states of their own, so they follow the state of the command that
      // moves a tab to a new window.
      const bool movable = state != nullptr && state->enabled;
      for (const MenuWindowEntry &window : context.windows) {
        // The focused window stays in the list but is disabled, since the tab is already there.
        items.push_back(item("move:" + window.label, window.title,
                             movable && window.label != context.focused));
      }
    }
    return {submenu(move.title, std::move(items))};
  }
  // Adds the windows straight to the surrounding menu, not to a submenu, and marks the focused
  // one. With no windows the list is empty, and separators around it are merged later.
  std::vector<PlannedItem> operator()(const menu_kind::Windows &) const {
    std::vector<PlannedItem> items;
    for (const MenuWindowEntry &window : context.windows) {
      items.push_back(item("window:" + window.label, window.title, true,
                           mark(window.label == context.focused)));
    }
    return items;
  }
  std::vector<PlannedItem> operator()(const menu_kind::Separator &) const {
    return {PlannedItem{planned::Separator{}}};
  }
};

// The names of one-character keys.
constexpr std::array<std::pair<char, std::string_view>, 9> kKeyNames{
    {{'+', "Equal"},
     {'=', "Equal"},
     {',', "Comma"},
     {'-', "Minus"},
     {'.', "Period"},
     {'/', "Slash"},
     {'[', "BracketLeft"},
     {'\\', "Backslash"},
     {']', "BracketRight"}}};

// The characters go through unsigned char because std::tolower is undefined for negative values,
// which a plain char may hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return out;
}

} // namespace

// There are three cases. With known states, a command must be listed and enabled. With a focused
// window whose states are not known, everything is disabled. With no focused window, just the
// three commands named here are enabled, as they need no document window.
bool item_enabled(const MenuContext &context, std::string_view command_id) {
  if (context.focused_states) {
    const CommandState *state = state_of(context, command_id);
    return state != nullptr && state->enabled;
  }
  if (!context.focused)
    return command_id == "app.quit" || command_id == "window.new" ||
           command_id == "file.open";
  return false;
}

// std::visit needs an overload for every alternative, so a new kind of item does not compile until
// Planner handles it.
std::vector<PlannedItem> plan_item(const ItemJson &item,
                                   const MenuContext &context) {
  return std::visit(Planner{context}, item.kind);
}

// Drops separators at the start and end and merges runs of them. For example, separator, A,
// separator, separator, B, separator becomes A, separator, B. It looks at one level and does not
// go into submenus.
std::vector<PlannedItem> collapse_separators(std::vector<PlannedItem> items) {
  const auto is_separator = [](const PlannedItem &item) {
    return std::holds_alternative<planned::Separator>(item.value);
  };
  std::vector<PlannedItem> kept;
  for (PlannedItem &item : items) {
    // Comparing with the last item kept, not the last one read, is what shortens a run of any
    // length to one separator.
    if (is_separator(item) && (kept.empty() || is_separator(kept.back())))
      continue;
    kept.push_back(std::move(item));
  }
  if (!kept.empty() && is_separator(kept.back()))
    kept.pop_back();
  return kept;
}

std::vector<PlannedMenu> plan_menus(const MenusJson &menus,
                                    const MenuContext &context) {
  std::vector<PlannedMenu> planned;
  for (const MenuJson &menu : menus.menus) {
    if (!for_this_platform(menu.on))
      continue;
    std::vector<PlannedItem> items;
    for (const ItemJson &entry : menu.items) {
      if (!for_this_platform(entry.on))
        continue;
      for (PlannedItem &made : plan_item(entry, context))
        items.push_back(std::move(made));
    }
    planned.push_back(
        PlannedMenu{.title = "&" + menu.title,
                    .items = collapse_separators(std::move(items))});
  }
  return planned;
}

// Rewrites an accelerator with key names in place of single punctuation characters and Ctrl in
// place of Mod. For example, Mod+Shift+, becomes Ctrl+Shift+Comma. Other modifiers and longer key
// names pass through unchanged.
std::string convert_accelerator(std::string_view text) {
  std::string_view modifiers;
  std::string_view key = text;
  // The plus sign is both the separator and a possible key, so a doubled plus at the end is
  // handled first. Mod++ gives the key + and the modifier Mod, and ends as Ctrl+Equal.
  if (text.size() >= 2 && text.ends_with("++")) {
    key = "+";
    modifiers = text.substr(0, text.size() - 2);
  } else if (const auto plus = text.rfind('+');
             plus != std::string_view::npos) {
    key = text.substr(plus + 1);
    modifiers = text.substr(0, plus);
  }
  std::string key_name(key);
  if (key.size() == 1) {
    const auto named = std::ranges::find(
        kKeyNames, key.front(), &std::pair<char, std::string_view>::first);
    if (named != kKeyNames.end())
      key_name = named->second;
  }
  std::string out;
  while (!modifiers.empty()) {
    const auto plus = modifiers.find('+');
    const std::string_view part = modifiers.substr(0, plus);
    modifiers = plus == std::string_view::npos ? std::string_view()
                                               : modifiers.substr(plus + 1);
    // Empty parts between two plus signs are skipped, so they leave no stray plus in the result.
    if (part.empty())
      continue;
    out += part == "Mod" ? std::string_view("Ctrl") : part;
    out += '+';
  }
  return out + key_name;
}

// Rewrites converted text in GTK's notation: Ctrl+Shift+ArrowLeft becomes <Control><Shift>Left,
// and Ctrl+Minus becomes <Control>minus. Gives nothing for a modifier it does not know or for a
// missing key.
std::optional<std::string> gtk_accelerator(std::string_view converted) {
  const auto last = converted.rfind('+');
  std::string_view rest =
      last == std::string_view::npos ? converted : converted.substr(last + 1);
  // The modifiers keep their last plus sign, so the search in the loop always finds one and plus +
  // 1 never goes past the end.
  std::string_view modifiers = last == std::string_view::npos
                                   ? std::string_view()
                                   : converted.substr(0, last + 1);
  std::string out;
  while (!modifiers.empty()) {
    const auto plus = modifiers.find('+');
    const std::string_view part = modifiers.substr(0, plus);
    modifiers.remove_prefix(plus + 1);
    if (part == "Ctrl") {
      out += "<Control>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt") {
      out += "<Alt>";
    } else {
      return std::nullopt;
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5>
      kKeys{{{"ArrowLeft", "Left"},
             {"ArrowRight", "Right"},
             {"ArrowUp", "Up"},
             {"ArrowDown", "Down"},
             {"Tab", "Tab"}}};
  const auto named = std::ranges::find(
      kKeys, rest, &std::pair<std::string_view, std::string_view>::first);
  if (named != kKeys.end())
    return out + std::string(named->second);
  // Function keys keep their case; letters and the named punctuation are GDK's
  // lower-case names.
  if (rest.size() >= 2 && rest.front() == 'F' &&
      std::isdigit(static_cast<unsigned char>(rest[1])) != 0) {
    return out + std::string(rest);
  }
  if (rest.empty())
    return std::nullopt;
  return out + lower(rest);
}

// Reverses the native ids that Planner writes. Text that fits no known form becomes Ignore, so an
// unexpected id does nothing.
MenuAction decode_menu_id(std::string_view native_id) {
  // Commands are recognised before the split at the colon, so a colon in a command's id or value
  // does no harm. After the prefix, zoom=a=b gives the command zoom with the value a=b.
  if (native_id.starts_with(kCommandIdPrefix)) {
    const std::string_view rest = native_id.substr(kCommandIdPrefix.size());
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos)
      return menu_action::Command{std::string(rest), std::nullopt};
    return menu_action::Command{std::string(rest.substr(0, equals)),
                                std::string(rest.substr(equals + 1))};
  }
  if (native_id == kLicencesId)
    return menu_action::Licences{};
  if (native_id == kRecentClearId)
    return menu_action::Command{std::string(kClearRecentCommand), std::nullopt};
  const auto colon = native_id.find(':');
  if (colon == std::string_view::npos)
    return menu_action::Ignore{};
  const std::string_view prefix = native_id.substr(0, colon);
  // Just the first colon ends the prefix, so an address after link: keeps its own colons.
  const std::string rest(native_id.substr(colon + 1));
  if ((prefix == "move" || prefix == "recent") && rest == "none")
    return menu_action::Ignore{};
  if (prefix == "move")
    return menu_action::Command{std::string(kMoveToWindowCommand), rest};
  if (prefix == "link")
    return menu_action::Link{rest};
  if (prefix == "recent")
    return menu_action::Recent{rest};
  if (prefix == "window")
    return menu_action::Window{rest};
  return menu_action::Ignore{};
}

} // namespace osmirapdf::desktop
