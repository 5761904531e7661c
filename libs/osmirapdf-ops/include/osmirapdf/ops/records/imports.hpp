#pragma once

// The argument records of the operations that bring pages of another document in.
// They check form only: whether the source is held for the document, may be copied
// from, and has the pages named is the executors' to say.

#include <variant>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/pages.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

// How a copied form field whose name the document already uses is settled.
struct FieldsRename : json::UnitVariant {};
struct FieldsLink : json::UnitVariant {};
using MergeFields = std::variant<FieldsRename, FieldsLink>;

constexpr auto json_enum(json::Tag<MergeFields>) {
  return json::externally_tagged<MergeFields>("MergeFields", {"rename", "link"});
}

// What the copied pages take along: every annotation or only the widgets, and how
// clashing field names are settled.
struct Carry {
  bool annotations = true;
  MergeFields fields;
  friend bool operator==(const Carry&, const Carry&) = default;
};
constexpr auto json_record(json::Tag<Carry>) {
  return args_record<Carry>("Carry", json::defaulted("annotations", &Carry::annotations),
                            json::defaulted("fields", &Carry::fields));
}

// The first copy goes at `at`, each further one right after the one before it.
struct InsertPagesFrom {
  BlobId source{};
  std::vector<ElementId> pages;
  PagePosition at;
  Carry carry;
  friend bool operator==(const InsertPagesFrom&, const InsertPagesFrom&) = default;
};
constexpr auto json_record(json::Tag<InsertPagesFrom>) {
  return args_record<InsertPagesFrom>(
      "InsertPagesFrom", json::required<BlobIdForm>("source", &InsertPagesFrom::source),
      json::required<PageListForm>("pages", &InsertPagesFrom::pages), json::required("at", &InsertPagesFrom::at),
      json::defaulted("carry", &InsertPagesFrom::carry));
}

// Copy i takes the place of target i; surplus copies follow the last one placed.
struct ReplacePages {
  std::vector<ElementId> targets;
  BlobId source{};
  std::vector<ElementId> pages;
  Carry carry;
  friend bool operator==(const ReplacePages&, const ReplacePages&) = default;
};
constexpr auto json_record(json::Tag<ReplacePages>) {
  return args_record<ReplacePages>(
      "ReplacePages", json::required<PageListForm>("targets", &ReplacePages::targets),
      json::required<BlobIdForm>("source", &ReplacePages::source),
      json::required<PageListForm>("pages", &ReplacePages::pages), json::defaulted("carry", &ReplacePages::carry));
}

}  // namespace osmirapdf::ops
