/*
 * Joins the decoded content streams of a page into one byte string. /Contents is resolved once,
 * then its parts are resolved and decoded in array order, and the first failure ends the call with
 * no partial result.
 */
#include "osmirapdf/model/page_contents.hpp"

#include <optional>
#include <span>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::model {

using syntax::Object;

std::expected<syntax::Bytes, cos::ReadError> page_content_bytes(const cos::Reader& reader,
                                                                const syntax::Dictionary& page) {
  cos::NestingGuard guard(reader);
  const Object* contents = syntax::dict_get(page, "Contents");
  if (contents == nullptr) return syntax::Bytes{};
  OSMIRA_TRY(const cos::Resolved top, cos::resolve(reader, *contents));
  // A lone stream is viewed as a one-element span, so both shapes of /Contents share the loop
  // below.
  const std::span<const Object> parts =
      top->is_array() ? std::span<const Object>(*top->as_array()) : std::span<const Object>(&*top, 1);

  syntax::Bytes out;
  bool first = true;
  for (const Object& part : parts) {
    OSMIRA_TRY(const cos::Resolved value, cos::resolve(reader, part));
    // A null part is skipped before the separator is written, so it leaves no trace in the output.
    if (value->is_null()) continue;
    const syntax::Stream* stream = value->as_stream();
    if (stream == nullptr) return std::unexpected(cos::ReadError::type("stream", "/Contents"));
    std::optional<std::uint32_t> number;
    if (const syntax::ObjectId* id = part.as_reference()) number = id->number;
    OSMIRA_TRY(const syntax::Bytes data, cos::decode_stream(reader, *stream, number));
    // Keeps tokens of neighbouring parts apart: q and Q join as q, newline, Q. Testing out for
    // emptiness would not do, since a decoded part may itself be empty.
    if (!first) out.push_back('\n');
    out += data;
    first = false;
  }
  return out;
}

}  // namespace osmirapdf::model
