/*
 * Ties the metadata keys to their Info and XMP names and holds the checks made on XMP names,
 * values and dates. The key table is the single source for lookups by XMP name, and
 * check_property_name uses it to tell mapped properties from custom ones. SharedMetadata::at gives
 * the keys common to both sources one numbering, so that code can loop over them. parse_xmp_date
 * yields the same PdfDate type as Info dates use, which lets metadata_values_equal compare the
 * two.
 */
#include "osmirapdf/model/metadata_keys.hpp"

#include <algorithm>

#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

using K = MetadataKey;
using F = XmpForm;

}  // namespace

// Similar names do not always pair up: Info's Author is dc:creator, its Creator is
// xmp:CreatorTool, and its Subject is dc:description. The last three keys exist in XMP only and so
// have no Info name.
const std::array<MetadataKeyInfo, 11> kMetadataKeys = {{
    {K::Title, "Title", xmp_ns::kDublinCore, "dc", "title", F::LanguageAlternative},
    {K::Author, "Author", xmp_ns::kDublinCore, "dc", "creator", F::OrderedList},
    {K::Subject, "Subject", xmp_ns::kDublinCore, "dc", "description", F::LanguageAlternative},
    {K::Keywords, "Keywords", xmp_ns::kPdf, "pdf", "Keywords", F::Text},
    {K::Producer, "Producer", xmp_ns::kPdf, "pdf", "Producer", F::Text},
    {K::Creator, "Creator", xmp_ns::kXmpBasic, "xmp", "CreatorTool", F::Text},
    {K::CreationDate, "CreationDate", xmp_ns::kXmpBasic, "xmp", "CreateDate", F::Date},
    {K::ModDate, "ModDate", xmp_ns::kXmpBasic, "xmp", "ModifyDate", F::Date},
    {K::MetadataDate, std::nullopt, xmp_ns::kXmpBasic, "xmp", "MetadataDate", F::Date},
    {K::DocumentID, std::nullopt, xmp_ns::kXmpMediaManagement, "xmpMM", "DocumentID", F::Text},
    {K::InstanceID, std::nullopt, xmp_ns::kXmpMediaManagement, "xmpMM", "InstanceID", F::Text},
}};

// InstanceID has to stay the last enumerator: its value 10 plus 1 matches the 11 rows. This checks
// the number of rows, not their order.
static_assert(kMetadataKeys.size() == static_cast<std::size_t>(MetadataKey::InstanceID) + 1);

// Both parts must match exactly, case included. The prefix plays no part, since a packet may bind
// another one to the same namespace.
std::optional<MetadataKey> metadata_key_for(std::string_view xmp_namespace, std::string_view name) {
  for (const MetadataKeyInfo& info : kMetadataKeys) {
    if (info.xmp_namespace == xmp_namespace && info.xmp_name == name) return info.key;
  }
  return std::nullopt;
}

namespace {

// Must list the fields in the order of kSharedMetadataKeys. The size comes from that list, so a
// key added there without a field here would leave a null member pointer at the end.
constexpr std::array<std::optional<MetadataValue> SharedMetadata::*, kSharedMetadataKeys.size()>
    kSharedFields = {&SharedMetadata::title,    &SharedMetadata::author,
                     &SharedMetadata::subject,  &SharedMetadata::keywords,
                     &SharedMetadata::creator,  &SharedMetadata::producer,
                     &SharedMetadata::creation_date, &SharedMetadata::mod_date};

}  // namespace

// An index past the table throws std::out_of_range from std::array::at.
std::optional<MetadataValue>& SharedMetadata::at(std::size_t index) {
  return this->*kSharedFields.at(index);
}

const std::optional<MetadataValue>& SharedMetadata::at(std::size_t index) const {
  return this->*kSharedFields.at(index);
}

// Two dates are equal when they mean the same instant, however they are written. Otherwise the
// kind must match too, so the text "A" differs from a list holding only "A".
bool metadata_values_equal(const MetadataValue& a, const MetadataValue& b) {
  const auto* date_a = std::get_if<syntax::PdfDate>(&a.value);
  const auto* date_b = std::get_if<syntax::PdfDate>(&b.value);
  if (date_a && date_b) return syntax::date_instant(*date_a) == syntax::date_instant(*date_b);
  return a.value == b.value;
}

// The order of the tests decides the answer: a bad namespace is reported before a bad name, and
// MappedProperty is given only to a pair that passes both.
NameCheck check_property_name(std::string_view xmp_namespace, std::string_view name) {
  const bool reserved = std::ranges::find(kReservedNamespaces, xmp_namespace) != kReservedNamespaces.end();
  const bool forbidden_character =
      std::ranges::any_of(syntax::utf8_to_code_points(xmp_namespace), is_forbidden_xml_char);
  if (xmp_namespace.empty() || reserved || forbidden_character) return NameCheck::InvalidNamespace;
  if (!is_ncname(name)) return NameCheck::InvalidName;
  if (metadata_key_for(xmp_namespace, name)) return NameCheck::MappedProperty;
  return NameCheck::Acceptable;
}

bool check_xmp_value(const XmpValue& value) {
  // A list must be non-empty and hold simple values of one kind, that of its first item. Nested
  // lists and language alternatives fail, also as the first item.
  auto simple_items = [](const std::vector<XmpValue>& items) {
    if (items.empty()) return false;
    const std::size_t kind = items.front().value.index();
    return std::ranges::all_of(items, [&](const XmpValue& item) {
      const bool simple = !std::holds_alternative<XmpValue::LangAlt>(item.value) &&
                          !std::holds_alternative<XmpValue::Seq>(item.value) &&
                          !std::holds_alternative<XmpValue::Bag>(item.value);
      return simple && item.value.index() == kind;
    });
  };
  if (const auto* seq = std::get_if<XmpValue::Seq>(&value.value)) return simple_items(seq->items);
  if (const auto* bag = std::get_if<XmpValue::Bag>(&value.value)) return simple_items(bag->items);
  // Each alternative needs a language that is not blank, and no two may match when case is
  // ignored: "en-US" and "EN-us" clash.
  if (const auto* alt = std::get_if<XmpValue::LangAlt>(&value.value)) {
    if (alt->items.empty()) return false;
    for (std::size_t i = 0; i < alt->items.size(); ++i) {
      if (syntax::trim_unicode_white_space(alt->items[i].lang).empty()) return false;
      // Compares with the earlier items only, so each pair is tested once.
      for (std::size_t j = 0; j < i; ++j) {
        if (syntax::equals_ignoring_ascii_case(alt->items[i].lang, alt->items[j].lang)) return false;
      }
    }
  }
  return true;
}

namespace {

// Reads exactly n ASCII digits at the cursor.
std::optional<unsigned> digits(std::string_view& text, std::size_t n) {
  // On failure the cursor stays where it was; it moves only after all n digits have been read.
  // With n = 2, "07:30" gives 7 and leaves ":30".
  if (text.size() < n) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  text.remove_prefix(n);
  return value;
}

// Consumes the character only on a match, which lets the date parser try an optional part without
// losing its place.
bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// `month` must be 1 to 12, as it indexes the table. By the leap rule 2000 has a 29 February and
// 1900 has none.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Accepts a year, then optionally month, day and time, each only after the one before it. Parts
// left out take the lowest value, so "2024-03" becomes 1 March 2024 at 00:00:00.
std::optional<syntax::PdfDate> parse_xmp_date(std::string_view text) {
  syntax::PdfDate date;
  const auto year = digits(text, 4);
  if (!year) return std::nullopt;
  date.year = static_cast<std::uint16_t>(*year);
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  if (take(text, '-')) {
    const auto m = digits(text, 2);
    if (!m) return std::nullopt;
    month = *m;
    if (take(text, '-')) {
      const auto d = digits(text, 2);
      if (!d) return std::nullopt;
      day = *d;
      if (take(text, 'T')) {
        const auto h = digits(text, 2);
        // Hours never stand alone: after 'T' the minutes are required, while seconds are optional.
        if (!h || !take(text, ':')) return std::nullopt;
        const auto mi = digits(text, 2);
        if (!mi) return std::nullopt;
        hour = *h;
        minute = *mi;
        if (take(text, ':')) {
          const auto s = digits(text, 2);
          if (!s) return std::nullopt;
          second = *s;
          if (take(text, '.')) {
            std::size_t n = 0;
            while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
            if (n == 0) return std::nullopt;
            // The fraction needs at least one digit but is then discarded, so 12.9 seconds is
            // stored as 12.
            text.remove_prefix(n);
          }
        }
        // 'Z' sets the offset to 0. With no zone in the text, the field keeps the value PdfDate
        // starts with.
        if (take(text, 'Z')) {
          date.zone = 0;
        } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
          const bool negative = text.front() == '-';
          text.remove_prefix(1);
          const auto zh = digits(text, 2);
          if (!zh || !take(text, ':')) return std::nullopt;
          const auto zm = digits(text, 2);
          if (!zm || *zh > 23 || *zm > 59) return std::nullopt;
          // The offset is held in signed minutes: "-05:30" gives 5 * 60 + 30 = 330, stored as
          // -330. The limits above cap it at 1439, which fits the 16-bit field.
          const int minutes = static_cast<int>(*zh * 60 + *zm);
          date.zone = static_cast<std::int16_t>(negative ? -minutes : minutes);
        }
      }
    }
  }
  // Text left over means the form was not one of those accepted; even a trailing space is refused.
  if (!text.empty()) return std::nullopt;
  // The month is tested first, and the short circuit keeps days_in_month from seeing a month
  // outside its table. 2023-02-29 fails here, as does a second of 60.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(*year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  // The ranges are settled by now, so narrowing to 8 bits loses nothing.
  date.month = static_cast<std::uint8_t>(month);
  date.day = static_cast<std::uint8_t>(day);
  date.hour = static_cast<std::uint8_t>(hour);
  date.minute = static_cast<std::uint8_t>(minute);
  date.second = static_cast<std::uint8_t>(second);
  return date;
}

}  // namespace osmirapdf::model
