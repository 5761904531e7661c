#pragma once

// Pages of a source document brought into the open one: the copy and the carry of
// what comes with them, in an order in which each step finds what the earlier ones
// made, the placing of the copies, and what the operation reports of it all.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/ops/pages/carry.hpp"
#include "osmirapdf/ops/pages/carry_layers.hpp"
#include "osmirapdf/ops/pages/carry_outline.hpp"
#include "osmirapdf/ops/pages/tags/struct_carry.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

struct EditContext;

// One source's carry as the operation reports it.
struct ImportResult {
  // The copies in selection order, beside the source pages they were made from.
  std::vector<syntax::ObjectId> new_pages;
  std::vector<records::ElementId> source_pages;
  // Each copied page's place in the source's page order.
  std::vector<std::size_t> source_indexes;
  CarryResult carry;
  StructCarryResult structure;
  std::vector<records::ElementId> pages_pdfa_unchecked;
  std::vector<records::ElementId> pages_pdfua_unchecked;
  // A merge's: the source's bookmarks as carried, and its optional content.
  CarriedOutline outline;
  std::optional<LayerCarry> layers;
};

struct ImportOptions {
  bool annotations = true;
  FieldMode fields = FieldMode::Rename;
  // Signature fields come along without their values instead of being left out.
  bool signatures = false;
  StructCarry structure{StructCarry::Skip{}};
  // Every page of the source in its order, whatever the list says.
  bool all_pages = false;
  // A merge carries the source's optional content, and its bookmarks with `outline`.
  bool merge = false;
  bool outline = false;
};

// The source held under the blob (unknown-source) when it may be copied from
// (owner-password-required).
[[nodiscard]] std::expected<const cos::Reader*, OpError> copyable_source(const EditContext& context,
                                                                         const BlobId& blob);

// The selected source pages (repeats skipped; one that is no page of the source is
// unknown-page carrying it) copied into the target and carried: fields, the form
// dictionary, annotations, named destinations, structure; then the copies nothing
// reaches swept away, the version raised and the conformance claims compared. No
// page selected: nothing is read of the target or written. `field_names` holds the
// names in use and gains those given out.
[[nodiscard]] std::expected<ImportResult, OpError> import_pages(cos::ObjectStore& target, const cos::Reader& source,
                                                                std::span<const records::ElementId> pages,
                                                                const ImportOptions& options,
                                                                std::set<std::string>& field_names);

// The source's outline read, for the named destinations it holds, and empty maps;
// the source's page tree, when given, is not read again.
[[nodiscard]] std::expected<CarryContext, OpError> new_carry_context(const cos::Reader& source,
                                                                     model::CopyContext& copy,
                                                                     const model::PageTree* pages = nullptr);

// A merge's step after the annotations: the source's bookmarks (when asked) and its
// optional content into the result; answers the carried items' objects, each
// before its children, which nothing links to yet.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, OpError> carry_outline_and_layers(
    ImportResult& record, cos::ObjectStore& target, const model::CopyContext& copy, CarryContext& context,
    bool outline);
// The same step of a new document's assembly, which always carries the bookmarks.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, OpError> carry_outline_and_layers_always(
    ImportResult& record, cos::ObjectStore& target, const model::CopyContext& copy, CarryContext& context);

// The next page of the list not taken before, noted as taken; the end when none is left.
std::span<const records::ElementId>::iterator next_selected_page(std::span<const records::ElementId>::iterator at,
                                                                  std::span<const records::ElementId>::iterator end,
                                                                  std::set<records::ElementId>& taken);

// The text when it holds something besides white space.
std::optional<std::string> nonblank_title(std::optional<std::string> text);

// Deletes every object numbered from `first_new` on that neither the roots, the
// trailer override nor an older edited object reaches. References nested deeper
// than 64 levels below an object are not looked at.
[[nodiscard]] std::expected<void, cos::ReadError> sweep_unreachable_copies(cos::ObjectStore& target,
                                                                           std::uint64_t first_new,
                                                                           std::span<const syntax::ObjectId> roots);

// "major.minor", each an unsigned 32-bit decimal with an optional leading "+".
std::optional<model::PdfVersion> parse_pdf_version(std::string_view text);

// The catalog's Version raised to the source's when the source's is higher, or the
// target's is missing or does not read.
[[nodiscard]] std::expected<void, cos::ReadError> carry_version(cos::ObjectStore& target, const cos::Reader& source);

// The PDF/A claim of the document's XMP; none without a packet or a claim.
[[nodiscard]] std::expected<std::optional<model::PdfaClaim>, cos::ReadError> read_source_claims(
    const cos::Reader& document);

bool page_label_ranges_equal(std::span<const model::PageLabelRange> a, std::span<const model::PageLabelRange> b);

// The fully qualified names of the form's fields and of the fields owning widgets on
// the pages.
[[nodiscard]] std::expected<std::set<std::string>, OpError> field_name_set(const cos::ObjectStore& document,
                                                                           std::span<const records::ElementId> pages);

// Tagged when the target says so; otherwise, with the flag on, when every source
// does.
[[nodiscard]] std::expected<bool, OpError> tagging_decision(const cos::Reader& target, bool flag,
                                                            std::span<const cos::Reader* const> sources);

[[nodiscard]] std::expected<StructCarry, OpError> struct_carry_mode(const cos::Reader& target, bool target_has_pages,
                                                                    const cos::Reader& source);

// The copies placed one after the other from `at`, or all before the same page, and
// the tree written once every one is placed.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> insert_imported_pages(
    cos::ObjectStore& document, std::span<const syntax::ObjectId> new_pages, const model::PagePosition& at);

// Copy i before replaced page i; the rest after the copy placed before them; with
// nothing to replace, at the end.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> place_replacement_pages(
    cos::ObjectStore& document, std::span<const syntax::ObjectId> new_pages,
    std::span<const records::ElementId> replaced);

OpChangeRecord import_change_record(ImportResult result, std::vector<records::ElementId> placed,
                                    std::vector<records::ElementId> page_order);

}  // namespace osmirapdf::ops
