/*
 * Builds error values with one factory per kind and renders them as a fixed code or a readable
 * message. The two text fields change meaning with the kind, so message() must read them just as
 * the matching factory filled them.
 */
#include "osmirapdf/syntax/syntax_error.hpp"

#include <string>
#include <utility>

namespace osmirapdf::syntax {

SyntaxError SyntaxError::unexpected_eof(std::uint64_t position) {
  SyntaxError e(Kind::UnexpectedEof);
  e.position_ = position;
  return e;
}

SyntaxError SyntaxError::syntax(std::string_view message, std::uint64_t position) {
  SyntaxError e(Kind::Syntax);
  e.text_ = message;
  e.position_ = position;
  return e;
}

SyntaxError SyntaxError::limit_exceeded(LimitKind limit, std::optional<std::uint64_t> position) {
  SyntaxError e(Kind::LimitExceeded);
  e.limit_ = limit;
  e.position_ = position;
  return e;
}

SyntaxError SyntaxError::type(std::string_view expected, std::string_view where) {
  SyntaxError e(Kind::Type);
  e.text_ = expected;
  e.detail_ = where;
  return e;
}

SyntaxError SyntaxError::unsupported_filter(std::string filter) {
  SyntaxError e(Kind::UnsupportedFilter);
  e.text_ = std::move(filter);
  return e;
}

SyntaxError SyntaxError::decompress(std::string_view message) {
  SyntaxError e(Kind::Decompress);
  e.text_ = message;
  return e;
}

// The context comes first in the message, as in "PNG predictor: unknown row filter".
SyntaxError SyntaxError::invalid_structure(std::string_view context, std::string_view message) {
  SyntaxError e(Kind::InvalidStructure);
  e.text_ = context;
  e.detail_ = message;
  return e;
}

std::string_view SyntaxError::code() const {
  switch (kind_) {
    case Kind::UnexpectedEof: return "unexpected-eof";
    case Kind::Syntax: return "syntax";
    case Kind::LimitExceeded: return "limit-exceeded";
    case Kind::Type: return "type";
    case Kind::UnsupportedFilter: return "unsupported-filter";
    case Kind::Decompress: return "decompress";
    case Kind::InvalidStructure: return "invalid-structure";
  }
  // Reached only if kind_ matches no case above; the switch has no default, which lets a compiler
  // warn when a new kind is left out.
  return "syntax";
}

std::string SyntaxError::message() const {
  // Adds nothing when the error has no position, so the message still reads as a whole.
  const auto at = [this] {
    return position_ ? " at offset " + std::to_string(*position_) : std::string();
  };
  switch (kind_) {
    case Kind::UnexpectedEof: return "unexpected end of input" + at();
    case Kind::Syntax: return text_ + at();
    case Kind::LimitExceeded:
      // The limit appears as its enumerator's number, so reordering LimitKind changes this text.
      return "limit " + std::to_string(static_cast<int>(limit_)) + " exceeded" + at();
    case Kind::Type: return "expected " + text_ + " for " + detail_;
    case Kind::UnsupportedFilter: return "unsupported filter " + text_;
    case Kind::Decompress: return text_;
    case Kind::InvalidStructure: return text_ + ": " + detail_;
  }
  return text_;
}

// Moves an error found in a slice to the coordinates of the enclosing data: position 5 in a slice
// starting at 100 becomes 105. The original stays as it was, and an error without a position is
// copied unchanged.
SyntaxError SyntaxError::shifted(std::uint64_t offset) const {
  SyntaxError e = *this;
  if (e.position_) *e.position_ += offset;
  return e;
}

}  // namespace osmirapdf::syntax
