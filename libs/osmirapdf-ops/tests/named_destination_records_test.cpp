/*
 * Checks how JSON arguments for setting, renaming and deleting named destinations are read into
 * records, and the exact message each malformed text gets. Table rows hold the argument text and
 * one expected message for each of two reading paths, where an empty message means the text is
 * accepted. A second test reads some accepted texts through read_args and compares the fields,
 * because the tables by themselves say nothing about the values stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// The object form of a destination. The array rows below write the same page and view by position,
// as ["p3.0",["fit"]].
constexpr std::string_view kFit = R"({"page":"p3.0","view":{"kind":"fit"}})";

// The name is spliced in as raw JSON, so a caller supplies the quotes itself. That is what lets a
// row pass null: set_named("null") yields {"name":null,"destination":...}.
std::string set_named(std::string_view name) {
  return std::string(R"({"name":)") + std::string(name) + R"(,"destination":)" + std::string(kFit) + "}";
}

// The three records and their enum, with the paths' differences.
TEST(NamedDestinationRecordsTest, EachRecordReadsOrIsRefusedWithTheExactMessage) {
  // Shared by the set and delete tables. For setNamedDestination, {} lacks both fields, yet only
  // the name is reported.
  const std::string missing_name = "missing field `name`";
  // Arguments may also come as an array in field order. One element is too short and gets the same
  // message on both paths, while a third element is refused in different words by each.
  expect_both_paths(
      "setNamedDestination",
      {
          {set_named(R"("chapter-2")"), "", ""},
          // An empty name is the executor's to refuse.
          {set_named(R"("")"), "", ""},
          {set_named("null"), "invalid type: null, expected a string", "invalid type: null, expected a string"},
          {"{}", missing_name, missing_name},
          {R"({"destination":)" + std::string(kFit) + "}", missing_name, missing_name},
          {R"({"name":"n"})", "missing field `destination`", "missing field `destination`"},
          {R"({"name":"n","destination":null})", "invalid type: null, expected struct ExplicitDestination",
           "invalid type: null, expected struct ExplicitDestination"},
          {R"(["n"])", "invalid length 1, expected struct SetNamedDestination with 2 elements",
           "invalid length 1, expected struct SetNamedDestination with 2 elements"},
          {R"(["n",["p3.0",["fit"]]])", "", ""},
          {R"(["n",["p3.0",["fit"]],1])", "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
          {R"({"name":"n","dest":1})", "unknown field `dest`, expected `name` or `destination`",
           "unknown field `dest`, expected `name` or `destination`"},
      });

  // Variant names are matched with their case, so the capital F alone makes this value unknown.
  const std::string unknown_follow = "unknown variant `Follow`, expected `keep` or `follow`";
  // The links field may be left out, in the object and in a two-element array, although the length
  // message counts three elements. The paths disagree on one row: {"keep":{}} passes the first and
  // is refused by the second. Equal or empty names are accepted at this stage.
  expect_both_paths(
      "renameNamedDestination",
      {
          {R"({"from":"a","to":"b"})", "", ""},
          {R"(["a","b"])", "", ""},
          {R"(["a","b","keep"])", "", ""},
          {R"({"from":"a","to":"a"})", "", ""},
          {R"({"from":"","to":""})", "", ""},
          {R"({"from":"a","to":"b","links":{"keep":null}})", "", ""},
          {R"({"from":"a","to":"b","links":{"keep":{}}})", "", "invalid type: map, expected unit"},
          {R"({"from":"a","to":"b","links":null})", "invalid type: null, expected string or map",
           "invalid type: null, expected string or map"},
          {R"({"from":"a","to":"b","links":"Follow"})", unknown_follow, unknown_follow},
          {R"({"from":"a","to":"b","links":{}})", "invalid value: map, expected map with a single key",
           "invalid value: map, expected map with a single key"},
          {R"({"to":"b"})", "missing field `from`", "missing field `from`"},
          {R"({"from":"a"})", "missing field `to`", "missing field `to`"},
          {R"(["a"])", "invalid length 1, expected struct RenameNamedDestination with 3 elements",
           "invalid length 1, expected struct RenameNamedDestination with 3 elements"},
          {R"(["a","b","keep",1])", "invalid length 4, expected 3 elements in sequence",
           "invalid length 4, expected fewer elements in array"},
      });

  // With one field, the length messages use the singular "1 element". An empty name is read
  // without complaint here too.
  expect_both_paths(
      "deleteNamedDestination",
      {
          {R"({"name":"chapter-2"})", "", ""},
          {R"([""])", "", ""},
          {"{}", missing_name, missing_name},
          {"[]", "invalid length 0, expected struct DeleteNamedDestination with 1 element",
           "invalid length 0, expected struct DeleteNamedDestination with 1 element"},
          {R"(["a","b"])", "invalid length 2, expected 1 element in sequence",
           "invalid length 2, expected fewer elements in array"},
          {R"({"name":1})", "invalid type: integer `1`, expected a string",
           "invalid type: integer `1`, expected a string"},
          {R"({"name":"a","names":[]})", "unknown field `names`, expected `name`",
           "unknown field `names`, expected `name`"},
      });
}

TEST(NamedDestinationRecordsTest, RecordsHoldWhatTheArgumentsSay) {
  const auto set = read_args<OpKind::SetNamedDestination>(set_named(R"("chapter-2")"));
  EXPECT_EQ(set.name, "chapter-2");
  EXPECT_EQ(set.destination.page, *typed_id<IdKind::Page>("p3.0"));
  EXPECT_TRUE(std::holds_alternative<view::Fit>(set.destination.view));

  // Leaving links out gives Follow, in the object form and in the array form checked next.
  EXPECT_EQ(read_args<OpKind::RenameNamedDestination>(R"({"from":"a","to":"b"})"),
            (RenameNamedDestination{"a", "b", DestinationLinksMode::Follow}));
  EXPECT_EQ(read_args<OpKind::RenameNamedDestination>(R"(["a","b"])").links, DestinationLinksMode::Follow);
  // Keys may come in any order, and a repeated key takes its last value: "to" is first "b", then
  // "c", and the record holds "c".
  EXPECT_EQ(read_args<OpKind::RenameNamedDestination>(R"({"links":"keep","to":"b","from":"a","to":"c"})"),
            (RenameNamedDestination{"a", "c", DestinationLinksMode::Keep}));
  EXPECT_EQ(read_args<OpKind::DeleteNamedDestination>(R"(["chapter-2"])").name, "chapter-2");
}

}  // namespace
}  // namespace osmirapdf::ops
