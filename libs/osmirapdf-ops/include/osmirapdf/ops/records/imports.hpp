#pragma once

// The argument records of the operations that bring pages of another document in.
// They check form only: whether the source is held for the document, may be copied
// from, and has the pages named is the executors' to say.

#include <optional>
#include <string>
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

// What becomes of the merged documents' outlines: one new item per file holding its
// items, its items at the top level, or none of them.
struct OutlinePerFile : json::UnitVariant {};
struct OutlineKeep : json::UnitVariant {};
struct OutlineNone : json::UnitVariant {};
using MergeOutline = std::variant<OutlinePerFile, OutlineKeep, OutlineNone>;

constexpr auto json_enum(json::Tag<MergeOutline>) {
  return json::externally_tagged<MergeOutline>("MergeOutline", {"perFile", "keep", "none"});
}

// One document to merge. No page list takes every page in the source's order; an
// empty one takes none. The same source may stand in several entries.
struct MergeSource {
  BlobId source{};
  std::optional<std::vector<ElementId>> pages;
  std::optional<std::string> title;
  friend bool operator==(const MergeSource&, const MergeSource&) = default;
};
constexpr auto json_record(json::Tag<MergeSource>) {
  return args_record<MergeSource>("MergeSource", json::required<BlobIdForm>("source", &MergeSource::source),
                                  json::defaulted<json::NullOr<PageListForm>>("pages", &MergeSource::pages),
                                  json::defaulted("title", &MergeSource::title));
}

struct MergeOptions {
  MergeOutline outline;
  MergeFields fields;
  friend bool operator==(const MergeOptions&, const MergeOptions&) = default;
};
constexpr auto json_record(json::Tag<MergeOptions>) {
  return args_record<MergeOptions>("MergeOptions", json::defaulted("outline", &MergeOptions::outline),
                                   json::defaulted("fields", &MergeOptions::fields));
}

// The sources' pages, one source after the other, placed as one run at `at`.
struct MergeDocuments {
  std::vector<MergeSource> sources;
  PagePosition at;
  MergeOptions options;
  friend bool operator==(const MergeDocuments&, const MergeDocuments&) = default;
};
constexpr auto json_record(json::Tag<MergeDocuments>) {
  return args_record<MergeDocuments>("MergeDocuments", json::required("sources", &MergeDocuments::sources),
                                     json::required("at", &MergeDocuments::at),
                                     json::defaulted("options", &MergeDocuments::options));
}

}  // namespace osmirapdf::ops
