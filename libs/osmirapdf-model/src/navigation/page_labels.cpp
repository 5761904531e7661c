/*
 * Reads a document's page label ranges, turns them into label text, carries them over when pages
 * are added, removed or moved, and writes them back. A range starts at a zero-based page index and
 * holds until the next range starts, so the lookups rely on lists sorted by page, as
 * read_page_labels returns them. PageLabelCache keeps one such list for repeated lookups. After a
 * page edit, page_label_ranges computes the new list and set_page_labels stores it.
 */
#include "osmirapdf/model/page_labels.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "document/catalog_update.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::model {

namespace {

using cos::ReadError;
using syntax::Object;

constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
// Above this, labels are decimal whatever the style: it bounds Roman and letter text.
constexpr std::uint64_t largest_styled = 10'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Testing against largest - b avoids the sum itself, which would wrap around before it could be
  // checked.
  return a > largest - b ? largest : a + b;
}

// The warning can itself come back as an error, and callers then stop reading instead of
// continuing with a default.
std::expected<void, ReadError> bad_label(const cos::Reader& reader, std::int64_t key) {
  return cos::warn(reader, cos::warning::InvalidPageLabel{key});
}

std::optional<LabelStyle> style_of(syntax::BytesView name) {
  if (name == "D") return LabelStyle::Decimal;
  if (name == "R") return LabelStyle::UpperRoman;
  if (name == "r") return LabelStyle::LowerRoman;
  if (name == "A") return LabelStyle::UpperLetters;
  if (name == "a") return LabelStyle::LowerLetters;
  return std::nullopt;
}

// One label dictionary read into a range at `key`.
std::expected<PageLabelRange, ReadError> read_range(const cos::Reader& reader, std::int64_t key,
                                                    const Object& value) {
  // These are the values for absent entries: no number, no prefix, counting from 1. The cast
  // relies on read_page_labels having skipped negative keys.
  PageLabelRange range{static_cast<std::uint64_t>(key), LabelStyle::None, {}, 1};
  auto resolved = resolve_lenient(reader, value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const syntax::Dictionary* dict = *resolved ? dict_of(***resolved) : nullptr;
  // A value that is not a dictionary still starts a range, numbered in plain decimal from 1, so
  // the previous range does not run on over these pages.
  if (dict == nullptr) {
    if (auto w = bad_label(reader, key); !w) return std::unexpected(std::move(w.error()));
    range.style = LabelStyle::Decimal;
    return range;
  }

  // Each entry: absent is fine; present but unusable warns and keeps the default.
  const auto entry = [&](syntax::BytesView name, auto take) -> std::expected<void, ReadError> {
    const Object* stored = syntax::dict_get(*dict, name);
    if (stored == nullptr) return {};
    auto got = resolve_lenient(reader, *stored);
    if (!got) return std::unexpected(std::move(got.error()));
    // A value that resolves to nothing counts as unusable, just like one that take refuses.
    if (*got && take(***got)) return {};
    return bad_label(reader, key);
  };
  auto s = entry("S", [&](const Object& object) {
    const syntax::Name* name = object.as_name();
    const auto style = name == nullptr ? std::nullopt : style_of(name->bytes());
    if (style) range.style = *style;
    return style.has_value();
  });
  if (!s) return std::unexpected(std::move(s.error()));
  auto p = entry("P", [&](const Object& object) {
    const syntax::PdfString* text = object.as_string();
    if (text != nullptr) range.prefix = syntax::decode_text_string(text->bytes());
    return text != nullptr;
  });
  if (!p) return std::unexpected(std::move(p.error()));
  auto st = entry("St", [&](const Object& object) {
    const std::int64_t* start = object.as_integer();
    // Numbers start at 1; zero or a negative value would also turn into a huge number in the
    // unsigned field.
    if (start == nullptr || *start <= 0) return false;
    range.first = static_cast<std::uint64_t>(*start);
    return true;
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return range;
}

// The range covering a page: the last one whose page is not above it.
const PageLabelRange* covering(std::span<const PageLabelRange> ranges, std::uint64_t index) {
  // Needs ranges sorted by page. With ranges at pages 0 and 4, index 3 finds the range at 4 as the
  // first one above it and steps back to 0, while index 4 finds the end and steps back to 4.
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), index,
      [](std::uint64_t value, const PageLabelRange& range) { return value < range.page; });
  // The page lies before the first range, or there are no ranges, so it has no label.
  if (after == ranges.begin()) return nullptr;
  return &*(after - 1);
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct Label {
  LabelStyle style = LabelStyle::None;
  std::string prefix;
  std::uint64_t number = 0;
};

}  // namespace

// Leaves out whatever equals the default that read_range assumes: no S for style None, no P for an
// empty prefix, no St for a start of 1. page_labels_unchanged compares against exactly this form.
syntax::Dictionary page_label_dict(PageLabelStyle style, std::string_view prefix,
                                   std::uint64_t start) {
  syntax::Dictionary dict;
  const char* name = nullptr;
  switch (style) {
    case PageLabelStyle::Decimal: name = "D"; break;
    case PageLabelStyle::UpperRoman: name = "R"; break;
    case PageLabelStyle::LowerRoman: name = "r"; break;
    case PageLabelStyle::UpperLetters: name = "A"; break;
    case PageLabelStyle::LowerLetters: name = "a"; break;
    case PageLabelStyle::None: break;
  }
  if (name != nullptr) syntax::dict_set_name(dict, "S", name);
  if (!prefix.empty())
    syntax::dict_set_string(dict, "P", syntax::pdf_text_string(prefix));
  if (start != 1) {
    // St is stored as a signed integer, so a larger start is capped, not allowed to turn negative.
    // This constant hides the unsigned one of the same name above.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    syntax::dict_set_int(dict, "St", static_cast<std::int64_t>(start < largest ? start : largest));
  }
  return dict;
}

std::expected<std::vector<PageLabelRange>, ReadError> read_page_labels(const cos::Reader& reader) {
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  std::vector<PageLabelRange> ranges;
  const Object* root = syntax::dict_get(**catalog, "PageLabels");
  if (root == nullptr) return ranges;
  auto entries = number_tree_entries(reader, *root);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const NumberTreeEntry& entry : *entries) {
    // A negative key names no page. It costs a warning and its own entry, and the rest of the tree
    // is still read.
    if (entry.key < 0) {
      if (auto w = bad_label(reader, entry.key); !w) return std::unexpected(std::move(w.error()));
      continue;
    }
    auto range = read_range(reader, entry.key, entry.value);
    if (!range) return std::unexpected(std::move(range.error()));
    ranges.push_back(std::move(*range));
  }
  // The stable sort keeps entries with the same page in tree order, so the unique step below
  // retains the first of them.
  std::stable_sort(ranges.begin(), ranges.end(), [](const PageLabelRange& a,
                                                    const PageLabelRange& b) {
    return a.page < b.page;
  });
  const auto repeated = std::unique(
      ranges.begin(), ranges.end(),
      [](const PageLabelRange& a, const PageLabelRange& b) { return a.page == b.page; });
  ranges.erase(repeated, ranges.end());
  return ranges;
}

// Takes the largest value that still fits, over and over; the subtractive pairs in the table make
// 1994 come out as M, CM, XC, IV. Zero gives an empty string. The text grows by one M per
// thousand, which is why page_label_text caps the numbers it passes.
std::string roman_numeral(std::uint64_t number) {
  static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 13> table = {{
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"},
  }};
  std::string text;
  for (const auto& [value, digits] : table) {
    while (number >= value) {
      text += digits;
      number -= value;
    }
  }
  return text;
}

// No covering range gives nullopt, which differs from the empty string a range without style and
// prefix produces.
std::optional<std::string> page_label_text(std::span<const PageLabelRange> ranges,
                                           std::uint64_t page_index) {
  const PageLabelRange* range = covering(ranges, page_index);
  if (range == nullptr) return std::nullopt;
  std::string label = range->prefix;
  if (range->style == LabelStyle::None) return label;
  // For a range at page 4 that starts at 1, page index 6 gives 6 - 4 + 1 = 3. The subtraction
  // cannot wrap because covering returns a range at or before the page.
  const std::uint64_t n = saturating_add(page_index - range->page, range->first);
  if (n > largest_styled || range->style == LabelStyle::Decimal) return label + syntax::write_uint64(n);
  switch (range->style) {
    case LabelStyle::UpperRoman:
      return label + roman_numeral(n);
    case LabelStyle::LowerRoman:
      return label + lower(roman_numeral(n));
    case LabelStyle::UpperLetters:
    case LabelStyle::LowerLetters: {
      // Letters repeat instead of counting in base 26: 26 is Z, 27 is AA and 28 is BB. For 28, m
      // is 27, so 27 / 26 + 1 = 2 copies of the letter at offset 1. Zero is treated like 1 to keep
      // n - 1 from wrapping.
      const std::uint64_t m = n == 0 ? 0 : n - 1;
      const char base = range->style == LabelStyle::UpperLetters ? 'A' : 'a';
      return label + std::string(m / 26 + 1, static_cast<char>(base + m % 26));
    }
    default:
      return label;
  }
}

std::expected<std::span<const PageLabelRange>, ReadError> PageLabelCache::ranges(
    const cos::Reader& reader) {
  // Only a successful read is kept, so a failure is tried again on the next call. Once filled, the
  // list is returned whichever reader is passed.
  if (!ranges_) {
    auto read = read_page_labels(reader);
    if (!read) return std::unexpected(std::move(read.error()));
    ranges_ = std::move(*read);
  }
  // The span looks into this cache and must not outlive it or its stored list.
  return std::span<const PageLabelRange>(*ranges_);
}

// The outer error means the labels could not be read; an inner nullopt means the page simply has
// no label.
std::expected<std::optional<std::string>, ReadError> page_label(PageLabelCache& cache,
                                                                const cos::Reader& reader,
                                                                std::uint64_t page_index) {
  auto ranges = cache.ranges(reader);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  return page_label_text(*ranges, page_index);
}

// Rebuilds the ranges for a new page order so that surviving pages keep their labels where
// possible. Pages are matched by id: each new position is classed as new, formerly unlabelled or
// labelled, given a label, and then runs of consecutive labels are folded back into ranges.
std::vector<PageLabelRange> page_label_ranges(std::span<const PageLabelRange> ranges,
                                              std::span<const ElementId> old_pages,
                                              std::span<const ElementId> new_pages) {
  if (ranges.empty()) return {};
  std::map<ElementId, std::uint64_t> old_index;
  // If an id occurs twice among the old pages, its last index wins.
  for (std::uint64_t i = 0; i < old_pages.size(); ++i) old_index.insert_or_assign(old_pages[i], i);

  enum class Kind { New, Unlabelled, Labelled };
  struct Note {
    Kind kind = Kind::New;
    std::uint64_t old = 0;
    // Points into the ranges argument; the pointer also serves as the range's identity when its
    // numbers are raised below.
    const PageLabelRange* range = nullptr;
    Label label;
  };
  std::vector<Note> notes(new_pages.size());
  for (std::size_t i = 0; i < new_pages.size(); ++i) {
    const auto found = old_index.find(new_pages[i]);
    if (found == old_index.end()) continue;
    Note& note = notes[i];
    note.old = found->second;
    note.range = covering(ranges, note.old);
    if (note.range == nullptr) {
      note.kind = Kind::Unlabelled;
      continue;
    }
    note.kind = Kind::Labelled;
    // The number the page had before the edit, whatever its new position.
    note.label = {note.range->style, note.range->prefix,
                  saturating_add(note.old - note.range->page, note.range->first)};
  }

  std::vector<std::optional<Label>> labels(notes.size());

  // New pages right before the first labelled page join its range.
  std::vector<std::pair<std::size_t, Label>> leading;
  const auto first_labelled = std::find_if(notes.begin(), notes.end(),
                                           [](const Note& n) { return n.kind == Kind::Labelled; });
  if (first_labelled != notes.end()) {
    // Here j is the first labelled page and c the count of new pages directly before it; a
    // formerly unlabelled page in between ends the run.
    const std::size_t j = static_cast<std::size_t>(first_labelled - notes.begin());
    std::size_t c = 0;
    while (c < j && notes[j - 1 - c].kind == Kind::New) ++c;
    if (c > 0) {
      const Label& target = notes[j].label;
      const std::uint64_t t = target.number;
      // The new pages count up to the target's number if there is room. With t = 5 and c = 2 they
      // get 3 and 4; with t = 2 and c = 3 they start at 1 and get 1, 2, 3.
      const std::uint64_t s = t > c ? t - c : 1;
      for (std::size_t k = 0; k < c; ++k) {
        const std::uint64_t number =
            target.style == LabelStyle::None ? s : saturating_add(s, k);
        leading.emplace_back(j - c + k, Label{target.style, target.prefix, number});
      }
      const std::uint64_t end = saturating_add(s, c);
      // The new pages used up numbers the range already had. For t = 2 and c = 3, end is 4, so the
      // range's pages all move up by 2 and the first labelled one becomes 4.
      if (end > t) {
        const std::uint64_t raise = end - t;
        const PageLabelRange* range = notes[j].range;
        // This loop changes the label that target refers to, which is why t was copied beforehand.
        for (Note& note : notes)
          if (note.kind == Kind::Labelled && note.range == range)
            note.label.number = saturating_add(note.label.number, raise);
      }
    }
  }

  // The label in force at the current position. It stays empty until the first labelled page, so
  // formerly unlabelled pages before that remain without one.
  std::optional<Label> running;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& note = notes[i];
    switch (note.kind) {
      case Kind::Labelled:
        running = note.label;
        break;
      case Kind::Unlabelled:
        // A range runs on until the next begins, so a page after a labelled one cannot be left
        // bare. It gets its old position as a plain decimal: old index 2 becomes 3.
        if (running) running = Label{LabelStyle::Decimal, {}, saturating_add(note.old, 1)};
        break;
      case Kind::New:
        // A new page takes the next number after its predecessor; pages that follow keep their own
        // labels, so a number may repeat.
        if (running) running->number = saturating_add(running->number, 1);
        break;
    }
    labels[i] = running;
  }
  // Filled in after the main pass, which left these positions empty because no label was running
  // yet.
  for (auto& [at, label] : leading) labels[at] = std::move(label);

  std::vector<PageLabelRange> result;
  const Label* previous = nullptr;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!labels[i]) {
      previous = nullptr;
      continue;
    }
    const Label& label = *labels[i];
    // A page extends the current range if style and prefix match and its number is one higher;
    // without a style the number does not matter. The test against largest keeps the addition from
    // wrapping to 0.
    const bool continues =
        previous != nullptr && previous->style == label.style && previous->prefix == label.prefix &&
        (label.style == LabelStyle::None ||
         (previous->number != largest && previous->number + 1 == label.number));
    if (!continues) result.push_back({i, label.style, label.prefix, label.number});
    previous = &label;
  }
  return result;
}

// Compares the flat key and value pairs of nums with what set_page_labels would write for these
// ranges. Order matters, and a value that cannot be resolved counts as a difference, not as an
// error.
bool page_labels_unchanged(const cos::Reader& reader, std::span<const PageLabelRange> ranges,
                           const syntax::Array& nums) {
  if (nums.size() != 2 * ranges.size()) return false;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::int64_t* key = nums[2 * i].as_integer();
    if (key == nullptr || *key < 0 || static_cast<std::uint64_t>(*key) != ranges[i].page)
      return false;
    auto value = cos::resolve_owned(reader, nums[2 * i + 1]);
    if (!value || !*value) return false;
    const PageLabelRange& range = ranges[i];
    // The whole dictionary must match, so a stored label that spells out a default, such as a St
    // of 1, is reported as changed.
    if (***value != Object(page_label_dict(range.style, range.prefix, range.first))) return false;
  }
  return true;
}

std::expected<void, ReadError> set_page_labels(cos::ObjectStore& store,
                                               std::span<const PageLabelRange> ranges) {
  // Without ranges the catalog entry is updated with no value, and no empty tree is written.
  if (ranges.empty()) return detail::update_catalog_entry(store, "PageLabels", std::nullopt);
  constexpr auto key_cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::map<std::int64_t, Object> map;
  for (const PageLabelRange& range : ranges) {
    // Keys are signed, so pages beyond the cap share the capped key, and the last such range
    // replaces the others.
    const auto key = static_cast<std::int64_t>(std::min(range.page, key_cap));
    map.insert_or_assign(key, Object(page_label_dict(range.style, range.prefix, range.first)));
  }
  auto root = write_number_tree(store, map);
  if (!root) return std::unexpected(std::move(root.error()));
  return detail::update_catalog_entry(store, "PageLabels", Object(*root));
}

}  // namespace osmirapdf::model
