// The targets of links and outline items written into their dictionaries: the URI
// rule, the destination number rule, which key a target leaves, and the outline
// style entries, compared as the dictionaries' written form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/pages/link_targets.hpp"
#include "osmirapdf/ops/pages/outline_items.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Dictionary;
using syntax::Object;

// The tests compare written text, so key order, spacing and number form count as much as the
// values.
std::string text_of(const Object& object) { return syntax::object_to_bytes(object); }
std::string text_of(const Dictionary& dict) { return syntax::object_to_bytes(Object(dict)); }

// Page 3 is an object, the second page is written inside the page tree; the catalog
// holds the given entries.
Document targets_document(std::string_view catalog_entries, std::string_view extra = "") {
  ::osmirapdf::testing::PdfFixture pdf;
  // The second entry of Kids is a dictionary and not a reference, so that page has no object
  // number. Index 0 of the page tree is therefore a page that a destination can name as 3 0 R, and
  // index 1 is one that it cannot.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_entries) + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 50 50] >>] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  if (!extra.empty()) pdf.raw(std::string(extra));
  pdf.table("/Size 10 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(
      pdf.bytes(), DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr});
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Gives a default ElementId when the tree cannot be read or the index is past its end.
ElementId page_id(const Document& document, std::size_t index) {
  auto tree = model::read_page_tree(document.reader());
  return tree && index < tree->ids.size() ? tree->ids[index] : ElementId{};
}

// The alternative is chosen by index, since named and URI targets both hold a Newtype<std::string>
// and the type alone could not tell them apart.
LinkTarget destination_target(ElementId page, ViewWire view) {
  return LinkTarget(std::in_place_index<kDestinationTarget>, json::Newtype<ExplicitDestination>{{page, view}});
}
LinkTarget named_target(std::string name) {
  return LinkTarget(std::in_place_index<kNamedTarget>, json::Newtype<std::string>{std::move(name)});
}
LinkTarget uri_target(std::string uri) {
  return LinkTarget(std::in_place_index<kUriTarget>, json::Newtype<std::string>{std::move(uri)});
}

TEST(LinkUriTest, AcceptsOnlyWebAndMailAddressesOfPrintableAscii) {
  struct Row {
    std::string_view uri;
    bool accepted;
  };
  const Row rows[] = {
      {"https://example.org/x", true}, {"HTTPS://EXAMPLE.ORG", true}, {"Http://a", true},
      {"mailto:someone@example.org", true}, {"MAILTO:x", true},
      {"http://", false}, {"http:///x", false}, {"http:x", false}, {"http:/x", false},
      {"mailto:", false}, {"ftp://x", false}, {"https://example.org/a b", false},
      {"https://example.org/\xc3\xa9", false}, {"https://example.org/\x7f", false},
      {"example.org", false}, {"", false}, {"javascript:alert(1)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    const auto checked = check_link_uri(row.uri);
    EXPECT_EQ(checked.has_value(), row.accepted);
    if (checked) {
      EXPECT_EQ(*checked, row.uri);
    } else {
      EXPECT_EQ(checked.error().code(), "link-uri-refused");
    }
  }
}

TEST(ExplicitDestinationTest, RoundsToFourDecimalsAndRefusesWhatIsNotFinite) {
  const Document document = targets_document("");
  const ElementId page = page_id(document, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string_view name;
    ViewWire view;
    std::string_view written;  // or the error's code
  };
  // 72.123456 is 721234.56 ten-thousandths, which rounds to 721235 and is written 72.1235.
  // -0.00005 is minus half a ten-thousandth and moves away from zero to -0.0001. 99.99996 rounds
  // to 1000000 ten-thousandths and is written 100, with no decimals. Numbers that the view leaves
  // out become null, so the array keeps its length.
  const Row rows[] = {
      {"xyz without numbers", view::Xyz{}, "[3 0 R /XYZ null null null]"},
      {"rounding, whole and verbatim", view::Xyz{72.123456, 612.0, 1.5}, "[3 0 R /XYZ 72.1235 612 1.5]"},
      {"rounds half away from zero", view::FitV{-0.00005}, "[3 0 R /FitV -0.0001]"},
      {"rounds to a whole value", view::FitBH{99.99996}, "[3 0 R /FitBH 100]"},
      {"fit", view::Fit{}, "[3 0 R /Fit]"},
      {"fitB and fitBV", view::FitBV{}, "[3 0 R /FitBV null]"},
      {"fitR", view::FitR{0, 10.5, 200, 300.25}, "[3 0 R /FitR 0 10.5 200 300.25]"},
      {"fitR with a NaN", view::FitR{0, 0, nan, 0}, "view-not-finite"},
      {"an infinite zoom", view::Xyz{std::nullopt, std::nullopt, inf}, "view-not-finite"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto built = explicit_destination(document.reader(), {page, row.view});
    EXPECT_EQ(built ? text_of(Object(*built)) : std::string(built.error().code()), row.written);
  }
  // 1e15 and beyond stay reals as given, not rounded.
  for (const double big : {2e15, -1e15, 123456789012345678.0}) {
    const auto built = explicit_destination(document.reader(), {page, view::FitH{big}});
    ASSERT_TRUE(built);
    // Index 2 is the first number, after the page reference and the view's name. The comparison
    // below is exact, because a value this large must come through without any change.
    ASSERT_TRUE((*built)[2].is_real());
    EXPECT_EQ(*(*built)[2].as_real(), big);
  }
  // The page is looked at before any number.
  const auto unknown = explicit_destination(document.reader(), {ElementId::of_object(IdKind::Page, {40, 0}),
                                                                view::FitR{nan, 0, 0, 0}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "unknown-page");
  // Fit takes no numbers, so the page alone can cause this refusal: it is in the document, but has
  // no object number to write in a reference.
  const auto direct = explicit_destination(document.reader(), {page_id(document, 1), view::Fit{}});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().code(), "direct-page");
}

TEST(TargetToActionTest, EachTargetLeavesOneKeyAndAFailureLeavesBoth) {
  // "old" lives only in the Dests dictionary, "tree" in the Names tree and in it.
  Document document = targets_document(
      "/Dests << /old [3 0 R /Fit] /tree [3 0 R /Fit] >> /Names << /Dests << /Names [(tree) [3 0 R /Fit]] >> >>");
  const ElementId page = page_id(document, 0);
  // Both keys are present at the start, so each row shows which one goes. The spacing is the
  // serialiser's own, because this text is also compared with the dictionary after a failure.
  const std::string both = "<< /Subtype /Link /A << /S /URI /URI (https://a.b) >> /Dest (x) >>";
  struct Row {
    std::string_view name;
    LinkTarget target;
    std::string_view after;  // or the error's code, the dictionary unchanged
  };
  // A name is written as a name object only if the Dests dictionary holds it and the Names tree
  // does not: old becomes /old, while tree, found in both, and nowhere, found in neither, become
  // strings. The last four rows fail, each with its own code, and both keys must survive.
  const Row rows[] = {
      {"a destination replaces Dest and drops A", destination_target(page, view::Fit{}),
       "<< /Subtype /Link /Dest [3 0 R /Fit] >>"},
      {"a name of the Dests dictionary only is a name", named_target("old"), "<< /Subtype /Link /Dest /old >>"},
      {"a name of the tree is a string", named_target("tree"), "<< /Subtype /Link /Dest (tree) >>"},
      {"an unknown name is a string", named_target("nowhere"), "<< /Subtype /Link /Dest (nowhere) >>"},
      {"a URI replaces A and drops Dest", uri_target("https://example.org/x"),
       "<< /Subtype /Link /A << /S /URI /URI (https://example.org/x) >> >>"},
      {"an empty name", named_target(""), "empty-destination-name"},
      {"a refused URI", uri_target("ftp://x"), "link-uri-refused"},
      {"a page not in the document", destination_target(ElementId::of_object(IdKind::Page, {40, 0}), view::Fit{}),
       "unknown-page"},
      {"a number not finite", destination_target(page, view::FitH{std::numeric_limits<double>::quiet_NaN()}),
       "view-not-finite"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Parsed afresh for each row, since target_to_action changes the dictionary it is given.
    Dictionary dict = *::osmirapdf::testing::parse(both).as_dictionary();
    const auto written = target_to_action(document.reader(), dict, row.target);
    if (written) {
      EXPECT_EQ(text_of(dict), row.after);
    } else {
      EXPECT_EQ(written.error().code(), row.after);
      EXPECT_EQ(text_of(dict), both);
    }
  }
}

TEST(OptionalTextTest, KeepsClearsOrSetsAPdfTextString) {
  Dictionary dict;
  set_optional_text(dict, "Contents", syntax::Patch<std::string>::clear());
  EXPECT_TRUE(dict.empty());
  // Setting an empty text stores an empty string; removing the key takes a clear, which is also
  // harmless on a key that is absent.
  set_optional_text(dict, "Contents", syntax::Patch<std::string>::set(""));
  EXPECT_EQ(text_of(dict), "<< /Contents () >>");
  // The input is UTF-8: é arrives as the two bytes c3 a9 and is stored as the single byte e9, its
  // code in PDFDocEncoding.
  set_optional_text(dict, "Contents", syntax::Patch<std::string>::set("caf\xc3\xa9"));
  EXPECT_EQ(text_of(dict), "<< /Contents (caf\xe9) >>");
  set_optional_text(dict, "Contents", syntax::Patch<std::string>::keep());
  // The arrow U+2192 has no code in PDFDocEncoding, so the string is written as UTF-16BE behind
  // the mark fe ff. Its bytes are 21 and 92, and 21 shows as the exclamation mark in the expected
  // text.
  set_optional_text(dict, "NM", syntax::Patch<std::string>::set("\xe2\x86\x92"));
  EXPECT_EQ(text_of(dict), "<< /Contents (caf\xe9) /NM (\xfe\xff!\x92) >>");
  set_optional_text(dict, "Contents", syntax::Patch<std::string>::clear());
  EXPECT_EQ(text_of(dict), "<< /NM (\xfe\xff!\x92) >>");
}

TEST(OutlineStyleTest, WritesColourAndFontBitsKeepingTheOthers) {
  struct Row {
    std::string_view name;
    std::string_view before;
    OutlineStyle style;
    std::string_view after;
  };
  // A channel is divided by 255 and rounded to four decimals: 128 / 255 is 0.50196, written 0.502.
  // In F, italic is 1 and bold is 2; those two bits are replaced and the others stay, so 7 with
  // neither is 4, and 4 with both is 7. When nothing is left, as with 3, the key goes. An F that
  // is not an integer counts as 0.
  const Row rows[] = {
      {"colour to four decimals", "<< >>", {Rgb{255, 128, 0}, false, false}, "<< /C [1 0.502 0] >>"},
      {"another colour", "<< >>", {Rgb{128, 0, 255}, true, false}, "<< /C [0.502 0 1] /F 2 >>"},
      {"no colour removes C", "<< /C [1 0 0] /Title (x) >>", {}, "<< /Title (x) >>"},
      {"F 7 keeps its third bit", "<< /F 7 >>", {}, "<< /F 4 >>"},
      {"F 3 goes", "<< /F 3 >>", {}, "<< >>"},
      {"F 4 stays", "<< /F 4 >>", {}, "<< /F 4 >>"},
      {"bold and italic", "<< /F 4 >>", {std::nullopt, true, true}, "<< /F 7 >>"},
      {"an F that is no integer", "<< /F /Bold >>", {std::nullopt, false, true}, "<< /F 1 >>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Dictionary dict = *::osmirapdf::testing::parse(row.before).as_dictionary();
    write_outline_style(row.style, dict);
    EXPECT_EQ(text_of(dict), row.after);
  }
}

}  // namespace
}  // namespace osmirapdf::ops
