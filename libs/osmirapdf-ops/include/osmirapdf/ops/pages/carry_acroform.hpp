#pragma once

// The source form's NeedAppearances, DA and DR merged into the target's AcroForm,
// so that the fields carried over keep their appearance and fonts. The target's own
// entries always win.

#include <expected>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The catalog's AcroForm as an owned dictionary (a reference followed, a stream's
// dictionary counts); none when there is none or it is no dictionary.
[[nodiscard]] std::expected<std::optional<syntax::Dictionary>, OpError> read_acroform_dict(
    const cos::Reader& reader);

// Writes nothing when nothing changes, and nothing when either side has no form.
[[nodiscard]] std::expected<void, OpError> carry_acroform_dict(cos::ObjectStore& target,
                                                               model::CopyContext& copy);

}  // namespace osmirapdf::ops
