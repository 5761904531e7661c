#pragma once

// An array entry of a field changed where the array lives: in the field dictionary,
// or in the array object the entry refers to, which then is stored alone. A missing
// field or an entry that is neither is left as it is; `edit` answers whether it
// changed anything.

#include <expected>
#include <string_view>
#include <utility>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops::field_arrays {

template <class Edit>
std::expected<void, OpError> edit_field_array(cos::ObjectStore& store, syntax::ObjectId field, std::string_view key,
                                              Edit edit) {
  OSMIRA_TRY(auto dict, model::load_object_dict(store.reader(), field));
  if (!dict) return {};
  syntax::Object* value = syntax::dict_get(*dict, key);
  if (value == nullptr) return {};
  if (syntax::Array* items = value->as_array()) {
    if (edit(*items)) OSMIRA_TRY_VOID(store.put_object(field, syntax::Object(std::move(*dict))));
    return {};
  }
  if (const syntax::ObjectId* held = value->as_reference()) {
    OSMIRA_TRY(const auto stored, store.get_object(*held));
    if (!stored || !*stored || !(*stored)->is_array()) return {};
    syntax::Array items = *(*stored)->as_array();
    if (edit(items)) OSMIRA_TRY_VOID(store.put_object(*held, syntax::Object(std::move(items))));
  }
  return {};
}

}  // namespace osmirapdf::ops::field_arrays
