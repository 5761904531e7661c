#pragma once

// The permanent element of a document ID, whatever reads the objects: the saver reads
// through its object store, the session through the reader it was given.

#include <expected>
#include <optional>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

// The first element of the trailer's /ID when it is a non-empty string. `follow`
// takes a value to the object it stands for (none when it names nothing):
// std::expected<std::optional<syntax::Object>, cos::ReadError>(const syntax::Object&).
template <class Follow>
std::expected<std::optional<syntax::PdfString>, cos::ReadError> first_id_element(
    const syntax::Dictionary& trailer, Follow&& follow) {
  const syntax::Object* id = syntax::dict_get(trailer, "ID");
  if (id == nullptr) return std::nullopt;
  OSMIRA_TRY(const auto array, follow(*id));
  const syntax::Array* elements = array ? array->as_array() : nullptr;
  if (elements == nullptr || elements->empty()) return std::nullopt;
  OSMIRA_TRY(const auto first, follow(elements->front()));
  const syntax::PdfString* text = first ? first->as_string() : nullptr;
  if (text == nullptr || text->bytes().empty()) return std::nullopt;
  return *text;
}

}  // namespace osmirapdf::save
