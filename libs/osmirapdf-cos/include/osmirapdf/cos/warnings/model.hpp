/*
 * Gives each warning code of the document model a plain, comparable payload type. Findings that
 * need only a common set of fields reuse a shared shape, and those with fields of their own are
 * written out as structs that follow the same pattern: a static code, the data, and a memberwise
 * equality.
 */
#pragma once

// The payloads of the warnings the document model raises (osmirapdf-model), whose
// codes are listed in warnings/model.def.

#include <cstdint>
#include <optional>
#include <string_view>

#include "osmirapdf/cos/warnings/forms.hpp"

namespace osmirapdf::cos::warning {

using PageTreeNodeSkipped = MaybeObject<WarningCode::PageTreeNodeSkipped>;

struct PageCountMismatch {
  static constexpr WarningCode code = WarningCode::PageCountMismatch;
  std::optional<std::uint32_t> object;
  // Signed, unlike the walked count, so a negative value from the file is kept as it stands: -3
  // against 2 pages found.
  std::int64_t declared = 0;  // the /Count value
  std::uint64_t walked = 0;   // pages found
  friend bool operator==(const PageCountMismatch&, const PageCountMismatch&) = default;
};

struct InvalidBox {
  static constexpr WarningCode code = WarningCode::InvalidBox;
  std::optional<std::uint32_t> object;
  std::string_view key;  // the box key
  std::uint64_t page_index = 0;
  // Equality includes the page, so the same key on pages 0 and 1 makes two different payloads.
  friend bool operator==(const InvalidBox&, const InvalidBox&) = default;
};

struct InvalidRotate {
  static constexpr WarningCode code = WarningCode::InvalidRotate;
  std::optional<std::uint32_t> object;
  std::uint64_t page_index = 0;
  friend bool operator==(const InvalidRotate&, const InvalidRotate&) = default;
};

using NameTreeNodeSkipped = MaybeObject<WarningCode::NameTreeNodeSkipped>;
using OutlineCycle = OfObject<WarningCode::OutlineCycle>;
using OutlineItemSkipped = MaybeObject<WarningCode::OutlineItemSkipped>;
using InvalidDate = MaybeObjectKey<WarningCode::InvalidDate>;

struct XmpInvalid {
  static constexpr WarningCode code = WarningCode::XmpInvalid;
  // First in the struct, so a positional initialiser sets the packet position before the object
  // number; swapping the two optionals would silently change such initialisers.
  std::optional<std::uint64_t> offset;  // position in the packet
  std::optional<std::uint32_t> object;
  std::string_view reason;
  friend bool operator==(const XmpInvalid&, const XmpInvalid&) = default;
};

using AnnotNameDuplicate = MaybeObject<WarningCode::AnnotNameDuplicate>;

struct XmpRepaired {
  static constexpr WarningCode code = WarningCode::XmpRepaired;
  std::optional<std::uint32_t> object;
  std::string_view reason;
  friend bool operator==(const XmpRepaired&, const XmpRepaired&) = default;
};

struct InvalidPageLabel {
  static constexpr WarningCode code = WarningCode::InvalidPageLabel;
  // Signed so that a negative start can be reported unchanged.
  std::int64_t start = 0;  // the label range's start
  friend bool operator==(const InvalidPageLabel&, const InvalidPageLabel&) = default;
};

using InvalidEntry = MaybeObjectKey<WarningCode::InvalidEntry>;
using PageUnreadable = OfObject<WarningCode::PageUnreadable>;
using PagesRecovered = Bare<WarningCode::PagesRecovered>;

}  // namespace osmirapdf::cos::warning
