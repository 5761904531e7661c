#pragma once

// A page's content as one byte string: what readers of the page's marks walk.

#include <expected>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The decoded streams of the page dictionary's /Contents (one stream or an array of
// them), joined by a line feed, within one nesting guard so they share the request's
// decoding budget. Null parts are skipped; no /Contents gives empty bytes; a part
// that is not a stream fails with a type error at "/Contents".
[[nodiscard]] std::expected<syntax::Bytes, cos::ReadError> page_content_bytes(
    const cos::Reader& reader, const syntax::Dictionary& page);

}  // namespace osmirapdf::model
