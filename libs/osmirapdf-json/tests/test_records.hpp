/*
 * Gives the reader small records and enums that each exercise some of its options: defaults,
 * captured values, flattening, secrets, checks after reading, and the different ways of tagging an
 * enum. Each table is a constexpr json_record or json_enum chosen by overload on Tag of the type,
 * and argument-dependent lookup finds it, so it has to stand in a namespace tied to that type.
 * Reading goes down through the tables, a field being read by the table or Form of its own type.
 * Where an enum over a variant lists names, they follow the order of the alternatives, so the two
 * must be changed together.
 */
#pragma once

// Test-only record tables, named as the system names its records, so that the
// refusal texts can be checked word for word.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/json/read.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::json::test_records {

// Desktop records: unknown keys skipped, repeats refused.
struct ChoiceJson {
  std::string value;
  std::string title;
  friend bool operator==(const ChoiceJson&, const ChoiceJson&) = default;
};
constexpr auto json_record(Tag<ChoiceJson>) {
  return record<ChoiceJson>("ChoiceJson", {}, required("value", &ChoiceJson::value),
                            required("title", &ChoiceJson::title));
}

struct Entry {
  std::string id;
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::int64_t last_opened = 0;
  std::optional<std::uint32_t> pages;
  std::optional<std::string> fingerprint;
  std::optional<std::string> bookmark;
};
// The JSON key is given apart from the member, so lastOpened fills last_opened. The optional
// entries go with std::optional members, which can show that a key was left out.
constexpr auto json_record(Tag<Entry>) {
  return record<Entry>("Entry", {}, required("id", &Entry::id), required("path", &Entry::path),
                       required("name", &Entry::name), required("size", &Entry::size),
                       required("lastOpened", &Entry::last_opened), optional("pages", &Entry::pages),
                       optional("fingerprint", &Entry::fingerprint),
                       optional("bookmark", &Entry::bookmark));
}

struct Saved {
  std::uint32_t version = 0;
  std::vector<Entry> entries;
};
constexpr auto json_record(Tag<Saved>) {
  return record<Saved>("Saved", {}, required("version", &Saved::version),
                       required("entries", &Saved::entries));
}

enum class OpenIn { new_tab, new_window };
constexpr auto json_enum(Tag<OpenIn>) {
  return plain_enum<OpenIn>({{"newTab", OpenIn::new_tab}, {"newWindow", OpenIn::new_window}});
}
// The enumerators cannot carry a hyphen, so high_contrast is paired with the text "high-contrast"
// in the table.
enum class PageAppearance { original, sepia, dark, high_contrast };
constexpr auto json_enum(Tag<PageAppearance>) {
  return plain_enum<PageAppearance>({{"original", PageAppearance::original},
                                     {"sepia", PageAppearance::sepia},
                                     {"dark", PageAppearance::dark},
                                     {"high-contrast", PageAppearance::high_contrast}});
}

// A record with defaults, cut to the keys the tests need.
struct Preferences {
  bool remember_recent = true;
  OpenIn open_in = OpenIn::new_tab;
  std::optional<PageAppearance> page_appearance;
};
// The third entry names its form outright, because its member is an optional of the enum. The
// other two use what belongs to their member's type.
constexpr auto json_record(Tag<Preferences>) {
  return record<Preferences>("Preferences", {.defaults = true},
                             defaulted("rememberRecent", &Preferences::remember_recent),
                             defaulted("openIn", &Preferences::open_in),
                             defaulted<FallbackForm<PageAppearance>>("pageAppearance",
                                                                     &Preferences::page_appearance));
}

struct TabRef {
  std::string path;
  std::optional<std::string> bookmark;
  // Holds the JSON under the key as a tree, so no table describes what is inside a view.
  Value view;
};
constexpr auto json_record(Tag<TabRef>) {
  return record<TabRef>("TabRef", {}, required("path", &TabRef::path),
                        optional("bookmark", &TabRef::bookmark), required("view", &TabRef::view));
}

// MoveTo: adjacently tagged, tag "to", content "label".
struct NewWindow : UnitVariant {};
// Has no json_record: the Form specialization at the end of the file reads it from a bare string.
// A window is thus {"to":"window","label":"main"}, with no object under "label".
struct Window {
  std::string label;
};
using MoveTo = std::variant<NewWindow, Window>;
constexpr auto json_enum(Tag<MoveTo>) {
  return adjacently_tagged<MoveTo>("MoveTo", "to", "label", {"newWindow", "window"});
}

// ConsentState: internally tagged, tag "state".
struct NotAsked : UnitVariant {};
struct Asked {
  bool send = false;
};
// Being internally tagged, the field lies beside the tag in one object, as in
// {"send":true,"state":"asked"}, and the tag may come after it.
constexpr auto json_record(Tag<Asked>) {
  return record<Asked>("ConsentState::Asked", {.variant = true}, required("send", &Asked::send));
}
struct Always : UnitVariant {};
using ConsentState = std::variant<NotAsked, Asked, Always>;
constexpr auto json_enum(Tag<ConsentState>) {
  return internally_tagged<ConsentState>("ConsentState", "state", {"notAsked", "asked", "always"});
}
struct CrashSaved {
  // A variant made by default holds its first alternative, so an unfilled CrashSaved stands at
  // NotAsked. Reordering ConsentState would change that.
  ConsentState consent;
};
constexpr auto json_record(Tag<CrashSaved>) {
  // The table name repeats that of the Saved record above. Only the C++ types have to differ, as
  // both stand in one namespace.
  return record<CrashSaved>("Saved", {.defaults = true}, defaulted("consent", &CrashSaved::consent));
}

// EditRequest, with the secret password of "authenticateOwner".
struct Apply {
  // Captured as a tree. In the sorted, last-wins readings {"y":2,"b":3,"y":4} ends as b 3 and y 4,
  // and nesting too deep for the tree is refused here too.
  Value log;
};
constexpr auto json_record(Tag<Apply>) {
  return record<Apply>("EditRequest::Apply", {.variant = true}, required("log", &Apply::log));
}
struct Undo : UnitVariant {};
struct AuthenticateOwner {
  syntax::SecretBytes password;
};
constexpr auto json_record(Tag<AuthenticateOwner>) {
  return record<AuthenticateOwner>("EditRequest::AuthenticateOwner", {.secret = true, .variant = true},
                                   required("password", &AuthenticateOwner::password));
}
using EditRequest = std::variant<Apply, Undo, AuthenticateOwner>;
// The mark is set on the enum as well as on the AuthenticateOwner record, and again on
// SecretHolder: each table through which the password passes carries its own.
constexpr auto json_enum(Tag<EditRequest>) {
  return secret(internally_tagged<EditRequest>("EditRequest", "kind", {"apply", "undo", "authenticateOwner"}));
}

// ItemJson carries its KindJson's keys in its own object.
struct Command {
  std::string id;
  std::string title;
};
constexpr auto json_record(Tag<Command>) {
  return record<Command>("KindJson::Command", {.variant = true}, required("id", &Command::id),
                         required("title", &Command::title));
}
struct Choices {
  std::string id;
  std::vector<ChoiceJson> choices;
};
// Command has an "id" too, so that key cannot tell the two apart; the choice rests on the tag
// "kind".
constexpr auto json_record(Tag<Choices>) {
  return record<Choices>("KindJson::Choices", {.variant = true}, required("id", &Choices::id),
                         required("choices", &Choices::choices));
}
struct Separator : UnitVariant {};
using KindJson = std::variant<Command, Choices, Separator>;
constexpr auto json_enum(Tag<KindJson>) {
  return internally_tagged<KindJson>("KindJson", "kind", {"command", "choices", "separator"});
}
struct ItemJson {
  std::optional<std::string> on;
  KindJson kind;
};
// The flattened member has no key of its own. In {"on":"x","kind":"command","id":"a","title":"B"}
// the key "kind" is the tag of KindJson, and id and title go to its Command.
constexpr auto json_record(Tag<ItemJson>) {
  return record<ItemJson>("ItemJson", {}, optional("on", &ItemJson::on), flatten(&ItemJson::kind));
}

// Frame: untagged.
struct Native {
  std::string module;
  std::uint64_t offset = 0;
  std::optional<std::string> function;
};
constexpr auto json_record(Tag<Native>) {
  return record<Native>("Frame::Native", {.variant = true}, required("module", &Native::module),
                        required("offset", &Native::offset), optional("function", &Native::function));
}
struct Script {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};
constexpr auto json_record(Tag<Script>) {
  return record<Script>("Frame::Script", {.variant = true}, required("file", &Script::file),
                        required("line", &Script::line), required("column", &Script::column));
}
using Frame = std::variant<Native, Script>;
// With no tag, the keys have to decide. The required keys of the two records do not overlap:
// module and offset make a Native, while file, line and column make a Script.
constexpr auto json_enum(Tag<Frame>) { return untagged<Frame>("Frame"); }

// An externally tagged enum: a unit variant by its name, any variant as a one-key map.
struct Fit : UnitVariant {};
struct Zoom {
  double factor = 1;
};
constexpr auto json_record(Tag<Zoom>) {
  return record<Zoom>("ViewJson::Zoom", {.variant = true}, required("factor", &Zoom::factor));
}
using ViewJson = std::variant<Fit, Zoom>;
// The unit variant reads from "fit" and the other from {"zoom":{"factor":2}}. In the sorted
// readings {"zoom":[2]} is refused, so Zoom's fields need their keys there.
constexpr auto json_enum(Tag<ViewJson>) { return externally_tagged<ViewJson>("ViewJson", {"fit", "zoom"}); }

// Engine argument records: unknown keys refused.
struct RotatePage {
  std::uint32_t page = 0;
  std::uint32_t rotate = 0;
};
constexpr auto json_record(Tag<RotatePage>) {
  return record<RotatePage>("RotatePage", {.refuse_unknown = true}, required("page", &RotatePage::page),
                            required("rotate", &RotatePage::rotate));
}
struct RemoveEncryption {};
// With no entries and unknown keys refused, an object with any key in it is turned down.
constexpr auto json_record(Tag<RemoveEncryption>) {
  return record<RemoveEncryption>("RemoveEncryption", {.refuse_unknown = true});
}
enum class Direction { forward, backward };
constexpr auto json_enum(Tag<Direction>) {
  return plain_enum<Direction>({{"forward", Direction::forward}, {"backward", Direction::backward}});
}
struct ReversePages {
  Direction direction = Direction::forward;
};
// Besides the plain name, the direction may be a one-key map holding null:
// {"direction":{"backward":null}} reads, while {"backward":{}} in that place is refused.
constexpr auto json_record(Tag<ReversePages>) {
  return record<ReversePages>("ReversePages", {.refuse_unknown = true},
                              required("direction", &ReversePages::direction));
}

// LinkTarget: externally tagged, every variant carrying a value.
struct ExplicitDestination {
  std::string page;
  double zoom = 0;
  friend bool operator==(const ExplicitDestination&, const ExplicitDestination&) = default;
};
constexpr auto json_record(Tag<ExplicitDestination>) {
  return record<ExplicitDestination>("ExplicitDestination", {.refuse_unknown = true},
                                     required("page", &ExplicitDestination::page),
                                     required("zoom", &ExplicitDestination::zoom));
}
using LinkTarget = std::variant<Newtype<ExplicitDestination>, Newtype<std::string>, Newtype<std::string>>;
// Two alternatives share the type Newtype<std::string>, so they must be reached by index: 1 is
// "named" and 2 is "uri". Access by that type would not compile.
constexpr auto json_enum(Tag<LinkTarget>) {
  return externally_tagged<LinkTarget>("LinkTarget", {"destination", "named", "uri"});
}

// An operation of the log: [name, args] or {"op": name, "args": args}, nothing else.
struct RotateArgs {
  std::uint32_t page = 0;
  std::uint32_t rotate = 0;
  friend bool operator==(const RotateArgs&, const RotateArgs&) = default;
};
// The table is named after the operation and not after the C++ type, as RotatePage is taken above.
// Arguments may come as a list in table order, so [2,180] means page 2 and rotate 180; a third
// element is refused.
constexpr auto json_record(Tag<RotateArgs>) {
  return record<RotateArgs>("RotatePage", {.refuse_unknown = true}, required("page", &RotateArgs::page),
                            required("rotate", &RotateArgs::rotate));
}
struct StripMetadata {
  friend bool operator==(const StripMetadata&, const StripMetadata&) = default;
};
// Having no fields, it reads from both {} and [].
constexpr auto json_record(Tag<StripMetadata>) {
  return record<StripMetadata>("StripMetadata", {.refuse_unknown = true});
}
using Op = std::variant<RotateArgs, StripMetadata>;
// The object form takes the tag before or after its content and also as {"rotatePage":null}. In
// the sorted readings the array form refuses that map as its tag, and an extra key beside "op" and
// "args" is refused.
constexpr auto json_enum(Tag<Op>) {
  return adjacently_tagged<Op>("Op", "op", "args", {"rotatePage", "stripMetadata"},
                               {.array_form = true,
                                .unknown_keys = AdjacentOptions::UnknownKeys::refuse,
                                .tag = AdjacentOptions::TagForm::plain_name});
}

// A value of an XMP property: foreign keys skipped, [type, value] taken too, and a
// test of the dates once the whole value has read.
using XmpValue = std::variant<Newtype<std::string>, Newtype<std::int64_t>, Newtype<std::string>>;

struct SecretHolder {
  EditRequest request;
};
constexpr auto json_record(Tag<SecretHolder>) {
  return record<SecretHolder>("SecretHolder", {.secret = true}, required("request", &SecretHolder::request));
}

}  // namespace osmirapdf::json::test_records

namespace osmirapdf::json {

// Found through Tag and Newtype: the alternatives name no namespace of the tests.
constexpr auto json_enum(Tag<test_records::XmpValue>) {
  // The text and date alternatives have the same type, so the position in this list is all that
  // separates them. check_xmp_value counts on "date" being at index 2.
  return adjacently_tagged<test_records::XmpValue>("XmpValue", "type", "value", {"text", "integer", "date"},
                                                   {.array_form = true,
                                                    .tag = AdjacentOptions::TagForm::plain_name,
                                                    .array_tag = AdjacentOptions::TagForm::plain_name});
}

}  // namespace osmirapdf::json

namespace osmirapdf::json::test_records {

// An empty result means the value passes; a text is the reason for refusing it. Only the date
// alternative is tested, and only for its prefix, so "D:x" passes while the same kind of string
// under "text" is not looked at.
inline std::optional<std::string> check_xmp_value(const XmpValue& value) {
  if (const auto* date = std::get_if<2>(&value); date != nullptr && !date->value.starts_with("D:")) {
    return "a date must be a PDF date string";
  }
  return std::nullopt;
}
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// Takes exactly seven characters with lower-case hex digits: "#a01000" becomes 160, 16, 0, and
// "#A01000" is refused.
inline std::expected<Rgb, std::string> colour_from_text(std::string&& text) {
  // Reads the two characters from at without checking the length, so the size test below must come
  // before the first call.
  const auto hex = [&](std::size_t at) -> std::optional<std::uint8_t> {
    unsigned value = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
      const char c = text[i];
      // A character outside 0-9 and a-f gives -1, which makes the whole pair empty.
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      // For "a0" the value goes from 10 to 10 * 16 + 0 = 160. Two digits reach 255 at most, so the
      // narrowing below loses nothing.
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint8_t>(value);
  };
  const std::unexpected<std::string> refused("a colour is \"#rrggbb\"");
  if (text.size() != 7 || text[0] != '#') return refused;
  const auto red = hex(1), green = hex(3), blue = hex(5);
  // An empty optional is tested by presence, so a component of zero, as in "#000000", still counts
  // as read.
  if (!red || !green || !blue) return refused;
  return Rgb{*red, *green, *blue};
}
// Made by default it holds an empty text, the first alternative of XmpValue, and black.
struct SetXmpProperty {
  XmpValue value;
  Rgb colour;
  friend bool operator==(const SetXmpProperty&, const SetXmpProperty&) = default;
};
// The two fields add a function to the reading in different ways. Checked keeps the value that was
// read and lets check_xmp_value turn it down; Mapped reads a string and lets colour_from_text
// replace it with an Rgb or an error.
constexpr auto json_record(Tag<SetXmpProperty>) {
  return record<SetXmpProperty>(
      "SetXmpProperty", {.refuse_unknown = true, .defaults = true},
      defaulted<Checked<Form<XmpValue>, check_xmp_value>>("value", &SetXmpProperty::value),
      defaulted<Mapped<std::string, Rgb, colour_from_text>>("colour", &SetXmpProperty::colour));
}

// A record of secrets refuses unknown keys without quoting them.
struct SetEncryption {
  syntax::SecretBytes user;
};
constexpr auto json_record(Tag<SetEncryption>) {
  return record<SetEncryption>("SetEncryption", {.refuse_unknown = true, .secret = true},
                               required("user", &SetEncryption::user));
}

}  // namespace osmirapdf::json::test_records

namespace osmirapdf::json {

// The checked state of a command: a boolean or a text.
using CheckedState = std::variant<bool, std::string>;
// The variant is made of standard types alone, so lookup reaches this table only through the
// namespace of Tag. It would not be found in test_records.
constexpr auto json_enum(Tag<CheckedState>) { return untagged<CheckedState>("Checked"); }

// Must be declared before anything reads a Window, and so a MoveTo, since a specialization has to
// precede its first use.
template <>
struct Form<test_records::Window> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, test_records::Window& out) {
    // Reads straight into the label and hands back the string form's result unchanged, so a
    // refusal is the one a plain string would give. S is a parameter so that one body serves each
    // kind of source.
    return Form<std::string>::read(source, out.label);
  }
};

}  // namespace osmirapdf::json
