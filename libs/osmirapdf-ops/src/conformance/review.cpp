/*
 * Compares what a document's XMP packet claims with the state of the document and a trail of the
 * changes made to it, and returns a list of findings. The claims are read first: without a packet
 * the list is empty, and a packet that can't be parsed is an error. The metadata stage runs
 * whenever there is a packet, while each later stage runs only when the trail holds changes of its
 * kind. All stages add to one list in a fixed order, and the page marks must follow the
 * annotations because their colour findings are merged into those already there.
 */
#include "osmirapdf/ops/conformance/review.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace review_stages {

using Findings = std::vector<ConformanceFinding>;

// The number of entries of dc:creator when it is a list; any other form counts none.
std::uint64_t author_count(const model::ParsedPacket& packet) {
  // The first dc:creator decides and later ones are not looked at. A plain text value gives 0, so
  // only a list can reach the two authors that review_metadata reports.
  for (const model::PacketProperty& property : packet.properties) {
    if (property.namespace_uri != model::xmp_ns::kDublinCore || property.local_name != "creator") continue;
    const auto* list = property.value.as_array();
    return list == nullptr ? 0 : list->items.size();
  }
  return 0;
}

std::expected<void, cos::ReadError> review_metadata(const cos::Reader& reader, const ConformanceClaims& claims,
                                                    Findings& findings) {
  if (claims.pdfa == 1) {
    const std::uint64_t authors = author_count(claims.packet);
    if (authors >= 2) {
      // Capped at the 32-bit maximum: a count of 4294967297 is reported as 4294967295, not as the
      // 1 that narrowing it to 32 bits would leave.
      findings.emplace_back(finding::PdfaOneAuthor{std::min<std::uint64_t>(authors, std::numeric_limits<std::uint32_t>::max())});
    }
  }
  if (claims.pdfua == 1 && !model::property_text(claims.packet, model::xmp_ns::kDublinCore, "title"))
    findings.emplace_back(finding::PdfuaTitleMissing{});
  // The rest compares the Info dictionary with the XMP packet for any PDF/A part. Without a PDF/A
  // claim Info is not read, so a broken one can't fail the review here.
  if (!claims.pdfa) return {};
  OSMIRA_TRY(const auto info_dict, model::read_info_dict(reader));
  OSMIRA_TRY(const model::SharedMetadata info, model::read_info_metadata(reader, info_dict));
  const model::SharedMetadata xmp = model::read_xmp_shared_metadata(claims.packet);
  finding::PdfaInfoMismatch mismatch;
  // One index serves both arrays and is cast to MetadataField, so the enumerators must keep the
  // order of kSharedMetadataKeys.
  for (std::size_t i = 0; i < model::kSharedMetadataKeys.size(); ++i) {
    const auto& in_info = info.at(i);
    const auto& in_xmp = xmp.at(i);
    // The check goes one way. A title in Info that XMP lacks or gives differently is a mismatch; a
    // title found only in XMP is not.
    if (in_info && (!in_xmp || !model::metadata_values_equal(*in_info, *in_xmp)))
      mismatch.keys.push_back(static_cast<MetadataField>(i));
  }
  if (!mismatch.keys.empty()) findings.emplace_back(std::move(mismatch));
  return {};
}

bool held_as_complete(const model::AttachmentRecord& attachment) {
  // Held by the document, a page or an annotation, not only by the name tree.
  const bool associated = std::any_of(attachment.holders.begin(), attachment.holders.end(), [](const auto& holder) {
    return std::holds_alternative<model::DocumentHolder>(holder) ||
           std::holds_alternative<model::PageHolder>(holder) ||
           std::holds_alternative<model::AnnotationHolder>(holder);
  });
  // A MIME type that is present but empty counts as missing.
  return associated && attachment.modified.has_value() && attachment.mime.has_value() && !attachment.mime->empty();
}

// The claimed part picks the rule: from 3 on, added or updated attachments must be complete; below
// 3, adding one is itself the finding. Both rules walk the attachments the document lists now, so
// one added and then removed again is not reported.
std::expected<void, cos::ReadError> review_attachments(const cos::Reader& reader, const ConformanceClaims& claims,
                                                       const ChangeSets& trail, Findings& findings) {
  if (!claims.pdfa) return {};
  OSMIRA_TRY(const auto attachments, model::list_attachments(reader));
  if (*claims.pdfa >= 3) {
    finding::PdfaAttachmentIncomplete incomplete;
    for (const model::AttachmentRecord& attachment : attachments) {
      const bool edited = trail.attachments_added.contains(attachment.id) ||
                          trail.attachments_updated.contains(attachment.id);
      if (edited && !held_as_complete(attachment))
        incomplete.attachments.push_back(model::element_id_text(attachment.id));
    }
    if (!incomplete.attachments.empty()) findings.emplace_back(std::move(incomplete));
    return {};
  }
  finding::PdfaAttachmentForbidden forbidden;
  // Only additions count here: updating an attachment gives no finding below part 3.
  for (const model::AttachmentRecord& attachment : attachments)
    if (trail.attachments_added.contains(attachment.id))
      forbidden.attachments.push_back(model::element_id_text(attachment.id));
  if (!forbidden.attachments.empty()) findings.emplace_back(std::move(forbidden));
  return {};
}

// Copied pages deleted again before the save break no claim. A page tree that cannot
// be read says nothing of which pages are left, so every named page counts.
void review_copied_pages(const cos::Reader& reader, const ConformanceClaims& claims, const ChangeSets& trail,
                         Findings& findings) {
  std::optional<model::PageTree> tree;
  bool tree_read = false;
  // The tree is read on the first non-empty set and kept for later calls. tree_read is separate
  // from tree so that a failed read isn't tried again.
  const auto still_there = [&](const std::set<ElementId>& pages) {
    if (pages.empty()) return false;
    if (!tree_read) {
      tree_read = true;
      if (auto read = model::read_page_tree(reader)) tree = std::move(*read);
    }
    if (!tree) return true;
    return std::any_of(tree->ids.begin(), tree->ids.end(), [&](const ElementId& id) { return pages.contains(id); });
  };
  if (claims.pdfua == 1) {
    if (still_there(trail.copies_with_incomplete_tags)) findings.emplace_back(finding::DuplicateTagsIncomplete{});
    if (still_there(trail.pages_with_dropped_tags)) findings.emplace_back(finding::ImportedTagsDropped{});
    if (still_there(trail.pages_pdfua_unchecked)) findings.emplace_back(finding::ImportedPdfuaUnchecked{});
  }
  // The claim is tested first, so a document without one doesn't cause a read of the page tree.
  if (claims.pdfa && still_there(trail.pages_pdfa_unchecked)) findings.emplace_back(finding::ImportedPdfaUnchecked{});
}

void append(Findings& findings, Findings more) {
  findings.insert(findings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The marks' device colour finding joins the annotations' one when there is one:
// a warning names each kind of fault once.
void append_marks(Findings& findings, Findings more) {
  // A colour finding hands its pages to the one already listed and is then dropped: pages {1}
  // joined by {4} become {1, 4}. As the search covers the growing list, two colour findings within
  // the incoming list are merged too.
  for (ConformanceFinding& finding : more) {
    if (auto* colours = std::get_if<finding::PdfaColorSpace>(&finding)) {
      const auto made = std::find_if(findings.begin(), findings.end(), [](const ConformanceFinding& f) {
        return std::holds_alternative<finding::PdfaColorSpace>(f);
      });
      if (made != findings.end()) {
        auto& pages = std::get<finding::PdfaColorSpace>(*made).pages;
        pages.insert(pages.end(), colours->pages.begin(), colours->pages.end());
        continue;
      }
    }
    findings.push_back(std::move(finding));
  }
}

}  // namespace review_stages

std::expected<std::optional<ConformanceClaims>, cos::ReadError> read_claims(const cos::Reader& reader) {
  OSMIRA_TRY(model::XmpReading reading, model::read_xmp_metadata(reader));
  if (std::holds_alternative<std::monostate>(reading)) return std::nullopt;
  auto* packet = std::get_if<model::ParsedPacket>(&reading);
  if (packet == nullptr) {
    // An unreadable packet is an error and not an absent one: its claims are unknown, and treating
    // it as absent would report no findings.
    return std::unexpected(cos::ReadError(cos::ReadError::InvalidStructure{"metadata", "the XMP packet cannot be parsed"}));
  }
  // The packet is moved first, so both parts must be read from claims.packet; *packet is
  // moved-from after this.
  ConformanceClaims claims{std::move(*packet), std::nullopt, std::nullopt};
  claims.pdfa = model::read_pdfa_part(claims.packet.properties);
  claims.pdfua = model::read_pdfua_part(claims.packet.properties);
  return claims;
}

// The result lies above every number in use and is at least the trailer's Size. With a highest
// number of 12, a Size of 20 gives 20 and a Size of 10 gives 13; with neither, it is 0. The test
// for a positive Size comes before the cast, which would turn a negative one into a huge number.
std::uint64_t first_new_object_number(const cos::Reader& reader) {
  std::uint64_t first = reader.highest_number() ? std::uint64_t{*reader.highest_number()} + 1 : 0;
  if (const syntax::Object* size = syntax::dict_get(reader.trailer(), "Size"))
    if (const std::int64_t* value = size->as_integer(); value != nullptr && *value > 0)
      first = std::max(first, static_cast<std::uint64_t>(*value));
  return first;
}

std::expected<std::vector<ConformanceFinding>, cos::ReadError> review_conformance(const cos::ObjectStore& store,
                                                                                  const ChangeSets& trail) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto claims, read_claims(reader));
  if (!claims) return review_stages::Findings{};
  review_stages::Findings findings;
  OSMIRA_TRY_VOID(review_stages::review_metadata(reader, *claims, findings));
  if (trail.categories.contains(ChangeCategory::fill) || trail.categories.contains(ChangeCategory::annotate) ||
      !trail.field_changes.empty()) {
    // A failing stage returns its error at once, and the findings gathered so far are lost with
    // it.
    OSMIRA_TRY(review_stages::Findings annotations, check_annotations(store, trail));
    review_stages::append(findings, std::move(annotations));
  }
  if (!trail.flattened_untagged.empty() || !trail.elements_with_unembedded_fonts.empty()) {
    OSMIRA_TRY(review_stages::Findings flattening, check_flattening(store, trail));
    review_stages::append(findings, std::move(flattening));
  }
  if (!trail.marked_pages.empty()) {
    OSMIRA_TRY(review_stages::Findings marks, check_page_marks(store, trail));
    review_stages::append_marks(findings, std::move(marks));
  }
  if (!trail.content.empty() || !trail.figure_elements.empty()) {
    OSMIRA_TRY(review_stages::Findings edited, check_edited_content(store, trail));
    review_stages::append(findings, std::move(edited));
  }
  if (!trail.attachments_added.empty() || !trail.attachments_updated.empty())
    OSMIRA_TRY_VOID(review_stages::review_attachments(reader, *claims, trail, findings));
  if (!trail.copies_with_incomplete_tags.empty() || !trail.pages_with_dropped_tags.empty() ||
      !trail.pages_pdfa_unchecked.empty() || !trail.pages_pdfua_unchecked.empty())
    review_stages::review_copied_pages(reader, *claims, trail, findings);
  return findings;
}

}  // namespace osmirapdf::ops
