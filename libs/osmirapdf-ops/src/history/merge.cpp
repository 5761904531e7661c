#include "history/merge.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/equivalence.hpp"

namespace osmirapdf::ops::history {
namespace {

using syntax::Dictionary;
using syntax::Object;

constexpr std::string_view kLength = "Length";

bool is_encoding_key(std::string_view key) {
  static constexpr std::string_view keys[] = {"Length", "Filter", "DecodeParms", "DL",
                                              "F",      "FFilter", "FDecodeParms"};
  return std::ranges::find(keys, key) != std::end(keys);
}

// Both absent, or equivalent values.
bool same_value(const Object* a, const Object* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return syntax::objects_equivalent(*a, *b);
}

struct BytesHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
};

// The value of each key's first entry, by the key's bytes, over a dictionary that
// outlives it: the lookups of a merge stay linear in the dictionaries' sizes.
class FirstEntries {
 public:
  explicit FirstEntries(const Dictionary& dict) {
    index_.reserve(dict.size());
    for (std::size_t i = 0; i < dict.size(); ++i) index_.try_emplace(dict.entries()[i].key.bytes(), i);
  }
  // The index of the key's first entry.
  std::optional<std::size_t> position(std::string_view key) const {
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }
  bool is_first(std::string_view key, std::size_t index) const { return position(key) == index; }

 private:
  std::unordered_map<std::string_view, std::size_t> index_;
};

const Object* value_at(const Dictionary& dict, std::optional<std::size_t> index) {
  return index ? &dict.entries()[*index].value : nullptr;
}

// Calls `visit(key, index in prior or none)` for every key whose value the step
// changed: those of the prior dictionary in its order, then those only the expected
// one holds, each key once. A stream's Length is left out.
template <class Visit>
void for_each_changed_key(const Dictionary& prior, const FirstEntries& prior_first,
                          const Dictionary& expected, const FirstEntries& expected_first, bool stream,
                          Visit&& visit) {
  for (std::size_t i = 0; i < prior.size(); ++i) {
    const syntax::Name& key = prior.entries()[i].key;
    if ((stream && key.bytes() == kLength) || !prior_first.is_first(key.bytes(), i)) continue;
    if (!same_value(&prior.entries()[i].value, value_at(expected, expected_first.position(key.bytes()))))
      visit(key, std::optional<std::size_t>(i));
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const syntax::Name& key = expected.entries()[i].key;
    if ((stream && key.bytes() == kLength) || !expected_first.is_first(key.bytes(), i)) continue;
    if (!prior_first.position(key.bytes())) visit(key, std::optional<std::size_t>());
  }
}

std::uint64_t changed_key_count(const Dictionary& prior, const Dictionary& expected, bool stream) {
  const FirstEntries prior_first(prior);
  const FirstEntries expected_first(expected);
  std::uint64_t count = 0;
  for_each_changed_key(prior, prior_first, expected, expected_first, stream,
                       [&](const syntax::Name&, std::optional<std::size_t>) { ++count; });
  return count;
}

// The dictionary being merged, kept as a list so that taking a key's entries out and
// putting one back leaves every other entry where it is, with the places of each key's
// entries, first one first.
class MergedEntries {
 public:
  explicit MergedEntries(const Dictionary& current) : entries_(current.begin(), current.end()) {
    places_.reserve(current.size());
    for (auto place = entries_.begin(); place != entries_.end(); ++place)
      places_[place->key.to_bytes()].push_back(place);
  }

  bool holds(std::string_view key) const { return places_.find(key) != places_.end(); }

  // Every entry of the key taken out; then, for a value, one entry with a copy of it
  // put back at the place of the key's first entry, or, when the key had none, right
  // after the first entry of `anchor` (at the very start without one).
  void put_back(const syntax::Name& key, const Object* value, std::optional<std::string_view> anchor) {
    const auto found = places_.find(key.bytes());
    if (found != places_.end()) {
      std::vector<Place>& places = found->second;
      for (std::size_t i = 1; i < places.size(); ++i) entries_.erase(places[i]);
      places.resize(1);
      if (value != nullptr) {
        places.front()->value = clone_object(*value);
      } else {
        entries_.erase(places.front());
        places_.erase(found);
      }
      return;
    }
    if (value == nullptr) return;
    const Place at = anchor ? std::next(places_.find(*anchor)->second.front()) : entries_.begin();
    const Place made = entries_.insert(at, syntax::DictEntry{key, clone_object(*value)});
    places_[key.to_bytes()].push_back(made);
  }

  // Every key once, at the place of its first entry, with the value of its last.
  Dictionary rebuilt() && {
    Dictionary out;
    out.entries().reserve(entries_.size());  // no reallocation: `first` views into it
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(places_.size());
    for (syntax::DictEntry& entry : entries_) {
      const auto known = first.find(entry.key.bytes());
      if (known != first.end()) {
        out.entries()[known->second].value = std::move(entry.value);
        continue;
      }
      out.push_back(std::move(entry));
      first.emplace(out.entries().back().key.bytes(), out.size() - 1);
    }
    return out;
  }

 private:
  using Place = std::list<syntax::DictEntry>::iterator;
  std::list<syntax::DictEntry> entries_;
  std::unordered_map<std::string, std::vector<Place>, BytesHash, std::equal_to<>> places_;
};

struct EntriesMerge {
  std::optional<Dictionary> merged;  // none: no key put back
  std::uint64_t reverted = 0;
  std::vector<std::optional<syntax::Name>> kept;
};

// `data_kept`: the stream's data were rewritten after the step and stay, so that the
// encoding keys the step changed stay with them.
EntriesMerge merge_entries(const Dictionary& prior, const Dictionary& expected, const Dictionary& current,
                           bool stream, bool data_kept) {
  const FirstEntries prior_first(prior);
  const FirstEntries expected_first(expected);
  const FirstEntries current_first(current);
  EntriesMerge result;
  std::optional<MergedEntries> merged;

  // For each entry of the prior dictionary, the nearest entry at or before it whose key
  // the current dictionary holds. Those keys stay in the merged dictionary, since only a
  // key the prior one lacks is ever taken out; the prior keys put back are met in prior
  // order, so the last key before a key put back that the merged dictionary holds is
  // the later of that entry and the last key put back.
  std::vector<std::optional<std::size_t>> held_before(prior.size());
  for (std::size_t i = 0; i < prior.size(); ++i) {
    if (current_first.position(prior.entries()[i].key.bytes()))
      held_before[i] = i;
    else if (i > 0)
      held_before[i] = held_before[i - 1];
  }
  std::optional<std::size_t> last_put_back;

  for_each_changed_key(
      prior, prior_first, expected, expected_first, stream,
      [&](const syntax::Name& key, std::optional<std::size_t> prior_index) {
        const Object* now = value_at(current, current_first.position(key.bytes()));
        const Object* left = value_at(expected, expected_first.position(key.bytes()));
        if ((data_kept && is_encoding_key(key.bytes())) || !same_value(now, left)) {
          result.kept.emplace_back(key);
          return;
        }
        if (!merged) merged.emplace(current);
        std::optional<std::string_view> anchor;
        if (prior_index && !merged->holds(key.bytes())) {
          std::optional<std::size_t> before = *prior_index > 0 ? held_before[*prior_index - 1] : std::nullopt;
          if (last_put_back && (!before || *last_put_back > *before)) before = last_put_back;
          if (before) anchor = prior.entries()[*before].key.bytes();
        }
        merged->put_back(key, value_at(prior, prior_index), anchor);
        if (prior_index) last_put_back = prior_index;
        ++result.reverted;
      });
  if (merged) result.merged = std::move(*merged).rebuilt();
  return result;
}

}  // namespace

Merged merge_dictionaries(const Dictionary& prior, const Dictionary& expected, const Dictionary& current) {
  EntriesMerge entries = merge_entries(prior, expected, current, false, false);
  Merged result{std::nullopt, entries.reverted, std::move(entries.kept)};
  if (entries.merged) result.value = Object(std::move(*entries.merged));
  return result;
}

Merged merge_streams(const syntax::Stream& prior, const syntax::Stream& expected,
                     const syntax::Stream& current) {
  const bool step_changed_data = prior.data() != expected.data();
  const bool data_kept = step_changed_data && current.data() != expected.data();
  EntriesMerge entries = merge_entries(prior.dict(), expected.dict(), current.dict(), true, data_kept);
  Merged result{std::nullopt, entries.reverted, std::move(entries.kept)};
  const bool data_reverted = step_changed_data && !data_kept;
  if (data_kept) result.kept.emplace_back(std::nullopt);
  if (data_reverted) ++result.reverted;
  if (entries.merged || data_reverted)
    result.value = Object(syntax::Stream(entries.merged ? std::move(*entries.merged) : current.dict(),
                                         data_reverted ? prior.data() : current.data()));
  return result;
}

std::uint64_t reverted_pieces(const Dictionary& prior, const Dictionary& expected) {
  return std::max<std::uint64_t>(1, changed_key_count(prior, expected, false));
}

std::uint64_t reverted_pieces(const Object* prior, const Object* expected) {
  if (prior == nullptr || expected == nullptr) return 1;
  if (const auto* before = prior->as_dictionary())
    if (const auto* after = expected->as_dictionary()) return reverted_pieces(*before, *after);
  if (const auto* before = prior->as_stream()) {
    if (const auto* after = expected->as_stream()) {
      const std::uint64_t data = before->data() != after->data() ? 1 : 0;
      return std::max<std::uint64_t>(1, changed_key_count(before->dict(), after->dict(), true) + data);
    }
  }
  return 1;
}

}  // namespace osmirapdf::ops::history
