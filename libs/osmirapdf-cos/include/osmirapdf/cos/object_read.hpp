#pragma once

// Reading one indirect object at a byte offset of the file: the value and its stream
// data, where the stored /Length is trusted only when endstream follows it. Works on
// the byte source alone, below the reader and its caches.

#include <cstdint>
#include <expected>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::cos {

struct ObjectRead {
  // The "n g obj" header found at the offset.
  syntax::ObjectId id;
  syntax::Object object;
  // The data end was found by searching for endstream.
  bool length_recovered = false;
  // The parser skipped a dictionary entry whose key was not a name.
  bool key_skipped = false;
};

// Parses the indirect object at a file offset with its stream data. The resolver is
// asked for an indirect /Length. The parser works in `room` when given, and leaves
// it there for the next read.
[[nodiscard]] std::expected<ObjectRead, ReadError> read_object_at(
    const SharedSource& source, std::uint64_t offset, const Limits& limits,
    syntax::LengthResolver resolve_length = {}, syntax::Parser::Frames* room = nullptr);

}  // namespace osmirapdf::cos
