#pragma once

// The tokens of CMap text, read one at a time over the PDF object lexer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/lexer.hpp"

namespace osmirapdf::text::detail {

struct CMapToken {
  enum class Kind : std::uint8_t {
    HexString,
    LiteralString,
    Integer,
    Name,
    ArrayStart,
    ArrayEnd,
    // A bare word of ASCII letters only.
    Keyword,
    // Reals, dictionary brackets, braces, other bare words, stray bytes.
    Other,
    // Inside a section only: the tokens between [ and ].
    Array,
  };

  Kind kind = Kind::Other;
  syntax::Bytes bytes;  // strings, names and keywords
  std::int64_t integer = 0;
  std::vector<CMapToken> elements;

  bool is_keyword(syntax::BytesView text) const { return kind == Kind::Keyword && bytes == text; }
};

class CMapTokenizer {
 public:
  explicit CMapTokenizer(syntax::BytesView text) : lexer_(text) {}

  // The next token; none at the end of the text or after a failure that ends the
  // parse (counted in failures()).
  std::optional<CMapToken> next();

  std::uint64_t failures() const { return failures_; }

 private:
  syntax::Lexer lexer_;
  std::uint64_t failures_ = 0;
  bool ended_ = false;
};

// A bfchar or bfrange destination as UTF-16: strings read as UTF-16BE, names through
// the glyph list.
std::optional<std::u16string> cmap_destination_text(const CMapToken& token);

}  // namespace osmirapdf::text::detail
