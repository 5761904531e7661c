#pragma once

// The /Encrypt step shared by the opener and the repair scan: resolve the trailer's
// encryption dictionary and the first /ID string, and build the security handler
// with the open's password (or take over a previous handler).

#include <expected>
#include <optional>

#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"

namespace osmirapdf::cos {

[[nodiscard]] std::expected<std::optional<SecurityHandler>, ReadError> read_security(
    const Reader& reader, const OpenOptions& options, const SecurityHandler* previous);

}  // namespace osmirapdf::cos
