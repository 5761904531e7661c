#pragma once

// Small value-level routines that several subsystems share. They keep no state: each
// works on the values it is given, and on the document's store where it says so.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf {

// Whether two objects are the same value, so that a rewrite of an unchanged value is
// not taken for a change: an integer and a real, or two reals, compare by their
// written form (1 and 1.0 are the same); arrays element by element; dictionaries
// regardless of entry order; streams regardless of /Length, with equal data. Every
// other pair compares exactly (a literal and a hex string with the same bytes differ).
bool objects_equivalent(const syntax::Object& a, const syntax::Object& b);

// The same entries regardless of order: for each entry of a, the first entry of b with
// that key holds an equivalent value, and both have as many entries (Length entries
// left out of both when ignoring them).
bool dicts_equivalent(const syntax::Dictionary& a, const syntax::Dictionary& b,
                      bool ignore_length);

// A string's text (decoded as a PDF text string) or a name's bytes as UTF-8 with
// ill-formed sequences replaced; none for any other object.
std::optional<std::string> object_text(const syntax::Object& object);

// A /Rotate value as quarter turns (0 to 3), reduced modulo 360 first (-90 is 270).
// Integers count, and reals without a fractional part; a value that is not a
// multiple of 90 gives none.
std::optional<std::uint8_t> parse_rotate(const syntax::Object& object);

enum class PageLabelStyle : std::uint8_t {
  Decimal = 0,
  UpperRoman = 1,
  LowerRoman = 2,
  UpperLetters = 3,
  LowerLetters = 4,
  None = 255,
};

// The entries of a page-label dictionary, in the order /S, /P, /St, each written only
// when it differs from what a missing entry means.
syntax::Dictionary page_label_dict(PageLabelStyle style, std::string_view prefix,
                                   std::uint64_t start);

struct PointBounds {
  double min_x = 0;
  double min_y = 0;
  double max_x = 0;
  double max_y = 0;
  friend bool operator==(const PointBounds&, const PointBounds&) = default;
};

// The smallest rectangle that holds every point of every list; none when there is no
// point. A NaN coordinate never wins against a number.
std::optional<PointBounds> point_bounds(std::span<const std::vector<std::array<double, 2>>> lists);

// The candidates to keep, ascending: with the flag set, those not in `first` or in
// `second`; with it clear, those in `second`.
std::set<std::uint32_t> select_kept_numbers(const std::set<std::uint32_t>& candidates, bool flag,
                                            const std::set<std::uint32_t>& first,
                                            const std::set<std::uint32_t>& second);

// The font's /ToUnicode stream, resolved leniently: none when it is missing or not a
// stream; only the failures that lenient resolution passes on are returned.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> to_unicode_stream(
    const syntax::Dictionary& font, const cos::Reader& reader);

// One fresh number (generation 0) per item, in order; the first failure of a
// reservation is the answer (the numbers reserved before it stay used).
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> reserve_object_ids(
    std::size_t items, cos::ObjectStore& store);

// A form field as the field-lock query sees it: its fully qualified name and the
// forms code's identity record, which is only compared, sorted and copied.
template <class Identity>
struct LockQueryField {
  std::string qualified_name;
  Identity identity;
};

// Whether one field-lock (FieldMDP) reference of a signature covers a field name.
using FieldLockTest = std::function<bool(std::string_view qualified_name)>;

// The save policy's signature analysis, reduced to what the query needs: the lock
// tests of every field-lock reference of every signature (empty for a document
// without signatures), or the policy's refusal of an incremental update.
using SignatureLockAnalysis = std::expected<std::vector<FieldLockTest>, SaveError>;

// The identity records of the fields that some signature locks, sorted and without
// duplicates. A refusal that holds a read error is the answer; any other refusal
// means an incremental update is refused anyway, so every field counts as locked.
template <class Identity>
std::expected<std::set<Identity>, SaveError> signature_locked_fields(
    const SignatureLockAnalysis& analysis, std::span<const LockQueryField<Identity>> fields) {
  if (!analysis && analysis.error().read_error() != nullptr) return std::unexpected(analysis.error());
  std::set<Identity> locked;
  for (const auto& field : fields) {
    bool covered = !analysis;
    if (analysis) {
      for (const FieldLockTest& lock : *analysis) {
        if (lock(field.qualified_name)) {
          covered = true;
          break;
        }
      }
    }
    if (covered) locked.insert(field.identity);
  }
  return locked;
}

// The kebab-case name and the hint of a warning code, by its number (0 to 88); none
// for any other number.
std::optional<std::string_view> warning_code_name(std::uint32_t code);
std::optional<std::string_view> warning_code_hint(std::uint32_t code);

}  // namespace osmirapdf
