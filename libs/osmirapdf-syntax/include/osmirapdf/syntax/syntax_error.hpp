#pragma once

// The error of the syntax layer: lexer, parser and stream filters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::syntax {

// Names the Limits field that was exceeded, by the number the wire protocol and the
// error codes use for it (equal to the field's place for fields 0 to 7).
enum class LimitKind : std::uint8_t {
  MaxNestingDepth = 0,
  MaxDecodedStreamBytes = 1,
  DecodeBudget = 2,
  MaxFilters = 3,
  MaxReferenceDepth = 4,
  MaxTokenBytes = 7,
  MaxReadWindow = 11,
  // Fields 11 and 12, read by the content code; numbered past the sixteen places.
  MaxContentOperations = 16,
  MaxFormNesting = 17,
};

class SyntaxError {
 public:
  enum class Kind : std::uint8_t {
    UnexpectedEof,
    Syntax,
    LimitExceeded,
    Type,
    UnsupportedFilter,
    Decompress,
    InvalidStructure,
  };

  static SyntaxError unexpected_eof(std::uint64_t position);
  static SyntaxError syntax(std::string_view message, std::uint64_t position);
  static SyntaxError limit_exceeded(LimitKind limit, std::optional<std::uint64_t> position);
  static SyntaxError type(std::string_view expected, std::string_view where);
  static SyntaxError unsupported_filter(std::string filter);
  static SyntaxError decompress(std::string_view message);
  static SyntaxError invalid_structure(std::string_view context, std::string_view message);

  Kind kind() const { return kind_; }
  // The kebab-case code name of the kind ("unexpected-eof", "syntax", ...).
  std::string_view code() const;
  // A lower-case English description without a final full stop.
  std::string message() const;

  // Byte offset into the buffer that was parsed; the filter chain gives none.
  std::optional<std::uint64_t> position() const { return position_; }
  LimitKind limit() const { return limit_; }
  // The fixed text of a syntax or decompress error, the expected type, the
  // unsupported filter, or the structure's context.
  const std::string& text() const { return text_; }
  // The place of a type error, or the message of an invalid-structure error.
  const std::string& detail() const { return detail_; }

  // The same error with its position moved by a buffer's file offset.
  SyntaxError shifted(std::uint64_t offset) const;

  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;

 private:
  explicit SyntaxError(Kind kind) : kind_(kind) {}

  Kind kind_;
  LimitKind limit_ = LimitKind::MaxNestingDepth;
  std::optional<std::uint64_t> position_;
  std::string text_;
  std::string detail_;
};

}  // namespace osmirapdf::syntax
