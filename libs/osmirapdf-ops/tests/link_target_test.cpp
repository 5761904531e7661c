/*
 * Checks how link targets, explicit destinations and views are read from JSON, and the exact text
 * with which bad ones are refused. Small helpers wrap a fragment in the arguments of a complete
 * operation, so that the fragment passes through the same reader as a real record. Targets travel
 * inside addOutlineItem, destinations and views inside setNamedDestination. The first test runs
 * tables of fragments through an operation in object form and in array form; the second looks at
 * the values that accepted fragments produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// A target as the outline item's, a destination as a destination name's.
std::string with_target(std::string_view target) {
  // The fragment is pasted in as raw JSON, so a string target needs its own quotes. The other
  // fields are valid, which leaves the target as the only possible reason for a refusal.
  return std::string(R"({"at":"last","title":"t","target":)") + std::string(target) + "}";
}
std::string with_destination(std::string_view destination) {
  return std::string(R"({"name":"n","destination":)") + std::string(destination) + "}";
}
// Builds on with_destination with a fixed valid page, so a view is always tested two levels below
// the operation's arguments.
std::string with_view(std::string_view view) {
  return with_destination(std::string(R"({"page":"p3.0","view":)") + std::string(view) + "}");
}

// Each row gives the fragment, the text expected from the object form and the text expected from
// the array form, with empty texts for a fragment that is accepted.
TEST(LinkTargetTest, TargetsDestinationsAndViewsReadOrAreRefusedWithTheExactMessage) {
  const std::string targets = "expected one of `destination`, `named`, `uri`";
  // Covers a map with too many keys and an empty one: a target names exactly one kind.
  const std::string single_key = "invalid value: map, expected map with a single key";
  // A bare "uri" is a known kind without its content, hence this text. A bare "link" fails
  // earlier, on its name, so the name is checked before the shape.
  const std::string newtype = "invalid type: unit variant, expected newtype variant";
  // Names are matched by case, so "Uri" is unknown. Anything other than a string or a map is
  // refused before a name is looked for, which is why an array that starts with "uri" is not read
  // as a kind and its value.
  expect_both_paths("addOutlineItem",
              {
                  {with_target(R"({"uri":""})"), "", ""},
                  {with_target(R"({"named":"chapter-2"})"), "", ""},
                  {with_target(R"({"destination":{"page":"p3.0","view":{"kind":"fit"}}})"), "", ""},
                  {with_target(R"("uri")"), newtype, newtype},
                  {with_target(R"("link")"), "unknown variant `link`, " + targets,
                   "unknown variant `link`, " + targets},
                  {with_target(R"({"Uri":""})"), "unknown variant `Uri`, " + targets,
                   "unknown variant `Uri`, " + targets},
                  {with_target(R"({"uri":"a","named":"b"})"), single_key, single_key},
                  {with_target("{}"), single_key, single_key},
                  {with_target(R"({"named":null})"), "invalid type: null, expected a string",
                   "invalid type: null, expected a string"},
                  {with_target(R"({"uri":7})"), "invalid type: integer `7`, expected a string",
                   "invalid type: integer `7`, expected a string"},
                  {with_target(R"({"destination":"p3.0"})"),
                   "invalid type: string \"p3.0\", expected struct ExplicitDestination",
                   "invalid type: string \"p3.0\", expected struct ExplicitDestination"},
                  {with_target("null"), "invalid type: null, expected string or map",
                   "invalid type: null, expected string or map"},
                  {with_target("1"), "invalid type: integer `1`, expected string or map",
                   "invalid type: integer `1`, expected string or map"},
                  {with_target(R"(["uri",""])"), "invalid type: sequence, expected string or map",
                   "invalid type: sequence, expected string or map"},
              });

  // The order matters, as a numeric kind counts through this list from 0: 4 is fitR, which is why
  // the rows with 4 supply four edges, and 8 is the first number past fitBV.
  const std::string view_kinds = "expected one of `xyz`, `fit`, `fitH`, `fitV`, `fitR`, `fitB`, `fitBH`, `fitBV`";
  const std::string missing_kind = "missing field `kind`";
  // A view in array form starts with its kind, and the lengths in the messages count only what
  // follows: ["fitR",0,0,1] has length 3 and ["fit",1] has length 1. A destination has no such
  // tag, so its three elements count as 3. Trailing numbers of xyz may be missing or null, but
  // fitR needs all four. An overlong destination has a different text on each path, while an
  // overlong view has the same text on both.
  expect_both_paths(
      "setNamedDestination",
      {
          {with_destination(R"(["p3.0",{"kind":"fitB"}])"), "", ""},
          {with_destination(R"({"page":"p3.0"})"), "missing field `view`", "missing field `view`"},
          {with_destination(R"({"view":{"kind":"fit"}})"), "missing field `page`", "missing field `page`"},
          {with_destination(R"({"page":"a3.0","view":{"kind":"fit"}})"), "expected a Page ID, found a Annot ID",
           "expected a Page ID, found a Annot ID"},
          {with_destination(R"({"page":"p3.0","view":{"kind":"fit"},"zoom":1})"),
           "unknown field `zoom`, expected `page` or `view`", "unknown field `zoom`, expected `page` or `view`"},
          {with_destination(R"(["p3.0"])"), "invalid length 1, expected struct ExplicitDestination with 2 elements",
           "invalid length 1, expected struct ExplicitDestination with 2 elements"},
          {with_destination(R"(["p3.0",["fit"],1])"), "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
          {with_view(R"({"kind":"fit"})"), "", ""},
          {with_view(R"({"kind":"fit","top":1})"), "unknown field `top`, there are no fields",
           "unknown field `top`, there are no fields"},
          {with_view(R"(["fit",1])"), "invalid length 1, expected 0 elements in sequence",
           "invalid length 1, expected 0 elements in sequence"},
          {with_view(R"({"kind":"xyz"})"), "", ""},
          {with_view(R"({"kind":"xyz","zoom":null})"), "", ""},
          {with_view(R"(["xyz",10])"), "", ""},
          {with_view(R"(["xyz",10,null,2,3])"), "invalid length 4, expected 3 elements in sequence",
           "invalid length 4, expected 3 elements in sequence"},
          {with_view(R"({"kind":"fitH","top":"high"})"), "invalid type: string \"high\", expected f64",
           "invalid type: string \"high\", expected f64"},
          {with_view(R"({"kind":"fitV","top":1})"), "unknown field `top`, expected `left`",
           "unknown field `top`, expected `left`"},
          // The index names the kind in an operation in object form only.
          {with_view(R"({"kind":4,"left":0,"bottom":0,"right":1,"top":1})"), "",
           "invalid type: integer `4`, expected variant identifier"},
          {with_view(R"([4,0,0,1,1])"), "", "invalid type: integer `4`, expected variant identifier"},
          {with_view(R"({"kind":8})"), "invalid value: integer `8`, expected variant index 0 <= i < 8",
           "invalid type: integer `8`, expected variant identifier"},
          {with_view(R"({"kind":"FitH"})"), "unknown variant `FitH`, " + view_kinds,
           "unknown variant `FitH`, " + view_kinds},
          {with_view(R"({"kind":null})"), "invalid type: null, expected variant identifier",
           "invalid type: null, expected variant identifier"},
          {with_view(R"({"kind":"fitR","left":0,"bottom":0,"right":1})"), "missing field `top`",
           "missing field `top`"},
          {with_view(R"(["fitR",0,0,1])"), "invalid length 3, expected struct variant ViewWire::FitR with 4 elements",
           "invalid length 3, expected struct variant ViewWire::FitR with 4 elements"},
          {with_view(R"(["fitR",0,0,1,1,5])"), "invalid length 5, expected 4 elements in sequence",
           "invalid length 5, expected 4 elements in sequence"},
          // The tag is settled before any field is looked at.
          {with_view(R"({"top":"x"})"), missing_kind, missing_kind},
          {with_view(R"({"kind":"fitZ","top":"x"})"), "unknown variant `fitZ`, " + view_kinds,
           "unknown variant `fitZ`, " + view_kinds},
          {with_view("{}"), missing_kind, missing_kind},
          {with_view("[]"), missing_kind, missing_kind},
          {with_view(R"("fit")"), "invalid type: string \"fit\", expected internally tagged enum ViewWire",
           "invalid type: string \"fit\", expected internally tagged enum ViewWire"},
      });
}

// The tables above show only that a fragment is accepted; here the values read from it are
// compared.
TEST(LinkTargetTest, ViewsKeepTheirNumbersAndLeaveTheRestUnset) {
  // Reads the whole operation and picks out the view, so the wrapping page and name must be valid
  // too.
  const auto view_of = [](std::string_view view) {
    return read_args<OpKind::SetNamedDestination>(with_view(view)).destination.view;
  };
  EXPECT_EQ(view_of(R"({"kind":"xyz"})"), ViewWire(view::Xyz{}));
  // An explicit null and an absent field give the same view.
  EXPECT_EQ(view_of(R"({"kind":"xyz","zoom":null})"), ViewWire(view::Xyz{}));
  EXPECT_EQ(view_of(R"(["xyz",10])"), ViewWire(view::Xyz{10, std::nullopt, std::nullopt}));
  // Null skips a position without shifting the ones after it, and 0 is kept as a number, distinct
  // from unset.
  EXPECT_EQ(view_of(R"(["xyz",null,-2.5,0])"), ViewWire(view::Xyz{std::nullopt, -2.5, 0}));
  // Named fields may come in any order: the text starts with top, yet the result is left 0.5,
  // bottom -1, right 612 and top 1000, the last from 1e3.
  EXPECT_EQ(view_of(R"({"kind":"fitR","top":1e3,"right":612,"bottom":-1,"left":0.5})"),
            ViewWire(view::FitR{0.5, -1, 612, 1000}));
  // An array with nothing after the kind is complete for a view whose only number is optional.
  EXPECT_EQ(view_of(R"(["fitH"])"), ViewWire(view::FitH{}));
  EXPECT_EQ(view_of(R"({"kind":"fitBH","top":7})"), ViewWire(view::FitBH{7}));
  EXPECT_EQ(view_of(R"(["fitBV",3])"), ViewWire(view::FitBV{3}));
  EXPECT_EQ(view_of(R"({"kind":"fitV","left":null})"), ViewWire(view::FitV{}));
  // A repeated "kind" counts with its last value.
  EXPECT_EQ(view_of(R"({"kind":"fitR","kind":"fitB"})"), ViewWire(view::FitB{}));

  // Mixes the spellings on purpose: a target as a map, its destination as an array and the view as
  // a map again. Each level chooses its form independently.
  const auto target = read_args<OpKind::AddOutlineItem>(
                          with_target(R"({"destination":["p3.0",{"kind":"fitH","top":700}]})"))
                          .target;
  // The constants are the indices of the variant's alternatives. Checking the index first ends the
  // test cleanly, where std::get on another alternative would throw.
  ASSERT_EQ(target.index(), kDestinationTarget);
  // Compares page and view together; the page is built with typed_id from the same text, so it is
  // the parsed ID that has to match.
  EXPECT_EQ(std::get<kDestinationTarget>(target).value,
            (ExplicitDestination{*typed_id<IdKind::Page>("p3.0"), view::FitH{700}}));
}

}  // namespace
}  // namespace osmirapdf::ops
