#include "osmirapdf/engine/edit_answers.hpp"

#include <limits>
#include <utility>

#include "documents/session_side.hpp"

namespace osmirapdf::engine {

namespace {

std::uint16_t rotation_degrees(std::uint32_t rotation) {
  return static_cast<std::uint16_t>(
      std::min<std::uint32_t>(rotation, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

EditRefusal edit_refusal(EngineFailure failure) {
  return EditRefusal{protocol::ErrorKind::EditRefused, failure};
}

std::expected<std::vector<std::string>, EditRefusal> page_snapshot(const OpenDocument& document) {
  auto rows = session::page_rows(*document.document);
  if (!rows) return std::unexpected(edit_refusal(rows.error()));
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (auto& row : *rows) ids.push_back(std::move(row.id));
  return ids;
}

std::expected<records::EditReport, EditRefusal> build_edit_report(const OpenDocument& document,
                                                                  records::EditReport report) {
  auto rows = session::page_rows(*document.document);
  if (!rows) return std::unexpected(edit_refusal(rows.error()));
  report.pages.clear();
  report.pages.reserve(rows->size());
  for (auto& row : *rows) {
    report.pages.push_back(records::EditedPage{
        std::move(row.id),
        records::PageDimensions{static_cast<float>(row.width), static_cast<float>(row.height),
                                rotation_degrees(row.rotation)}});
  }
  return report;
}

}  // namespace osmirapdf::engine
