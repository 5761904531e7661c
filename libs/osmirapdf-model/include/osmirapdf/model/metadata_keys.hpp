#pragma once

// The metadata keys that the Info dictionary and XMP share, the values they take
// wherever they were read, the values an XMP property may be set to, and the checks
// on a property's name and value before it is set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::model {

// In this order; kMetadataKeys has one row for each.
enum class MetadataKey : std::uint8_t {
  Title,
  Author,
  Subject,
  Keywords,
  Producer,
  Creator,
  CreationDate,
  ModDate,
  MetadataDate,
  DocumentID,
  InstanceID,
};

// How a key's value is written in XMP.
enum class XmpForm : std::uint8_t { LanguageAlternative, OrderedList, Text, Date };

struct MetadataKeyInfo {
  MetadataKey key;
  std::optional<std::string_view> info_key;  // none for the keys only XMP carries
  std::string_view xmp_namespace;
  std::string_view xmp_prefix;
  std::string_view xmp_name;
  XmpForm form;
};

extern const std::array<MetadataKeyInfo, 11> kMetadataKeys;

inline const MetadataKeyInfo& metadata_key_info(MetadataKey key) {
  return kMetadataKeys[static_cast<std::size_t>(key)];
}

// The key whose XMP namespace and property name these are (byte for byte), or none.
std::optional<MetadataKey> metadata_key_for(std::string_view xmp_namespace, std::string_view name);

// The value of one key: a text, a list of texts (the authors of Author) or a date.
struct MetadataValue {
  struct List {
    std::vector<std::string> items;
    friend bool operator==(const List&, const List&) = default;
  };
  std::variant<std::string, List, syntax::PdfDate> value;
  friend bool operator==(const MetadataValue&, const MetadataValue&) = default;
};

// Dates are equal when they denote the same instant (no zone counts as UTC); texts
// and lists when they are equal byte for byte; values of different kinds never are.
bool metadata_values_equal(const MetadataValue& a, const MetadataValue& b);

// The eight keys both Info and XMP carry, each absent or a value.
struct SharedMetadata {
  std::optional<MetadataValue> title;
  std::optional<MetadataValue> author;
  std::optional<MetadataValue> subject;
  std::optional<MetadataValue> keywords;
  std::optional<MetadataValue> creator;
  std::optional<MetadataValue> producer;
  std::optional<MetadataValue> creation_date;
  std::optional<MetadataValue> mod_date;

  // The field at an index of kSharedMetadataKeys.
  std::optional<MetadataValue>& at(std::size_t index);
  const std::optional<MetadataValue>& at(std::size_t index) const;

  friend bool operator==(const SharedMetadata&, const SharedMetadata&) = default;
};

// The keys of SharedMetadata in its field order, which puts Creator before Producer
// (unlike kMetadataKeys). Replies and claims name a shared key by its index here.
inline constexpr std::array<MetadataKey, 8> kSharedMetadataKeys = {
    MetadataKey::Title,    MetadataKey::Author,  MetadataKey::Subject,      MetadataKey::Keywords,
    MetadataKey::Creator,  MetadataKey::Producer, MetadataKey::CreationDate, MetadataKey::ModDate,
};

// A key with its new value, or its removal (no value).
struct MetadataEntry {
  MetadataKey key = MetadataKey::Title;
  std::optional<MetadataValue> value;
  friend bool operator==(const MetadataEntry&, const MetadataEntry&) = default;
};

// One item of a language alternative.
struct XmpLangText {
  std::string lang;
  std::string text;
  friend bool operator==(const XmpLangText&, const XmpLangText&) = default;
};

// A value an XMP property is set to.
struct XmpValue {
  struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Uri {
    std::string value;
    friend bool operator==(const Uri&, const Uri&) = default;
  };
  struct LangAlt {
    std::vector<XmpLangText> items;
    friend bool operator==(const LangAlt&, const LangAlt&) = default;
  };
  struct Seq {
    std::vector<XmpValue> items;
    friend bool operator==(const Seq&, const Seq&);
  };
  struct Bag {
    std::vector<XmpValue> items;
    friend bool operator==(const Bag&, const Bag&);
  };
  std::variant<Text, Uri, std::int64_t, double, bool, syntax::PdfDate, LangAlt, Seq, Bag> value;
  friend bool operator==(const XmpValue&, const XmpValue&) = default;
};

inline bool operator==(const XmpValue::Seq& a, const XmpValue::Seq& b) { return a.items == b.items; }
inline bool operator==(const XmpValue::Bag& a, const XmpValue::Bag& b) { return a.items == b.items; }

enum class NameCheck : std::uint8_t { InvalidNamespace, InvalidName, MappedProperty, Acceptable };

// Whether a property of this namespace and name may be set or removed as itself: not
// in a reserved namespace, an NCName, and not one that a metadata key stands for.
NameCheck check_property_name(std::string_view xmp_namespace, std::string_view name);

// Whether the value may be set: arrays are not empty, seq and bag items are simple
// values of one kind, and the languages of a langAlt are present and distinct.
bool check_xmp_value(const XmpValue& value);

// An XMP date ("YYYY", "YYYY-MM", "YYYY-MM-DD", then "Thh:mm", ":ss", ".s..." and a
// zone "Z" or "+hh:mm"), or none when the text is not one or names no real date.
std::optional<syntax::PdfDate> parse_xmp_date(std::string_view text);

}  // namespace osmirapdf::model
