#pragma once

// How a document opens: the setInitialView executor and the two catalog helpers it
// builds its entries with.

#include <cstdint>
#include <string_view>

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/initial_view.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

struct EditContext;

// The open action's destination on the page: [page /XYZ null null null] by default,
// [page /Fit], [page /FitH null], or [page /XYZ null null p/100] as a real.
syntax::Array initial_view_destination(OpenZoom zoom, std::uint32_t page_number,
                                       std::uint16_t page_generation);

// Keep leaves the dictionary as it is, clear removes the key, a name sets it (an
// existing entry replaced in place, a new one appended).
void set_optional_name(syntax::Dictionary& dict, std::string_view key,
                       const syntax::Patch<std::string_view>& name);

// Edits the catalog only, raising the document's version when a setting asks for a
// later one; an open action that does more than go to a place is never replaced.
[[nodiscard]] PlainResult execute(EditContext& context, const InitialViewArgs& args);

}  // namespace osmirapdf::ops
