#pragma once

// The page inventory looked up by identifier. An operation that asks about many
// annotations builds it once, so that each lookup costs a search and each family its
// own size rather than a walk over every page. It borrows the inventory, which must
// outlive it unchanged.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

struct LocatedAnnotation {
  const PageAnnotations* page = nullptr;
  const model::AnnotRecord* record = nullptr;
  std::size_t page_index = 0;  // in the inventory
};

class AnnotationIndex {
 public:
  explicit AnnotationIndex(const std::vector<PageAnnotations>& inventory);

  // Records are numbered by their place in the inventory: pages in order, then Annots.
  std::size_t size() const { return places_.size(); }
  LocatedAnnotation at(std::size_t place) const;

  // The places of the records with the identifier, in inventory order.
  std::span<const std::size_t> places_of(const records::ElementId& id) const;
  bool lists(const records::ElementId& id) const { return !places_of(id).empty(); }
  std::optional<LocatedAnnotation> first(const records::ElementId& id) const;

  // The places of the records whose IRT or Parent names the identifier, each once,
  // in inventory order.
  std::span<const std::size_t> answering(const records::ElementId& id) const;

 private:
  // Identifiers point into the inventory's records, sorted, each with its places
  // ascending; read by binary search.
  struct Lookup {
    std::vector<const records::ElementId*> keys;
    std::vector<std::size_t> places;
    std::span<const std::size_t> find(const records::ElementId& id) const;
  };

  std::vector<LocatedAnnotation> places_;
  Lookup by_id_;
  Lookup by_answered_;
};

}  // namespace osmirapdf::ops
