#pragma once

// An element named by its ID where a value of its own type is needed, such as the
// content of a newtype variant: the ID is read by the form of its kind.

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {

template <IdKind K>
struct IdRef {
  ElementId id;
  friend bool operator==(const IdRef&, const IdRef&) = default;
};

using PageRef = IdRef<IdKind::Page>;
using AnnotRef = IdRef<IdKind::Annot>;

}  // namespace osmirapdf::ops

namespace osmirapdf::json {

template <ops::IdKind K>
struct Form<ops::IdRef<K>> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, ops::IdRef<K>& out) {
    return ops::IdForm<K>::read(source, out.id);
  }
};

}  // namespace osmirapdf::json
