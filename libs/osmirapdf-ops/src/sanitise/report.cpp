/*
 * Builds, merges and writes the reports of sanitising passes. Creating and merging both end up in
 * settle_categories, which keeps the category list sorted and unique and derives the kept list as
 * its complement. Findings are appended on a merge, while history and warnings are added only if
 * the target did not hold them already.
 */
#include "osmirapdf/ops/sanitise/report.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::ops {
namespace {

// Ascending, once each, with history; `kept` follows from it.
void settle_categories(SanitiseReport& report) {
  report.categories.push_back(SanitiseCategory::History);
  // Sorting has to come first, since unique drops only equal neighbours.
  std::ranges::sort(report.categories);
  const auto repeated = std::ranges::unique(report.categories);
  report.categories.erase(repeated.begin(), repeated.end());
  report.kept.clear();
  for (const SanitiseCategory category : kEveryCategory) {
    if (!covers(report, category)) report.kept.push_back(category);
  }
}

template <class T>
void append(std::vector<T>& into, const std::vector<T>& from) {
  into.insert(into.end(), from.begin(), from.end());
}

template <class T>
void add_unless_present(std::vector<T>& into, const std::vector<T>& from) {
  // Values are compared only with what stood here before the call, so repeats within the source
  // survive: adding {a, b, b} to {a} gives {a, b, b}.
  const std::size_t before = into.size();
  for (const T& value : from) {
    // Worked out anew each round, because push_back may move the storage and invalidate iterators.
    const auto end = into.begin() + static_cast<std::ptrdiff_t>(before);
    if (std::find(into.begin(), end, value) == end) into.push_back(value);
  }
}

}  // namespace

SanitiseReport new_sanitise_report(std::span<const SanitiseCategory> categories) {
  SanitiseReport report;
  report.categories.assign(categories.begin(), categories.end());
  settle_categories(report);
  return report;
}

bool covers(const SanitiseReport& report, SanitiseCategory category) {
  return std::ranges::find(report.categories, category) != report.categories.end();
}

// The pointers lead into the given trailer, so they must be used before it is changed.
std::vector<const syntax::DictEntry*> removable_trailer_entries(const syntax::Dictionary& trailer) {
  std::vector<const syntax::DictEntry*> removable;
  for (const syntax::DictEntry& entry : trailer) {
    if (std::ranges::find(kTrailerKeysKept, entry.key.bytes()) == kTrailerKeysKept.end()) removable.push_back(&entry);
  }
  return removable;
}

// Folds the entries from mark onwards into those before it. Entries with equal kind, object and
// index become one with the larger count, not the sum: counts 1 before the mark and 3 after it
// leave a single 3.
void merge_hidden_kept(std::vector<HiddenKept>& list, std::size_t mark) {
  // A mark past the end means there is nothing to fold, and the iterator below stays in range.
  mark = std::min(mark, list.size());
  std::vector<HiddenKept> taken(list.begin() + static_cast<std::ptrdiff_t>(mark), list.end());
  list.resize(mark);
  using Key = std::tuple<HiddenKeptKind, std::optional<std::uint32_t>, std::optional<std::uint32_t>>;
  // Where equal keys stand before the mark already, the first of them is raised.
  std::map<Key, std::size_t> positions;
  for (std::size_t i = 0; i < list.size(); ++i)
    positions.try_emplace(Key{list[i].kind, list[i].object, list[i].index}, i);
  for (const HiddenKept& entry : taken) {
    // The current size is the position a new entry gets when it is pushed below.
    const auto [at, added] = positions.try_emplace(Key{entry.kind, entry.object, entry.index}, list.size());
    if (added) {
      list.push_back(entry);
    } else {
      list[at->second].count = std::max(list[at->second].count, entry.count);
    }
  }
}

// Adds one entry of count 1 per object and does not look for repeats; merge_hidden_kept can fold
// those.
void push_alternate_text_kept(std::vector<HiddenKept>& list, std::span<const std::uint32_t> objects) {
  for (const std::uint32_t object : objects)
    list.push_back(HiddenKept{HiddenKeptKind::AlternateTextKept, object, std::nullopt, 1});
}

// The order matters: `from` is the later pass, and its findings follow the earlier ones.
void merge_sanitise_report(SanitiseReport& into, const SanitiseReport& from) {
  append(into.categories, from.categories);
  settle_categories(into);
  append(into.metadata, from.metadata);
  append(into.annotations, from.annotations);
  append(into.attachments, from.attachments);
  append(into.active_content, from.active_content);
  append(into.hidden_content, from.hidden_content);
  // A later hidden-content pass looked at the document as the earlier one left it.
  if (covers(from, SanitiseCategory::HiddenContent)) into.hidden_kept = from.hidden_kept;
  add_unless_present(into.history, from.history);
  add_unless_present(into.warnings, from.warnings);
}

std::string write_sanitise_report_json(const SanitiseReport& report) { return json::compact_text(report); }

// Writes the key even for an empty list, so the writer must be inside an object at this point.
void write_findings_json(json::Writer& writer, std::string_view key, const std::vector<SanitiseItem>& items) {
  writer.key(key);
  json::write_value(writer, items);
}

}  // namespace osmirapdf::ops
