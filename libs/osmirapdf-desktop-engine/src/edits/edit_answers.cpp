/*
 * Builds the refusals that edit and save jobs answer with, and the page lists that describe a
 * document around an edit. Both page functions read the document anew through session::page_rows
 * and turn its failure into an EditRefused refusal.
 */
#include "osmirapdf/engine/edits/edit_answers.hpp"

#include <limits>
#include <utility>

#include "osmirapdf/model/element_id.hpp"
#include "session/session_side.hpp"

namespace osmirapdf::engine {

namespace {

// Clamped before the narrowing, which would otherwise wrap: 65626 would become 90, a plausible but
// false rotation.
std::uint16_t rotation_degrees(std::uint32_t rotation) {
  return static_cast<std::uint16_t>(
      std::min<std::uint32_t>(rotation, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

Refusal edit_refused_from_error(EngineFailure failure) { return Refusal{protocol::ErrorKind::EditRefused, failure}; }

Refusal save_refused_from_error(EngineFailure failure) { return Refusal{protocol::ErrorKind::SaveRefused, failure}; }

Refusal invalid_argument_refusal() { return edit_refused_from_error(ErrorCode::InvalidArgument); }

// Has a kind of its own, since edit_refused_from_error would report the same failure as
// EditRefused.
Refusal diverged_refusal() { return Refusal{protocol::ErrorKind::EditDiverged, OwnFailure::Diverged}; }

std::vector<std::string> element_id_texts(std::span<const records::ElementId> ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const auto& id : ids) texts.push_back(model::element_id_text(id));
  return texts;
}

std::expected<std::vector<std::string>, Refusal> page_snapshot(const OpenDocument& document) {
  auto rows = session::page_rows(*document.document);
  if (!rows) return std::unexpected(edit_refused_from_error(rows.error()));
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (auto& row : *rows) ids.push_back(std::move(row.id));
  return ids;
}

// Takes the report by value, replaces its pages with the document's present ones and leaves the
// other members as the caller set them. On failure the report is dropped and only the refusal
// returned.
std::expected<records::EditReport, Refusal> build_edit_report(const OpenDocument& document,
                                                                  records::EditReport report) {
  auto rows = session::page_rows(*document.document);
  if (!rows) return std::unexpected(edit_refused_from_error(rows.error()));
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
