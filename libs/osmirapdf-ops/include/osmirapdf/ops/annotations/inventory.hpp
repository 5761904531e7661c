#pragma once

// The annotations of a document as the annotation operations find them: one list per
// page, in page order, of a small record per entry of the page's own Annots array.
// Rebuilt from the store at each use, so an earlier operation of the same log is seen
// as it now is; never cached.

#include <cstdint>
#include <expected>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// The flag bits of F that the annotation operations honour.
inline constexpr std::uint32_t kAnnotHiddenFlag = 2;
inline constexpr std::uint32_t kAnnotPrintFlag = 4;
inline constexpr std::uint32_t kAnnotNoViewFlag = 32;
inline constexpr std::uint32_t kAnnotLockedFlag = 128;
inline constexpr std::uint32_t kAnnotLockedContentsFlag = 512;

struct PageAnnotations {
  records::ElementId page;
  std::vector<model::AnnotRecord> annotations;  // in Annots order
  friend bool operator==(const PageAnnotations&, const PageAnnotations&) = default;
};

struct FoundAnnotation {
  model::AnnotRecord record;
  records::ElementId page;
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend bool operator==(const FoundAnnotation&, const FoundAnnotation&) = default;
};

// Every page, pages without annotations included. A direct annotation dictionary gets
// an identifier with a path (inside the Annots array object, or the page's Annots), a
// popup names its parent's popup when the parent itself does not, and only a read
// error the lenient resolve passes on ends the inventory (returned as it came).
[[nodiscard]] std::expected<std::vector<PageAnnotations>, cos::ReadError> collect_annotation_records(
    const cos::Reader& reader);

// The first record with the identifier, by page and then Annots order:
// unknown-annotation when none has it, annotation-not-editable for a widget or an
// annotation that is not an object of its own, both carrying the identifier asked.
[[nodiscard]] std::expected<FoundAnnotation, OpError> find_annotation_record(
    const std::vector<PageAnnotations>& inventory, const records::ElementId& id);

}  // namespace osmirapdf::ops
