/*
 * Decides from a dictionary whether it is an inner node of the page tree, and from the
 * cross-reference entry and the loaded value whether a kid stands for a page that cannot be read.
 */
#include "osmirapdf/model/page_node.hpp"

#include <variant>

#include "osmirapdf/cos/object_access.hpp"

namespace osmirapdf::model {

bool is_pages_node(const syntax::Dictionary& dict) {
  if (auto type = syntax::dict_get_name(dict, "Type")) {
    if (*type == "Pages") return true;
    if (*type == "Page") return false;
  }
  // Reached when /Type is missing, is no name, or names something else; then having /Kids makes it
  // a node.
  return syntax::dict_contains(dict, "Kids");
}

bool is_unreadable_page(const cos::Reader& reader, std::uint32_t number,
                        const syntax::Object* value) {
  const cos::XrefEntry* entry = reader.entry(number);
  // An object number with no entry, or a free one, was never a page and takes no place.
  if (entry == nullptr || std::holds_alternative<cos::XrefFree>(*entry)) return false;
  // A null pointer means the object failed to load. An object that loads as null is not a page,
  // and a dictionary is readable, so neither counts.
  return value == nullptr || (!value->is_null() && !value->is_dictionary());
}

std::expected<bool, cos::ReadError> stands_for_unreadable_page(const cos::Reader& reader,
                                                               syntax::ObjectId kid) {
  auto resolved = cos::resolve_reference(reader, kid.number, kid.generation);
  if (!resolved) {
    // Some errors must not be taken for a damaged page; they are passed up, and the rest are
    // answered as a failed load.
    if (resolved.error().always_reaches_caller()) return std::unexpected(std::move(resolved.error()));
    return is_unreadable_page(reader, kid.number, nullptr);
  }
  return is_unreadable_page(reader, kid.number, resolved->get());
}

}  // namespace osmirapdf::model
