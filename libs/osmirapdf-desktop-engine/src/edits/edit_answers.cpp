#include "osmirapdf/engine/edit_answers.hpp"

#include <limits>
#include <utility>

#include "documents/session_side.hpp"

namespace osmirapdf::engine {

namespace {

protocol::Reversal wire_reversal(ops::Reversal reversal) {
  switch (reversal) {
    case ops::Reversal::Applied: return protocol::Reversal::Applied;
    case ops::Reversal::Partial: return protocol::Reversal::Partial;
    case ops::Reversal::Skipped: return protocol::Reversal::Skipped;
  }
  return protocol::Reversal::Applied;
}

std::uint16_t rotation_degrees(std::uint32_t rotation) {
  return static_cast<std::uint16_t>(
      std::min<std::uint32_t>(rotation, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

EditRefusal edit_refusal(std::string_view code) {
  return EditRefusal{protocol::ErrorKind::EditRefused, std::string(code)};
}

std::expected<std::vector<std::string>, EditRefusal> page_snapshot(const OpenDocument& document) {
  auto rows = session::page_rows(*document.document);
  if (!rows) return std::unexpected(edit_refusal(rows.error()));
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (auto& row : *rows) ids.push_back(std::move(row.id));
  return ids;
}

std::expected<protocol::EditReport, EditRefusal> build_edit_report(const OpenDocument& document,
                                                                   ops::EditReport outcome) {
  auto rows = session::page_rows(*document.document);
  if (!rows) return std::unexpected(edit_refusal(rows.error()));
  protocol::EditReport report;
  report.changed = outcome.changed;
  if (outcome.reversal) report.reversal = wire_reversal(*outcome.reversal);
  report.touched = std::move(outcome.touched);
  report.page_order = std::move(outcome.page_order);
  report.pages.reserve(rows->size());
  for (auto& row : *rows) {
    report.pages.push_back(protocol::EditedPage{
        std::move(row.id),
        protocol::PageDimensions{static_cast<float>(row.width), static_cast<float>(row.height),
                                 rotation_degrees(row.rotation)}});
  }
  report.created_outline_items = std::move(outcome.created_outline_items);
  report.created_annotations = std::move(outcome.created_annotations);
  report.outline_repaired = outcome.outline_repaired;
  report.sanitised = std::move(outcome.sanitised);
  report.security = std::move(outcome.security);
  return report;
}

}  // namespace osmirapdf::engine
