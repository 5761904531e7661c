#pragma once

// The records of the metadata operations: the document information kept in step in
// Info and XMP, single XMP properties and the whole packet. The values they carry
// are the model's, since the packet writer takes them; their tables stand here, in
// the model's namespace, so the model needs nothing of the operation library.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/model/metadata_keys.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::model {

// The eight keys Info and XMP share, by the names of the MetadataPatch fields.
constexpr auto json_enum(json::Tag<MetadataKey>) {
  return json::plain_enum<MetadataKey>({
      {"title", MetadataKey::Title},
      {"authors", MetadataKey::Author},
      {"subject", MetadataKey::Subject},
      {"keywords", MetadataKey::Keywords},
      {"creator", MetadataKey::Creator},
      {"producer", MetadataKey::Producer},
      {"created", MetadataKey::CreationDate},
      {"modified", MetadataKey::ModDate},
  });
}

constexpr auto json_record(json::Tag<XmpLangText>) {
  return ops::args_record<XmpLangText>("XmpLangText", json::required("lang", &XmpLangText::lang),
                                       json::required("text", &XmpLangText::text));
}

}  // namespace osmirapdf::model

namespace osmirapdf::ops {

// An XMP value as the log gives it, before its kinds are tested: a date still its
// text, a real maybe not finite. The alternatives follow model::XmpValue's.
struct XmpValueRead {
  using Items = std::vector<XmpValueRead>;
  std::variant<std::string, std::string, std::int64_t, double, bool, std::string, std::vector<model::XmpLangText>,
               Items, Items>
      value;
};

}  // namespace osmirapdf::ops

namespace osmirapdf::json {

template <>
struct Alternatives<ops::XmpValueRead> {
  using Variant = decltype(ops::XmpValueRead::value);
  static constexpr std::size_t size = std::variant_size_v<Variant>;
  template <std::size_t I>
  using type = std::variant_alternative_t<I, Variant>;
  template <std::size_t I>
  static void set(ops::XmpValueRead& out, type<I>&& alternative) {
    out.value.template emplace<I>(std::move(alternative));
  }
};

}  // namespace osmirapdf::json

namespace osmirapdf::ops {

// {"type": kind, "value": value} in either order, other keys skipped, or [kind,
// value]; the kind a plain name, but only a string in [kind, value] of an
// operation in array form (the source's policy).
constexpr auto json_enum(json::Tag<XmpValueRead>) {
  constexpr auto plain = json::AdjacentOptions::TagForm::plain_name;
  return json::adjacently_tagged<XmpValueRead>(
      "XmpValue", "type", "value", {"text", "uri", "integer", "real", "boolean", "date", "langAlt", "seq", "bag"},
      {.array_form = true, .unknown_keys = json::AdjacentOptions::UnknownKeys::skip, .tag = plain, .array_tag = plain});
}

// The value once read whole, tested depth first in element order: the first real
// that is not finite or date that is not a PDF date refuses it.
[[nodiscard]] std::expected<model::XmpValue, std::string> tested_xmp_value(XmpValueRead read);
using XmpValueForm = json::Mapped<XmpValueRead, model::XmpValue, &tested_xmp_value>;

// Every field kept, cleared or set; the executor writes each to Info and XMP.
struct MetadataPatch {
  syntax::Patch<std::string> title;
  syntax::Patch<std::vector<std::string>> authors;
  syntax::Patch<std::string> subject;
  syntax::Patch<std::string> keywords;
  syntax::Patch<std::string> creator;
  syntax::Patch<std::string> producer;
  syntax::Patch<syntax::PdfDate> created;
  syntax::Patch<syntax::PdfDate> modified;
  friend bool operator==(const MetadataPatch&, const MetadataPatch&) = default;
};
constexpr auto json_record(json::Tag<MetadataPatch>) {
  using DatePatchForm = json::PatchOf<PdfDateForm>;
  return args_record<MetadataPatch>(
      "MetadataPatch", json::defaulted("title", &MetadataPatch::title),
      json::defaulted("authors", &MetadataPatch::authors), json::defaulted("subject", &MetadataPatch::subject),
      json::defaulted("keywords", &MetadataPatch::keywords), json::defaulted("creator", &MetadataPatch::creator),
      json::defaulted("producer", &MetadataPatch::producer),
      json::defaulted<DatePatchForm>("created", &MetadataPatch::created),
      json::defaulted<DatePatchForm>("modified", &MetadataPatch::modified));
}

struct SetMetadata {
  MetadataPatch patch;
  // The moment of the edit: the modification date unless the patch names one, and
  // the metadata date in every case.
  std::optional<syntax::PdfDate> at;
  // An unreadable packet is replaced rather than refused.
  bool replace_malformed = false;
  friend bool operator==(const SetMetadata&, const SetMetadata&) = default;
};
constexpr auto json_record(json::Tag<SetMetadata>) {
  return args_record<SetMetadata>("SetMetadata", json::defaulted("patch", &SetMetadata::patch),
                                  json::defaulted<OptionalDateForm>("at", &SetMetadata::at),
                                  json::defaulted("replaceMalformed", &SetMetadata::replace_malformed));
}

struct RemoveMetadata {
  // As given; a key listed twice is removed once.
  std::vector<model::MetadataKey> keys;
  bool replace_malformed = false;
  friend bool operator==(const RemoveMetadata&, const RemoveMetadata&) = default;
};
constexpr auto json_record(json::Tag<RemoveMetadata>) {
  return args_record<RemoveMetadata>("RemoveMetadata", json::required("keys", &RemoveMetadata::keys),
                                     json::defaulted("replaceMalformed", &RemoveMetadata::replace_malformed));
}

struct SetXmpProperty {
  std::string namespace_uri;
  std::string prefix;
  std::string name;
  model::XmpValue value;
  bool replace_malformed = false;
  friend bool operator==(const SetXmpProperty&, const SetXmpProperty&) = default;
};
constexpr auto json_record(json::Tag<SetXmpProperty>) {
  return args_record<SetXmpProperty>("SetXmpProperty", json::required("namespace", &SetXmpProperty::namespace_uri),
                                     json::required("prefix", &SetXmpProperty::prefix),
                                     json::required("name", &SetXmpProperty::name),
                                     json::required<XmpValueForm>("value", &SetXmpProperty::value),
                                     json::defaulted("replaceMalformed", &SetXmpProperty::replace_malformed));
}

struct RemoveXmpProperty {
  std::string namespace_uri;
  std::string name;
  bool replace_malformed = false;
  friend bool operator==(const RemoveXmpProperty&, const RemoveXmpProperty&) = default;
};
constexpr auto json_record(json::Tag<RemoveXmpProperty>) {
  return args_record<RemoveXmpProperty>(
      "RemoveXmpProperty", json::required("namespace", &RemoveXmpProperty::namespace_uri),
      json::required("name", &RemoveXmpProperty::name),
      json::defaulted("replaceMalformed", &RemoveXmpProperty::replace_malformed));
}

struct ReplaceXmpPacket {
  std::string xml;
  friend bool operator==(const ReplaceXmpPacket&, const ReplaceXmpPacket&) = default;
};
constexpr auto json_record(json::Tag<ReplaceXmpPacket>) {
  return args_record<ReplaceXmpPacket>("ReplaceXmpPacket", json::required("xml", &ReplaceXmpPacket::xml));
}

}  // namespace osmirapdf::ops
