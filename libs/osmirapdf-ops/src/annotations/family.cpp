#include "osmirapdf/ops/annotations/family.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <queue>
#include <set>
#include <utility>

#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {

namespace family_order {

using records::ElementId;

// The family as a list in joining order with a set beside it for the lookups.
class Members {
 public:
  bool add(const ElementId& id) {
    if (!set_.insert(id).second) return false;
    list_.push_back(id);
    return true;
  }
  std::vector<ElementId> take() && { return std::move(list_); }

 private:
  std::vector<ElementId> list_;
  std::set<ElementId> set_;
};

// The passes over the inventory, counted in ticks. Each pass meets every place
// twice: first to let its record join through its IRT or Parent, then to bring the
// popup of a record that is a member. Tick 0 comes before the first pass.
enum class Step : std::uint8_t { Join = 0, Popup = 1 };

class Passes {
 public:
  explicit Passes(std::size_t places) : length_(2 * (static_cast<std::uint64_t>(places) + 1)) {}
  // The first tick after `after` at which a pass meets the place for the step.
  std::uint64_t next(std::uint64_t after, std::size_t place, Step step) const {
    std::uint64_t tick =
        after / length_ * length_ + 2 * (static_cast<std::uint64_t>(place) + 1) + static_cast<std::uint64_t>(step);
    if (tick <= after) tick += length_;
    return tick;
  }

 private:
  std::uint64_t length_;
};

struct Arrival {
  std::uint64_t tick;
  const ElementId* id;
};

}  // namespace family_order

// Passes repeated over the whole inventory until the family stops growing would cost
// a walk over every page per pass and per family. Instead each member, as it joins,
// schedules the ticks at which the passes would meet what follows from it, and the
// earliest arrival is taken first: the passes' order at the cost of the family's size.
std::vector<records::ElementId> annotation_family(const model::AnnotRecord& start, const AnnotationIndex& index) {
  using family_order::Arrival;
  using family_order::Step;
  const family_order::Passes passes(index.size());
  const auto later = [](const Arrival& a, const Arrival& b) { return a.tick > b.tick; };
  std::priority_queue<Arrival, std::vector<Arrival>, decltype(later)> arrivals(later);
  family_order::Members members;
  const auto join = [&](const records::ElementId& id, std::uint64_t tick) {
    if (!members.add(id)) return;
    for (const std::size_t place : index.answering(id))
      arrivals.push(Arrival{passes.next(tick, place, Step::Join), &index.at(place).record->id});
    for (const std::size_t place : index.places_of(id)) {
      const std::optional<records::ElementId>& popup = index.at(place).record->popup;
      if (popup && index.lists(*popup)) arrivals.push(Arrival{passes.next(tick, place, Step::Popup), &*popup});
    }
  };

  join(start.id, 0);
  if (start.reply_group && start.in_reply_to && index.lists(*start.in_reply_to)) join(*start.in_reply_to, 0);
  while (!arrivals.empty()) {
    const Arrival next = arrivals.top();
    arrivals.pop();
    join(*next.id, next.tick);
  }
  return std::move(members).take();
}

bool is_family_redaction(const records::ElementId& target, std::span<const records::ElementId> family,
                         const model::AnnotRecord& record) {
  return record.kind.is(model::AnnotKindTag::Redact) && record.id != target && model::id_in_list(record.id, family);
}

bool family_has_other_redaction(const model::AnnotRecord& start, const std::vector<records::ElementId>& family,
                                const AnnotationIndex& index) {
  return std::ranges::any_of(family, [&](const records::ElementId& member) {
    return member != start.id && std::ranges::any_of(index.places_of(member), [&](std::size_t place) {
             return index.at(place).record->kind.is(model::AnnotKindTag::Redact);
           });
  });
}

}  // namespace osmirapdf::ops
