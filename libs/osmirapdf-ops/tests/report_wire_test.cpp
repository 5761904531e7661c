/*
 * Round-trips edit reports through the event encoder and decoder, and also compares the leading
 * bytes, since encoder and decoder could change their layout together and still agree with each
 * other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/change/report.hpp"
#include "osmirapdf/protocol/events.hpp"

namespace osmirapdf::ops {
namespace {

// Each report the operations build reaches the desktop program as the same value,
// its fields in declaration order behind the event's tag and numbers.
TEST(EditReportWireTest, EveryCaseDecodesToTheSameReport) {
  // Both log rows read these same sets, so the changed byte, 1 in one and 0 in the other, follows
  // the flag passed beside them.
  ChangeSets sets;
  OpChangeRecord record;
  record.touched = {ElementId::of_object(records::IdKind::Page, {5, 0})};
  record.page_order = std::vector{ElementId::of_object(records::IdKind::Page, {5, 0})};
  record.created_annotations = {ElementId::of_object(records::IdKind::Annot, {30, 0})};
  OpFacts facts;
  facts.kind = OpKind::MovePages;
  facts.category = ChangeCategory::pages;
  fold(sets, facts, record);

  const struct {
    const char* label;
    records::EditReport report;
    // Each brace list becomes raw bytes, zeros included: {1, 1, 0} is three bytes long, where a
    // literal would end at its first zero.
    std::string changed_and_reversal;
  } cases[] = {
      {"after a log", report_after_log(&sets, true), {1, 0}},
      {"after a log that changed nothing", report_after_log(&sets, false), {0, 0}},
      {"after an undo", report_after_reversal(records::Reversal::Applied, {"p5.0"}), {1, 1, 0}},
      {"after a skipped undo", report_after_reversal(records::Reversal::Skipped, {"p5.0"}), {0, 1, 2}},
      {"nothing to undo", report_nothing_to_do(), {0, 0}},
  };
  // A copy, since the table is const and each report gets a page here.
  for (auto c : cases) {
    c.report.pages = {records::EditedPage{"p5.0", records::PageDimensions{612.0f, 792.0f, 90}}};
    const protocol::EngineEvent sent = protocol::event::Edited{7, 3, c.report};
    auto bytes = protocol::encode_event(sent);
    ASSERT_TRUE(bytes.has_value()) << c.label;
    const std::string wire(bytes->view());
    // For the applied undo this is 10, 7, 3, 1, 1, 0; the equality check covers what follows.
    const std::string head = std::string{10, 7, 3} + c.changed_and_reversal;
    EXPECT_EQ(wire.substr(0, head.size()), head) << c.label;
    auto decoded = protocol::decode_event(wire);
    ASSERT_TRUE(decoded.has_value()) << c.label;
    const auto* edited = std::get_if<protocol::event::Edited>(&*decoded);
    ASSERT_NE(edited, nullptr) << c.label;
    EXPECT_EQ(edited->report, c.report) << c.label;
  }
}

}  // namespace
}  // namespace osmirapdf::ops
