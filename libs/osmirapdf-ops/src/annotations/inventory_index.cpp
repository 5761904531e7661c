/*
 * Indexes an annotation inventory so that identifiers are found by binary search. Each annotation
 * gets a place, its number in inventory order, and two sorted tables lead from identifiers to
 * places: by its own, and by the one it replies to or has as parent. The index keeps pointers into
 * the inventory, which must outlive it and stay unchanged.
 */
#include "osmirapdf/ops/annotations/inventory_index.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace osmirapdf::ops {

namespace inventory_index {

using records::ElementId;

struct Keyed {
  const ElementId* id;
  std::size_t place;
};

// Stable, so that the places of one identifier stay in inventory order.
void fill(std::vector<Keyed> keyed, std::vector<const ElementId*>& keys, std::vector<std::size_t>& places) {
  // Compares the identifiers themselves, not the pointers to them.
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) { return *a.id < *b.id; });
  keys.reserve(keyed.size());
  places.reserve(keyed.size());
  for (const Keyed& entry : keyed) {
    keys.push_back(entry.id);
    places.push_back(entry.place);
  }
}

}  // namespace inventory_index

AnnotationIndex::AnnotationIndex(const std::vector<PageAnnotations>& inventory) {
  using inventory_index::Keyed;
  std::vector<Keyed> ids;
  std::vector<Keyed> answered;
  for (std::size_t page = 0; page < inventory.size(); ++page) {
    for (const model::AnnotRecord& record : inventory[page].annotations) {
      const std::size_t place = places_.size();
      places_.push_back(LocatedAnnotation{&inventory[page], &record, page});
      ids.push_back(Keyed{&record.id, place});
      if (record.in_reply_to) answered.push_back(Keyed{&*record.in_reply_to, place});
      // Skipped when both entries name the same annotation, which would otherwise list this one
      // twice as its answer.
      if (record.parent && record.parent != record.in_reply_to) answered.push_back(Keyed{&*record.parent, place});
    }
  }
  inventory_index::fill(std::move(ids), by_id_.keys, by_id_.places);
  inventory_index::fill(std::move(answered), by_answered_.keys, by_answered_.places);
}

// Keys and places run in parallel, so a range of keys is the same range of places. With keys A, B,
// B, C, looking up B gives offset 1 and length 2; an unknown identifier gives an empty span.
std::span<const std::size_t> AnnotationIndex::Lookup::find(const records::ElementId& id) const {
  const auto [from, to] = std::ranges::equal_range(keys, id, std::less<>{},
                                                   [](const records::ElementId* key) -> const records::ElementId& {
                                                     return *key;
                                                   });
  const auto offset = static_cast<std::size_t>(from - keys.begin());
  return std::span(places).subspan(offset, static_cast<std::size_t>(to - from));
}

// Throws when the place is out of range.
LocatedAnnotation AnnotationIndex::at(std::size_t place) const { return places_.at(place); }

std::span<const std::size_t> AnnotationIndex::places_of(const records::ElementId& id) const {
  return by_id_.find(id);
}

// With duplicate identifiers this is the earliest in inventory order.
std::optional<LocatedAnnotation> AnnotationIndex::first(const records::ElementId& id) const {
  const auto places = places_of(id);
  if (places.empty()) return std::nullopt;
  return places_[places.front()];
}

std::span<const std::size_t> AnnotationIndex::answering(const records::ElementId& id) const {
  return by_answered_.find(id);
}

}  // namespace osmirapdf::ops
