/*
 * Declares the value types that the JSON menu description is read into and, beside each, a
 * constexpr function that maps JSON keys or names to its members or enumerators. The mapping
 * functions are overloads told apart by their json::Tag argument. MenusJson holds menus, a menu
 * holds items, and an item holds one alternative of the KindJson variant, chosen by its "kind"
 * key. read_menus turns the text into that tree, and plan_menus takes the tree together with the
 * live state to lay out the menu bar. The types hold plain data and compare member by member.
 */
#pragma once

// The built-in description of the native menus, read once while the program sets
// itself up: menus of items, each item's kind given by `kind` among its own keys.
// Keys the reader does not know (the "$comment" at the top, every menu's "id") are
// skipped at every level.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/record.hpp"

namespace osmirapdf::desktop {

// The platform a menu or item is for; absent: every platform.
enum class MenuPlatform : std::uint8_t { mac, other };

// An absent platform has no name here: the members that use this type are optional, and an empty
// optional stands for every platform.
constexpr auto json_enum(json::Tag<MenuPlatform>) {
  return json::plain_enum<MenuPlatform>({{"mac", MenuPlatform::mac}, {"other", MenuPlatform::other}});
}

// The standard items the application shell provides.
enum class PredefinedName : std::uint8_t {
  about, services, hide, hide_others, show_all, copy, select_all, minimize, zoom, full_screen,
  bring_all_to_front
};

// The JSON names use hyphens where the enumerators use underscores, so "hide-others" reads as
// hide_others. A new enumerator needs its own row here before the description can name it.
constexpr auto json_enum(json::Tag<PredefinedName>) {
  return json::plain_enum<PredefinedName>({{"about", PredefinedName::about},
                                           {"services", PredefinedName::services},
                                           {"hide", PredefinedName::hide},
                                           {"hide-others", PredefinedName::hide_others},
                                           {"show-all", PredefinedName::show_all},
                                           {"copy", PredefinedName::copy},
                                           {"select-all", PredefinedName::select_all},
                                           {"minimize", PredefinedName::minimize},
                                           {"zoom", PredefinedName::zoom},
                                           {"full-screen", PredefinedName::full_screen},
                                           {"bring-all-to-front", PredefinedName::bring_all_to_front}});
}

// One entry of a Choices item. The entries share the item's command id, so `value` is what tells
// the command which of them was picked.
struct ChoiceJson {
  std::string value;  // passed to the command
  std::string title;
  friend bool operator==(const ChoiceJson&, const ChoiceJson&) = default;
};

constexpr auto json_record(json::Tag<ChoiceJson>) {
  return json::record<ChoiceJson>("ChoiceJson", {}, json::required("value", &ChoiceJson::value),
                                  json::required("title", &ChoiceJson::title));
}

namespace menu_kind {

// The accelerators are kept as the description writes them, for instance "Mod+Shift+S";
// convert_accelerator and gtk_accelerator later turn such text into GTK's form.
struct Command {
  std::string id;
  std::string title;
  std::optional<std::string> mac;    // the accelerator on the Mac
  std::optional<std::string> other;  // the accelerator everywhere else
  bool check = false;
  friend bool operator==(const Command&, const Command&) = default;
};
struct Choices {
  std::string id;
  std::string title;
  std::vector<ChoiceJson> choices;
  friend bool operator==(const Choices&, const Choices&) = default;
};
// The initial `about` is only the value of a default-made object; it is no fallback when reading,
// since "name" is a required key.
struct Predefined {
  PredefinedName name = PredefinedName::about;
  friend bool operator==(const Predefined&, const Predefined&) = default;
};
struct Link {
  std::string title;
  std::string url;
  friend bool operator==(const Link&, const Link&) = default;
};
struct Licences {
  std::string title;
  friend bool operator==(const Licences&, const Licences&) = default;
};
// Holds the texts only. The recent files themselves are live state and reach the planner through
// MenuContext::recent.
struct Recent {
  std::string title;
  std::string empty;  // shown when there are none
  std::string clear;  // the last item, which empties the list
  friend bool operator==(const Recent&, const Recent&) = default;
};
// As with Recent, only the fixed texts are here; the open windows come with MenuContext::windows.
struct MoveToWindow {
  std::string title;
  std::string empty;
  friend bool operator==(const MoveToWindow&, const MoveToWindow&) = default;
};
// These two kinds have no keys of their own, so they need no json_record: the "kind" name alone
// says everything.
struct Windows : json::UnitVariant {};
struct Separator : json::UnitVariant {};

// Only "id" and "title" must be present. An item with id "file.save", title "Save" and other
// "Mod+S" gives `other` that text, leaves `mac` empty and `check` false.
constexpr auto json_record(json::Tag<Command>) {
  return json::record<Command>("KindJson::Command", {.variant = true}, json::required("id", &Command::id),
                               json::required("title", &Command::title), json::optional("mac", &Command::mac),
                               json::optional("other", &Command::other), json::defaulted("check", &Command::check));
}
constexpr auto json_record(json::Tag<Choices>) {
  return json::record<Choices>("KindJson::Choices", {.variant = true}, json::required("id", &Choices::id),
                               json::required("title", &Choices::title),
                               json::required("choices", &Choices::choices));
}
constexpr auto json_record(json::Tag<Predefined>) {
  return json::record<Predefined>("KindJson::Predefined", {.variant = true},
                                  json::required("name", &Predefined::name));
}
constexpr auto json_record(json::Tag<Link>) {
  return json::record<Link>("KindJson::Link", {.variant = true}, json::required("title", &Link::title),
                            json::required("url", &Link::url));
}
constexpr auto json_record(json::Tag<Licences>) {
  return json::record<Licences>("KindJson::Licences", {.variant = true},
                                json::required("title", &Licences::title));
}
constexpr auto json_record(json::Tag<Recent>) {
  return json::record<Recent>("KindJson::Recent", {.variant = true}, json::required("title", &Recent::title),
                              json::required("empty", &Recent::empty), json::required("clear", &Recent::clear));
}
constexpr auto json_record(json::Tag<MoveToWindow>) {
  return json::record<MoveToWindow>("KindJson::MoveToWindow", {.variant = true},
                                    json::required("title", &MoveToWindow::title),
                                    json::required("empty", &MoveToWindow::empty));
}

}  // namespace menu_kind

using KindJson = std::variant<menu_kind::Command, menu_kind::Choices, menu_kind::Predefined, menu_kind::Link,
                              menu_kind::Licences, menu_kind::Recent, menu_kind::MoveToWindow,
                              menu_kind::Windows, menu_kind::Separator>;

namespace menu_kind {
// The names pair with the alternatives of KindJson by position: "command" is the first, Command,
// and "separator" the ninth, Separator. Reordering or inserting in one list without the other
// would read items as the wrong kind. The function sits in menu_kind because KindJson is an alias
// of a std::variant: argument-dependent lookup searches the namespaces of the alternatives, not
// the one where the alias is declared.
constexpr auto json_enum(json::Tag<KindJson>) {
  return json::internally_tagged<KindJson>("KindJson", "kind",
                                           {"command", "choices", "predefined", "link", "licences", "recent",
                                            "move-to-window", "windows", "separator"});
}
}  // namespace menu_kind

// A default-made item holds an empty Command, the variant's first alternative.
struct ItemJson {
  std::optional<MenuPlatform> on;
  KindJson kind;
  friend bool operator==(const ItemJson&, const ItemJson&) = default;
};

// Flattening puts the kind's keys in the same JSON object as "on", with no nested object. {"on":
// "mac", "kind": "predefined", "name": "services"} gives `on` mac and `kind` a Predefined whose
// name is services.
constexpr auto json_record(json::Tag<ItemJson>) {
  return json::record<ItemJson>("ItemJson", {}, json::optional("on", &ItemJson::on), json::flatten(&ItemJson::kind));
}

// `on` here limits the whole menu, while the `on` of an item limits that item alone.
struct MenuJson {
  std::string title;
  std::optional<MenuPlatform> on;
  std::vector<ItemJson> items;
  friend bool operator==(const MenuJson&, const MenuJson&) = default;
};

constexpr auto json_record(json::Tag<MenuJson>) {
  return json::record<MenuJson>("MenuJson", {}, json::required("title", &MenuJson::title),
                                json::optional("on", &MenuJson::on), json::required("items", &MenuJson::items));
}

struct MenusJson {
  std::vector<MenuJson> menus;
  friend bool operator==(const MenusJson&, const MenusJson&) = default;
};

// "menus" is the one key read at the top level, and it is required, so a text without it is
// refused rather than read as an empty menu bar.
constexpr auto json_record(json::Tag<MenusJson>) {
  return json::record<MenusJson>("MenusJson", {}, json::required("menus", &MenusJson::menus));
}

// The whole description text; the refusal ends with where reading stopped.
[[nodiscard]] json::ReadResult<MenusJson> read_menus(std::string_view text);

}  // namespace osmirapdf::desktop
