// Alternate text of removed marked-content property lists that is still in the file:
// reported as kept once per place, by the list's own object when it has one and by
// an equal dictionary, key order included, when it is direct.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/ops/sanitise/alt_text.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::property_alt_text_test {
namespace {

namespace kit = ::osmirapdf::testing;

syntax::Dictionary dict(std::string_view text) { return *kit::parse(text).as_dictionary(); }

RemovedPropertyList direct(std::string_view text) { return RemovedPropertyList{dict(text), 0, std::nullopt, 3, 0}; }

RemovedPropertyList named(std::string_view text, std::uint32_t number) {
  return RemovedPropertyList{dict(text), 1, number, 3, 0};
}

TEST(PropertyAltTextKeptTest, WhatStillHoldsTheTextIsReportedOncePerPlace) {
  // The page keeps P0 (object 6) and two direct lists in its Properties; object 9 is
  // reached by nothing.
  const Document document = testing::open_with_objects(
      kit::PdfFixture(), 1,
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Properties << /P0 6 0 R "
           "/P1 << /ActualText (one) /MCID 1 >> /P2 << /Alt (two) /MCID 2 >> /P3 << /MCID 3 >> >> >> >>"},
       {6, "<< /ActualText (named) >>"},
       {9, "<< /ActualText (lost) >>"}});
  const HiddenKept kept_page{HiddenKeptKind::AlternateTextKept, 3, 0, 1};
  struct Case {
    const char* name;
    std::vector<RemovedPropertyList> removed;
    std::vector<HiddenKept> kept;
  };
  const Case cases[] = {
      {"a named list still in the page's Properties", {named("<< /ActualText (named) >>", 6)},
       {HiddenKept{HiddenKeptKind::AlternateTextKept, 6, 0, 1}}},
      {"a named list nothing reaches", {named("<< /ActualText (lost) >>", 9)}, {}},
      {"three lists under one page",
       {direct("<< /ActualText (one) /MCID 1 >>"), direct("<< /Alt (two) /MCID 2 >>"),
        direct("<< /ActualText (one) /MCID 1 >>")},
       {kept_page}},
      {"a direct list without alternate text", {direct("<< /MCID 3 >>")}, {}},
      {"the same keys in another order", {direct("<< /MCID 1 /ActualText (one) >>")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SanitiseReport report;
    WorkBudget budget(10'000);
    ASSERT_TRUE(report_property_alt_text_kept(document.store(), c.removed, report, budget).has_value());
    EXPECT_EQ(report.hidden_kept, c.kept);
  }
  {
    SCOPED_TRACE("nothing removed reads nothing");
    SanitiseReport report;
    WorkBudget budget(0);
    EXPECT_TRUE(report_property_alt_text_kept(document.store(), {}, report, budget).has_value());
    EXPECT_TRUE(report.hidden_kept.empty());
  }
  {
    SCOPED_TRACE("a budget too small for the walk");
    SanitiseReport report;
    WorkBudget budget(3);
    const auto result =
        report_property_alt_text_kept(document.store(), std::vector{direct("<< /Alt (two) /MCID 2 >>")}, report, budget);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), OpError::Kind::SanitiseLimit);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::property_alt_text_test
