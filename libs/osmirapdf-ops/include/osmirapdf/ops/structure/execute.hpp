#pragma once

// The structure operations: each record with its table and its executor, reached
// through the dispatch.

#include <string>

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

struct EditContext;

// The alternate text of the figure that owns a content object of a page. The record
// checks form only: an empty alt reads, and the executor refuses it.
struct SetAlt {
  ElementId page;
  ObjectRef object;
  std::string alt;
  friend bool operator==(const SetAlt&, const SetAlt&) = default;
};
constexpr auto json_record(json::Tag<SetAlt>) {
  return args_record<SetAlt>("SetAlt", json::required<PageIdForm>("page", &SetAlt::page),
                             json::required("object", &SetAlt::object), json::required("alt", &SetAlt::alt));
}

// The alt text, as given, on the one Figure element (its type read through the role
// map) found upward from the structure elements that own the object's marked
// content. Refused, before anything is written, for a text that is blank or longer
// than 2000 characters, a page that is not tagged, a stale object, and an object no
// figure owns, or two do. The page is touched; the same text again writes nothing.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetAlt& args);

}  // namespace osmirapdf::ops
