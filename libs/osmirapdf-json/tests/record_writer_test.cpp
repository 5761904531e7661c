/*
 * Checks that the table declared for a type drives writing and reading alike. The types in
 * writer_cases cover plain records, a form that can refuse a value, and the four ways of tagging a
 * variant. Whether writing can fail is settled at compile time from the forms a type reaches,
 * which the static assertions check. The tests then write values, compare the exact text and
 * mostly read it back through the same table.
 */
#include "osmirapdf/json/record_writer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"

namespace osmirapdf::json {
namespace writer_cases {

enum class NoteShade : std::uint8_t { light, dark };
// A call with Tag<NoteShade> finds this function by argument-dependent lookup, because the
// template argument's namespace is searched too. The table therefore has to stay in the namespace
// of its type.
constexpr auto json_enum(Tag<NoteShade>) { return plain_enum<NoteShade>({{"light", NoteShade::light}, {"dark", NoteShade::dark}}); }

// A text that cannot be written when it holds a NUL byte, as a path that is not
// UTF-8 cannot.
struct GuardedForm {
  // Reading is left to the ordinary string form, so a NUL byte is refused on writing only.
  template <class S>
  static ReadResult<void> read(S& source, std::string& out) {
    return Form<std::string>::read(source, out);
  }
  static WriteResult write(Writer& writer, const std::string& text) {
    // The test comes before writer.string, so a refused text adds nothing of its own to the
    // output.
    if (text.find('\0') != std::string::npos) return std::unexpected(WriteError{"text holds a NUL byte"});
    writer.string(text);
    return {};
  }
};

struct WrittenNote {
  std::string name;
  std::optional<std::string> comment;  // null when absent
  std::optional<std::uint32_t> page;   // left out when absent
  std::optional<NoteShade> shade;          // left out when absent
  Value extra;                         // keys sorted
  std::vector<std::int32_t> marks;
  friend bool operator==(const WrittenNote&, const WrittenNote&) = default;
};
// Members are written in the order of this table. An absent optional member becomes null and an
// absent omittable one loses its key as well, while SortedValueForm orders the keys of extra.
constexpr auto json_record(Tag<WrittenNote>) {
  return record<WrittenNote>("Note", {}, required("name", &WrittenNote::name), optional("comment", &WrittenNote::comment),
                      omittable("page", &WrittenNote::page), omittable("shade", &WrittenNote::shade),
                      required<SortedValueForm>("extra", &WrittenNote::extra), required("marks", &WrittenNote::marks));
}

struct GuardedText {
  std::string label;
  std::string text;
  friend bool operator==(const GuardedText&, const GuardedText&) = default;
};
// The label stands before the text, so a refused text is met when part of the record has already
// been written.
constexpr auto json_record(Tag<GuardedText>) {
  return record<GuardedText>("Checked", {}, required("label", &GuardedText::label),
                         required<GuardedForm>("text", &GuardedText::text));
}

// Reaches the form that can fail by two routes, through a vector and through an optional, so a
// failure has to travel up from both.
struct GuardedShelf {
  std::vector<GuardedText> items;
  std::optional<GuardedText> spare;
  friend bool operator==(const GuardedShelf&, const GuardedShelf&) = default;
};
constexpr auto json_record(Tag<GuardedShelf>) {
  return record<GuardedShelf>("Shelf", {}, required("items", &GuardedShelf::items), omittable("spare", &GuardedShelf::spare));
}

// A variant without data. What is written for it depends on the tagging: an object with the tag
// alone, a bare string, or null.
struct IdleState : UnitVariant {};
struct BusyState {
  std::string task;
  std::optional<std::uint8_t> percent;
  friend bool operator==(const BusyState&, const BusyState&) = default;
};
constexpr auto json_record(Tag<BusyState>) {
  return record<BusyState>("State::BusyState", {.variant = true}, required("task", &BusyState::task),
                      optional("percent", &BusyState::percent));
}

// One variant type per tagging: a table belongs to its type.
using InternalState = std::variant<IdleState, BusyState>;
// Names go by position: idle belongs to the first alternative and busy to the second, so the list
// must be kept in step with the variant. The tag shares one object with the members of BusyState.
constexpr auto json_enum(Tag<InternalState>) { return internally_tagged<InternalState>("InternalState", "state", {"idle", "busy"}); }
struct ExternalIdle : UnitVariant {};
using ExternalState = std::variant<ExternalIdle, BusyState, Newtype<std::uint32_t>>;
// A unit alternative is written as its bare name, the others as an object whose one key is the
// name. Newtype puts its value directly under that key, as in {"count":9}.
constexpr auto json_enum(Tag<ExternalState>) {
  return externally_tagged<ExternalState>("ExternalState", {"idle", "busy", "count"});
}
// With IdleState here, AdjacentState would be the very same std::variant as InternalState, and the
// two json_enum functions would clash.
struct AdjacentIdle : UnitVariant {};
using AdjacentState = std::variant<AdjacentIdle, BusyState>;
constexpr auto json_enum(Tag<AdjacentState>) {
  return adjacently_tagged<AdjacentState>("AdjacentState", "t", "c", {"idle", "busy"});
}
struct UntaggedIdle : UnitVariant {};
using UntaggedState = std::variant<BusyState, UntaggedIdle>;
// No name is written, so the content alone has to tell the alternatives apart: an object for
// BusyState, null for the unit.
constexpr auto json_enum(Tag<UntaggedState>) { return untagged<UntaggedState>("UntaggedState"); }
}  // namespace writer_cases

namespace {

using namespace writer_cases;

static_assert(!kWriteCanFail<WrittenNote>);
static_assert(kWriteCanFail<GuardedText>);
static_assert(kWriteCanFail<GuardedShelf>, "a record holding one that can fail can fail");
static_assert(kWriteCanFail<std::vector<GuardedText>>);
static_assert(!kWriteCanFail<InternalState>);
// A record that cannot fail gives its writer no result to check. The call stands inside decltype
// and is never run.
static_assert(std::is_void_v<decltype(write_record(std::declval<Writer&>(), std::declval<const WrittenNote&>()))>);

// The text must be valid JSON, since the result is dereferenced unchecked.
Value parsed(std::string_view text) { return *parse(text); }

TEST(RecordWriterTest, AbsentMembersAreNullOrLeftOutAsTheirFieldsSay) {
  const std::vector<std::pair<WrittenNote, std::string>> cases = {
      {WrittenNote{"a", std::nullopt, std::nullopt, std::nullopt, parsed("{}"), {}},
       R"({"name":"a","comment":null,"extra":{},"marks":[]})"},
      {WrittenNote{"b", "c", 3, NoteShade::dark, parsed(R"({"z":1,"a":{"y":2,"b":3}})"), {-1, 2}},
       R"({"name":"b","comment":"c","page":3,"shade":"dark","extra":{"a":{"b":3,"y":2},"z":1},"marks":[-1,2]})"},
      // An empty text is present, not absent.
      {WrittenNote{"", "", 0, std::nullopt, parsed("null"), {}},
       R"({"name":"","comment":"","page":0,"extra":null,"marks":[]})"},
  };
  for (const auto& [note, expected] : cases) {
    EXPECT_EQ(compact_text(note), expected);
    // What is written reads back through the same table, to what writes the same.
    const auto back = read_text<WrittenNote>(expected);
    ASSERT_TRUE(back) << expected;
    EXPECT_EQ(back->page, note.page);
    // The second note still holds z before a in extra, while the text read back has them sorted,
    // so the written texts are compared instead of the records.
    EXPECT_EQ(compact_text(*back), expected);
  }
}

TEST(RecordWriterTest, OneTableGivesBothLayouts) {
  const WrittenNote note{"n", std::nullopt, 7, std::nullopt, parsed(R"({"k":[]})"), {1}};
  // An empty array stays on one line as [], and the absent shade leaves no blank line behind.
  EXPECT_EQ(*record_text(note, Layout::pretty),
            "{\n  \"name\": \"n\",\n  \"comment\": null,\n  \"page\": 7,\n  \"extra\": {\n    \"k\": []\n  },\n"
            "  \"marks\": [\n    1\n  ]\n}");
  EXPECT_EQ(*record_text(note, Layout::compact), compact_text(note));
}

TEST(RecordWriterTest, AFieldThatCannotBeWrittenFailsTheWholeRecord) {
  // The length is given because the constructor from a plain C string would stop at the NUL byte.
  const std::string bad("a\0b", 3);
  // No expected text means that writing must fail. The second row puts the bad text after a good
  // item, the third in the optional member.
  const std::vector<std::pair<GuardedShelf, std::optional<std::string>>> cases = {
      {GuardedShelf{{{"x", "ok"}}, std::nullopt}, R"({"items":[{"label":"x","text":"ok"}]})"},
      {GuardedShelf{{{"x", "ok"}, {"y", bad}}, std::nullopt}, std::nullopt},
      {GuardedShelf{{}, GuardedText{"s", bad}}, std::nullopt},
  };
  for (const auto& [shelf, expected] : cases) {
    const auto text = record_text(shelf, Layout::pretty);
    if (expected) {
      // The result equals the string only if it holds a value, so a failure is caught here too.
      EXPECT_EQ(record_text(shelf, Layout::compact), *expected);
      ASSERT_TRUE(text);
      EXPECT_EQ(read_text<GuardedShelf>(*text), shelf);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().message, "text holds a NUL byte");
    }
  }
  Writer writer;
  // The caller has to look at the result, because the label may already be in the writer when the
  // text is refused.
  EXPECT_FALSE(write_record(writer, GuardedText{"c", bad}));
}

TEST(RecordWriterTest, TaggedEnumsAreWrittenAsTheirTablesReadThem) {
  // Values are passed as the variant type, not as a bare alternative, because T picks the table
  // for both directions. The const reference is stripped to get the type that read_text is to
  // build.
  const auto round_trip = [](const auto& value, std::string_view expected) {
    using T = std::remove_cvref_t<decltype(value)>;
    const std::string text = compact_text(value);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(read_text<T>(text), value) << text;
  };
  round_trip(InternalState{IdleState{}}, R"({"state":"idle"})");
  round_trip(InternalState{BusyState{"scan", std::nullopt}}, R"({"state":"busy","task":"scan","percent":null})");
  round_trip(ExternalState{ExternalIdle{}}, R"("idle")");
  round_trip(ExternalState{BusyState{"t", 5}}, R"({"busy":{"task":"t","percent":5}})");
  round_trip(ExternalState{Newtype<std::uint32_t>{9}}, R"({"count":9})");
  round_trip(AdjacentState{AdjacentIdle{}}, R"({"t":"idle"})");
  round_trip(AdjacentState{BusyState{"t", 1}}, R"({"t":"busy","c":{"task":"t","percent":1}})");
  round_trip(UntaggedState{BusyState{"u", std::nullopt}}, R"({"task":"u","percent":null})");
  round_trip(UntaggedState{UntaggedIdle{}}, "null");
}

}  // namespace
}  // namespace osmirapdf::json
