#pragma once

// The records the front end sends as command arguments: where a tab moves to
// (move_tab), the parts of a split (write_parts) and the state of the menus' commands
// (menu_state). Unknown keys are skipped; a key given twice is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"

namespace osmirapdf::desktop {

namespace move_to {
struct NewWindow : json::UnitVariant {};
struct Window {
  std::string label;
  friend bool operator==(const Window&, const Window&) = default;
};
}  // namespace move_to

// The `to` argument of move_tab: {"to": "newWindow"} or {"to": "window", "label": …},
// the two keys in either order, or the same as ["newWindow", null] and ["window", …].
using MoveTo = std::variant<move_to::NewWindow, move_to::Window>;

namespace move_to {
constexpr auto json_enum(json::Tag<MoveTo>) {
  return json::adjacently_tagged<MoveTo>("MoveTo", "to", "label", {"newWindow", "window"}, {.array_form = true});
}
}  // namespace move_to

// One file of a split: its name, the element ids of its pages, and whether the user
// agreed to replace a file of that name.
struct PartFile {
  std::string name;
  std::vector<std::string> pages;
  bool replace = false;
  friend bool operator==(const PartFile&, const PartFile&) = default;
};

constexpr auto json_record(json::Tag<PartFile>) {
  return json::record<PartFile>("PartFile", {}, json::required("name", &PartFile::name),
                                json::required("pages", &PartFile::pages),
                                json::required("replace", &PartFile::replace));
}

// A command's check mark: a flag, or the text of the chosen value of a choices item.
using Checked = std::variant<bool, std::string>;

// The enabled and checked state of one menu command, as a window reports it.
struct CommandState {
  std::string id;
  bool enabled = false;
  std::optional<Checked> checked;
  friend bool operator==(const CommandState&, const CommandState&) = default;
};

constexpr auto json_record(json::Tag<CommandState>) {
  return json::record<CommandState>("CommandState", {}, json::required("id", &CommandState::id),
                                    json::required("enabled", &CommandState::enabled),
                                    json::optional("checked", &CommandState::checked));
}

}  // namespace osmirapdf::desktop

namespace osmirapdf::json {

// Where argument-dependent lookup finds it: the alternatives' namespaces are std's.
constexpr auto json_enum(Tag<desktop::Checked>) { return untagged<desktop::Checked>("Checked"); }

// The content of "window" is the label itself.
template <>
struct Form<desktop::move_to::Window> {
  template <class S>
  static ReadResult<void> read(S& source, desktop::move_to::Window& out) {
    return Form<std::string>::read(source, out.label);
  }
};

}  // namespace osmirapdf::json
