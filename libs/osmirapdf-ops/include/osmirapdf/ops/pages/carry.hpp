#pragma once

// What passes between the steps that carry the material of copied pages into the
// target: the options, the per-source carry context and the carry's result.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// How a copied field whose name the target already uses is settled.
enum class FieldMode : std::uint8_t { Rename, Link };

// One source's state through its carry. The source and the copy context outlive it.
struct CarryContext {
  const cos::Reader* source = nullptr;
  model::CopyContext* copy = nullptr;
  // The source's outline as read; it reads and keeps the named destinations.
  model::DocModel outline;
  // The target's destination names, loaded on first need, then every name given out.
  std::optional<std::set<syntax::Bytes>> names_in_use;
  // Source name to its name in the target; none: not carried.
  std::map<syntax::Bytes, std::optional<syntax::Bytes>> destination_renames;
  // Target name to the converted destination array.
  std::map<syntax::Bytes, syntax::Object> carried_destinations;
};

// What one source's carry reports to the operation's change record.
struct CarryResult {
  std::vector<syntax::ObjectId> new_pages;
  // Renamed, linked and left-out signature fields, in the order met.
  std::vector<CarriedField> field_notes;
  // The target fields that received linked widgets.
  std::vector<records::ElementId> touched;
  // A page once for every link left out on it.
  std::vector<records::ElementId> pages_with_removed_links;
  // Source name and target name of each destination carried under another name.
  std::vector<TextPair> renamed_destinations;
};

}  // namespace osmirapdf::ops
