#include "osmirapdf/cos/kept_reading.hpp"

#include <algorithm>

namespace osmirapdf::cos {

bool Footprint::holds(std::uint32_t number) const { return std::ranges::binary_search(numbers, number); }

void Footprint::add(std::span<const std::uint32_t> more) {
  if (more.empty()) return;
  const auto middle = static_cast<std::ptrdiff_t>(numbers.size());
  numbers.insert(numbers.end(), more.begin(), more.end());
  std::sort(numbers.begin() + middle, numbers.end());
  std::inplace_merge(numbers.begin(), numbers.begin() + middle, numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

LoadRecording::LoadRecording(const Reader& reader)
    : reader_(reader), outer_(reader.recorded_loads), revision_(reader.store.revision()) {
  reader_.recorded_loads = &numbers_;
}

LoadRecording::~LoadRecording() {
  reader_.recorded_loads = outer_;
  if (outer_ != nullptr) outer_->insert(outer_->end(), numbers_.begin(), numbers_.end());
}

Footprint LoadRecording::footprint() const {
  Footprint made{revision_, {}};
  made.add(numbers_);
  return made;
}

void note_kept_reads(const Reader& reader, const Footprint& footprint) {
  if (reader.recorded_loads == nullptr) return;
  reader.recorded_loads->insert(reader.recorded_loads->end(), footprint.numbers.begin(), footprint.numbers.end());
}

std::optional<std::vector<std::uint32_t>> touched_since(const Reader& reader, const Footprint& footprint) {
  if (reader.store.trailer_changed_since(footprint.revision)) return std::nullopt;
  const auto changed = reader.store.changed_since(footprint.revision);
  if (!changed) return std::nullopt;
  std::vector<std::uint32_t> touched;
  for (const std::uint32_t number : *changed)
    if (footprint.holds(number)) touched.push_back(number);
  std::ranges::sort(touched);
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return touched;
}

}  // namespace osmirapdf::cos
