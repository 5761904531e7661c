// Command arguments as the front end sends them: the argument frame's texts, the
// records and enums read from arguments, and the edit request with its secret.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/args/edit_request_json.hpp"
#include "osmirapdf/desktop/args/front_args.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"

namespace osmirapdf::desktop {
namespace {

// A text that does not parse fails the test with that text, then an empty object stands in for it.
// The helper returns a value, so it uses EXPECT, as gtest's ASSERT macros only work in functions
// returning void; without the fallback the caller would read through an empty result.
CommandArgs args(std::string_view text) {
  auto parsed = CommandArgs::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::move(*parsed) : CommandArgs(json::Value(json::Object{}));
}

// Flattens a read into one string, so that a table can compare successes and refusals in the same
// way. The value that was read is dropped here; ReadsTheValuesAsSent checks values.
template <class T>
std::string outcome(const std::expected<T, ArgError>& read) {
  return read ? std::string("(read)") : read.error().message;
}

// The helpers from here to `several` share one signature, so that each fits the function pointer
// in Case. This one passes no argument or command name: edit_request_from_json supplies `request`
// and `edit_document` itself, as its refusals show.
std::string edit(const CommandArgs& a) { return outcome(edit_request_from_json(a)); }
// The argument name and the command name given to read_arg both reappear in the refusal, so they
// must match the texts in the table. The call to std::move in `args` is qualified and does not
// meet this function.
std::string move(const CommandArgs& a) { return outcome(read_arg<MoveTo>(a, "to", "move_tab")); }
std::string parts(const CommandArgs& a) {
  return outcome(read_arg<std::vector<PartFile>>(a, "parts", "write_parts"));
}
std::string state(const CommandArgs& a) {
  return outcome(read_arg<std::vector<CommandState>>(a, "state", "menu_state"));
}
std::string several(const CommandArgs& a) {
  return outcome(read_arg<SeveralAnswer>(a, "answer", "answer_several"));
}

// Whole messages are compared, so any change of wording, quoting or order in a refusal breaks a
// row here.
TEST(CommandArgsTest, RefusalsNameTheArgumentAndTheCommand) {
  // `read` picks the type to read, `args` is the whole argument object as JSON text, and `refusal`
  // is the expected message, or "(read)" when the read must succeed.
  struct Case {
    std::string (*read)(const CommandArgs&);
    std::string_view args;
    std::string_view refusal;
  };

  // Keys may come in any order, so the tag may follow its content, and an unknown key such as
  // `extra` is passed over. Records also read from arrays by position: ["b.pdf",[],true] is a
  // PartFile. Lengths count what is left after a tag: ["apply"] has used its only element as the
  // tag, hence length 0, while the untagged ["b.pdf",[]] reports 2. A repeated key is refused
  // before a missing one is reported: two `kind` keys without `log` give the duplicate. Names are
  // case-sensitive, so `Apply` is unknown.
  const Case cases[] = {
      {edit, R"({"request":{"kind":"undo","log":"[]"}})", "(read)"},
      {edit, R"({"request":{"log":"[]","kind":"apply"}})", "(read)"},
      {edit, R"({"request":{"kind":"authenticateOwner","password":""}})", "(read)"},
      {edit, R"({"request":["previewSanitise","[\"scripts\"]"]})", "(read)"},
      {edit, R"({"request":{"kind":"apply"}})",
       "invalid args `request` for command `edit_document`: missing field `log`"},
      {edit, R"({"request":{"kind":"Apply"}})",
       "invalid args `request` for command `edit_document`: unknown variant `Apply`, expected one of `apply`, "
       "`undo`, `redo`, `previewSanitise`, `cancelRewrite`, `cancelEncryption`, `redoProtection`, "
       "`authenticateOwner`, `security`"},
      // The whole request is secret: a misplaced text is never quoted.
      {edit, R"({"request":"undo"})",
       "invalid args `request` for command `edit_document`: invalid type: string, expected internally tagged "
       "enum EditRequest"},
      {edit, R"({"request":{"kind":"apply","log":{"ops":[]}}})",
       "invalid args `request` for command `edit_document`: invalid type: map, expected a string"},
      {edit, R"({"request":{"log":"[]"}})",
       "invalid args `request` for command `edit_document`: missing field `kind`"},
      {edit, R"({"request":{"kind":"apply","kind":"undo"}})",
       "invalid args `request` for command `edit_document`: duplicate field `kind`"},
      {edit, R"({"request":{"kind":"authenticateOwner","password":"a","password":"a"}})",
       "invalid args `request` for command `edit_document`: duplicate field `password`"},
      {edit, R"({"request":["apply"]})",
       "invalid args `request` for command `edit_document`: invalid length 0, expected struct variant "
       "EditRequest::Apply with 1 element"},
      {edit, R"({"doc":1})",
       "invalid args `request` for command `edit_document`: command edit_document missing required key request"},
      {move, R"({"to":{"label":"doc-2","to":"window"}})", "(read)"},
      {move, R"({"to":{"to":"newWindow","extra":[1]}})", "(read)"},
      {move, R"({"to":["window","doc-2"]})", "(read)"},
      {move, R"({"to":["newWindow",null]})", "(read)"},
      {move, R"({"to":{"to":"newWindow","label":"doc-2"}})",
       "invalid args `to` for command `move_tab`: invalid type: string \"doc-2\", expected unit"},
      {move, R"({"to":{"to":"elsewhere"}})",
       "invalid args `to` for command `move_tab`: unknown variant `elsewhere`, expected `newWindow` or `window`"},
      {move, R"({"to":{"to":"window"}})", "invalid args `to` for command `move_tab`: missing field `label`"},
      {move, R"({"to":{"label":"doc-2"}})", "invalid args `to` for command `move_tab`: missing field `to`"},
      {move, R"({"to":"window"})",
       "invalid args `to` for command `move_tab`: invalid type: string \"window\", expected adjacently tagged "
       "enum MoveTo"},
      {parts, R"({"parts":[{"name":"a.pdf","pages":["p1"],"replace":false},["b.pdf",[],true]]})", "(read)"},
      {parts, R"({"parts":[["b.pdf",[],true,1]]})",
       "invalid args `parts` for command `write_parts`: invalid length 4, expected fewer elements in array"},
      {parts, R"({"parts":[["b.pdf",[]]]})",
       "invalid args `parts` for command `write_parts`: invalid length 2, expected struct PartFile with 3 "
       "elements"},
      {parts, R"({"parts":["b.pdf"]})",
       "invalid args `parts` for command `write_parts`: invalid type: string \"b.pdf\", expected struct PartFile"},
      {state, R"({"state":[{"id":"a","enabled":true},{"id":"b","enabled":false,"checked":"a4"},)"
              R"({"id":"c","enabled":true,"checked":null}]})",
       "(read)"},
      {state, R"({"state":[{"id":"a","enabled":true,"checked":5}]})",
       "invalid args `state` for command `menu_state`: data did not match any variant of untagged enum Checked"},
      {state, R"({"state":[{"id":"a"}]})",
       "invalid args `state` for command `menu_state`: missing field `enabled`"},
      {several, R"({"answer":{"each":null}})", "(read)"},
      {several, R"({"answer":"later"})",
       "invalid args `answer` for command `answer_several`: unknown variant `later`, expected one of `merge`, "
       "`each`, `cancel`"},
      {several, R"({"answer":5})",
       "invalid args `answer` for command `answer_several`: invalid type: integer `5`, expected string or map"},
      {several, R"({"answer":{"each":null,"merge":null}})",
       "invalid args `answer` for command `answer_several`: invalid value: map, expected map with a single key"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the argument text printed with it
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.read(args(c.args)), c.refusal) << c.args;

}

// The table above only shows that a read succeeds; here the results are opened to see which
// alternative was chosen and what it holds. Each ASSERT_TRUE comes before the dereference, since a
// refused read has no value to look into.
TEST(CommandArgsTest, ReadsTheValuesAsSent) {
  using namespace protocol;
  const auto undo = edit_request_from_json(args(R"({"request":{"kind":"undo","log":"[]"}})"));
  ASSERT_TRUE(undo);
  // Before `::` only namespaces, types and templates are looked up, so `edit` here does not mean
  // the helper function `edit` above.
  EXPECT_TRUE(std::holds_alternative<edit::Undo>(*undo));
  const auto apply = edit_request_from_json(args(R"({"request":{"log":"[1]","kind":"apply"}})"));
  ASSERT_TRUE(apply);
  // The log stays the text that was sent: the string "[1]" arrives as its three bytes and not as a
  // list holding 1. The length is given explicitly, so the literal's closing zero is not part of
  // the comparison.
  EXPECT_EQ(std::get<edit::Apply>(*apply).log, syntax::SecretBytes(syntax::BytesView("[1]", 3)));
  // A password that is present but empty is a value of its own and reads as an empty secret; it is
  // not treated as a missing field.
  const auto owner = edit_request_from_json(args(R"({"request":{"kind":"authenticateOwner","password":""}})"));
  ASSERT_TRUE(owner);
  EXPECT_TRUE(std::get<edit::AuthenticateOwner>(*owner).password.empty());

  // The label stands before the tag `to`, so the reader cannot depend on meeting the tag first.
  const auto to = read_arg<MoveTo>(args(R"({"to":{"label":"doc-2","to":"window"}})"), "to", "move_tab");
  ASSERT_TRUE(to);
  EXPECT_EQ(std::get<move_to::Window>(*to).label, "doc-2");

  // One list covers three forms of `checked`: absent, a text and a boolean. They must stay
  // distinct, as "a4" and true end up as different values of Checked and an absent key leaves the
  // optional empty.
  const auto states = read_arg<std::vector<CommandState>>(
      args(R"({"state":[{"id":"a","enabled":true},{"id":"b","enabled":false,"checked":"a4"},)"
           R"({"id":"c","enabled":true,"checked":true}]})"),
      "state", "menu_state");
  ASSERT_TRUE(states);
  EXPECT_EQ(*states, (std::vector<CommandState>{{"a", true, std::nullopt},
                                                {"b", false, Checked(std::string("a4"))},
                                                {"c", true, Checked(true)}}));
}

// Null and a missing key both mean "not set" for an optional type, but a value of the wrong type
// is still refused rather than read as not set.
TEST(CommandArgsTest, OptionalArgumentsAbsentOrNullAreNotSet) {
  const CommandArgs a = args(R"({"currentPage":null,"title":"x"})");
  // Calling value() on a refused read throws, so a refusal cannot pass for an empty optional in
  // these comparisons.
  EXPECT_EQ(read_arg<std::optional<std::uint32_t>>(a, "currentPage", "c").value(), std::nullopt);
  EXPECT_EQ(read_arg<std::optional<std::uint32_t>>(a, "absent", "c").value(), std::nullopt);
  EXPECT_EQ(read_arg<std::optional<std::string>>(a, "title", "c").value(), "x");
  // The expected type is named by its width, u32, and not as an optional, because the refusal
  // comes from reading the inner type.
  EXPECT_EQ(outcome(read_arg<std::optional<std::uint32_t>>(a, "title", "c")),
            "invalid args `title` for command `c`: invalid type: string \"x\", expected u32");
}

// With a bytes payload there are no keys to look up, so even an optional argument is refused. The
// same optional over a JSON object without the key would read as not set.
TEST(CommandArgsTest, BytesPayloadRefusesEveryArgument) {
  EXPECT_EQ(edit(CommandArgs::bytes_payload()),
            "invalid args `request` for command `edit_document`: command edit_document expected a value for key "
            "request but the IPC call used a bytes payload");
  // `name` is optional here, which makes this the case where absent and unreadable could be
  // confused.
  EXPECT_EQ(outcome(read_arg<std::optional<std::string>>(CommandArgs::bytes_payload(), "name", "save_part")),
            "invalid args `name` for command `save_part`: command save_part expected a value for key name but "
            "the IPC call used a bytes payload");
}

}  // namespace
}  // namespace osmirapdf::desktop
