#pragma once

// Pages of source documents copied into a target with their fields, form, annotations
// and named destinations (and, when asked, their structure), placed at the end of its
// page tree, and the result written
// as a whole new file: the path the assembly of a new document takes, for the checks,
// the fuzz target and the benchmark. Header-only: its users link the operations, the
// model and the saving library.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/ops/pages/carry_acroform.hpp"
#include "osmirapdf/ops/pages/carry_annotations.hpp"
#include "osmirapdf/ops/pages/carry_destinations.hpp"
#include "osmirapdf/ops/pages/carry_fields.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/tags/carry_tree.hpp"
#include "osmirapdf/save/full_rewrite.hpp"

namespace osmirapdf::testing {

struct AssemblyOptions {
  ops::FieldMode fields = ops::FieldMode::Rename;
  bool signatures = true;  // carried unsigned, as a new document does
  bool annotations = true;
  // The structure carry's mode; none leaves the copies' structure keys as they came.
  std::optional<ops::StructCarry> structure = std::nullopt;
};

struct Assembly : ops::CarryResult {
  ops::StructCarryResult structure;
};

// Copies the source's pages with these indexes (all when none) to the end of the
// target and carries what comes with them.
inline std::expected<Assembly, OpError> copy_pages_into(
    cos::ObjectStore& target, const cos::Reader& source, std::set<std::string>& field_names,
    const AssemblyOptions& options = {}, std::optional<std::vector<std::size_t>> indexes = std::nullopt) {
  auto tree = model::read_page_tree(source);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  std::vector<model::PageEntry> entries;
  std::vector<records::ElementId> source_ids;
  if (!indexes) {
    indexes.emplace();
    for (std::size_t i = 0; i < tree->pages.size(); ++i) indexes->push_back(i);
  }
  for (const std::size_t i : *indexes) {
    entries.push_back(tree->pages.at(i));
    source_ids.push_back(tree->ids.at(i));
  }
  model::CopyContext copy(source);
  copy.limits = target.reader().limits();
  Assembly result;
  // Every object the copy creates is numbered from here on.
  const std::uint64_t first_new = target.state().next_number().value_or(target.base_size());
  auto pages = ops::copy_pages_from_source(copy, target, entries);
  if (!pages) return std::unexpected(std::move(pages.error()));
  result.new_pages = *pages;

  auto left_out = ops::carry_fields(target, source, copy, source_ids, result.new_pages, options.fields,
                                    options.signatures, field_names, result);
  if (!left_out) return std::unexpected(std::move(left_out.error()));
  auto catalog = cos::catalog(target.reader());
  if (!catalog) return std::unexpected(OpError(std::move(catalog.error())));
  if (!result.field_notes.empty() || syntax::dict_contains(**catalog, "AcroForm"))
    if (auto carried = ops::carry_acroform_dict(target, copy); !carried) return std::unexpected(std::move(carried.error()));

  auto outline = model::read_outline(source);
  if (!outline) return std::unexpected(OpError(std::move(outline.error())));
  ops::CarryContext context{.source = &source, .copy = &copy, .outline = std::move(*outline), .names_in_use = {},
                            .destination_renames = {}, .carried_destinations = {}};
  for (const syntax::ObjectId page : result.new_pages)
    if (auto carried = ops::carry_annotations(target, page, options.annotations, *left_out, context, result); !carried)
      return std::unexpected(std::move(carried.error()));
  result.renamed_destinations = ops::renamed_destinations(context);
  if (auto written = ops::carry_named_destinations(context, target); !written)
    return std::unexpected(std::move(written.error()));
  if (options.structure) {
    const ops::ImportSpan span{.first_new_number = first_new, .pages = result.new_pages};
    auto carried = ops::carry_struct_tree(target, source, copy, span, *options.structure);
    if (!carried) return std::unexpected(std::move(carried.error()));
    result.structure = std::move(*carried);
  }

  auto list = model::page_refs(target);
  if (!list) return std::unexpected(OpError(std::move(list.error())));
  for (const syntax::ObjectId page : result.new_pages)
    if (auto placed = model::import_page(*list, page, model::PagePosition::end()); !placed)
      return std::unexpected(ops::page_tree_error(std::move(placed.error())));
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(OpError(std::move(written.error())));
  return result;
}

// The whole target as a new file; empty when the writer refuses.
inline std::string written_file(const cos::ObjectStore& target) {
  syntax::Bytes bytes;
  if (!save::full_rewrite(save::FullRewriteRequest{.document = target, .signature_edits = {}, .edited_trailer = {},
                                                   .encryption = {}, .options = {}},
                          bytes))
    return {};
  return bytes;
}

}  // namespace osmirapdf::testing
