#pragma once

// What exiftool and pdfinfo say of a document's metadata, in the model's terms.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/syntax/date.hpp"

namespace osmirapdf::model::testing {

// exiftool's date text, "YYYY:MM:DD HH:MM:SS" with an optional fraction and zone.
inline std::optional<syntax::PdfDate> exiftool_date(std::string text) {
  if (text.size() >= 10) {
    text[4] = '-';
    text[7] = '-';
  }
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  return parse_xmp_date(text);
}

inline std::string json_text(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The value `exiftool -j -a -G1 -XMP:all` gives a key, in our terms.
inline std::optional<MetadataValue> exiftool_value(const nlohmann::json& tags, MetadataKey key) {
  static constexpr const char* kTags[] = {"XMP-dc:Title", "XMP-dc:Creator", "XMP-dc:Description",
                                          "XMP-pdf:Keywords", "XMP-pdf:Producer",
                                          "XMP-xmp:CreatorTool", "XMP-xmp:CreateDate",
                                          "XMP-xmp:ModifyDate", "XMP-xmp:MetadataDate",
                                          "XMP-xmpMM:DocumentID", "XMP-xmpMM:InstanceID"};
  const std::string tag = kTags[static_cast<int>(key)];
  const nlohmann::json* found = tags.contains(tag) ? &tags[tag] : nullptr;
  const MetadataKeyInfo& info = metadata_key_info(key);
  if (found == nullptr && info.form == XmpForm::LanguageAlternative) {
    // A language alternative without x-default is named after its first language.
    for (auto it = tags.begin(); it != tags.end(); ++it) {
      if (it.key().starts_with(tag + "-")) {
        found = &*it;
        break;
      }
    }
  }
  if (found == nullptr) return std::nullopt;
  switch (info.form) {
    case XmpForm::OrderedList: {
      MetadataValue::List list;
      if (found->is_array()) {
        for (const nlohmann::json& item : *found) list.items.push_back(json_text(item));
      } else {
        list.items.push_back(json_text(*found));
      }
      return MetadataValue{std::move(list)};
    }
    case XmpForm::Date: {
      const auto date = exiftool_date(json_text(*found));
      if (!date) return std::nullopt;
      return MetadataValue{*date};
    }
    default:
      return MetadataValue{json_text(*found)};
  }
}

// pdfinfo's "Name:   value" lines.
inline std::map<std::string, std::string> pdfinfo_fields(const std::string& output) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    fields.emplace(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
  }
  return fields;
}

// A date of `pdfinfo -isodates`; "+01" is its zone of whole hours.
inline std::optional<syntax::PdfDate> pdfinfo_date(std::string iso) {
  if (iso.size() >= 3 && (iso[iso.size() - 3] == '+' || iso[iso.size() - 3] == '-')) iso += ":00";
  return parse_xmp_date(iso);
}

}  // namespace osmirapdf::model::testing
