#pragma once

// The private record every added content object and page mark carries in the form
// XObject that draws it. It is what makes the item recognisable again from the page
// alone: its identifier, its kind, the description (/Spec) it was made from, whether it lies behind
// the page's content and its alternate text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// An added object's alternate text, or the choice that it is decoration, which
// assistive technology passes over: {"text": "..."} or "decorative".
using AltText = json::Newtype<std::string>;
struct Decorative : json::UnitVariant {};
using AltChoice = std::variant<AltText, Decorative>;
constexpr auto json_enum(json::Tag<AltChoice>) {
  return json::externally_tagged<AltChoice>("AltChoice", {"text", "decorative"});
}
inline AltChoice alt_text(std::string text) { return AltChoice(AltText{std::move(text)}); }
// The text of a choice; none for decoration.
inline const std::string* alt_text_of(const AltChoice& alt) {
  const AltText* text = std::get_if<AltText>(&alt);
  return text != nullptr ? &text->value : nullptr;
}

struct ItemRecord {
  std::optional<build::ContentObjectSpec> spec;  // an added content object
  std::optional<build::PageMarkSpec> mark;       // a page mark; an item is one exactly when present
  std::string id;                                // a content identifier
  std::string kind;                              // written as a name
  std::optional<AltChoice> alt;
  bool behind = false;
  friend bool operator==(const ItemRecord&, const ItemRecord&) = default;
};

// The kind names the record stores: Image, Shape, Form and Text for content objects;
// Watermark, Background, HeaderFooter and Bates for page marks.
std::string_view item_kind_name(const build::ContentObjectSpec& spec);
std::string_view item_kind_name(const build::PageMarkSpec& mark);

// 1 to 64 ASCII letters, digits, '-', '.' or '_'.
bool is_content_id(std::string_view text);

// The record and the date into the form's dictionary, under /PieceInfo (entries
// other applications kept there are dropped) and as its /LastModified. A form the
// store does not hold, or one that is no stream, is left alone: callers pass only
// forms they made or found through a record.
[[nodiscard]] std::expected<void, cos::ReadError> write_item_record(cos::ObjectStore& store, syntax::ObjectId form,
                                                                   const ItemRecord& record,
                                                                   const syntax::PdfDate& modified);

// The record a form's Private dictionary holds; none without one or with an Id that
// is not a content identifier. Values are read as given: a reference is not followed.
std::optional<ItemRecord> read_item_record(const syntax::Dictionary* record);

// The Private dictionary of the form's own entry under /PieceInfo, each level a
// direct dictionary or a stream's dictionary; a reference at any level means none.
const syntax::Dictionary* item_record_dict(const syntax::Dictionary& form);

}  // namespace osmirapdf::ops
