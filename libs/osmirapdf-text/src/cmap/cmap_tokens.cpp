/*
 * Turns the PDF lexer's tokens into the smaller set of kinds a CMap parser works with, and reads
 * destination tokens as UTF-16. Each call of next() pulls one lexer token and maps it, hands back
 * Other for input it has no kind for, or ends the stream for good. cmap_destination_text works on
 * such a token afterwards and picks the reading by its kind.
 */
#include "cmap/cmap_tokens.hpp"

#include <utility>

#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/encodings.hpp"

namespace osmirapdf::text::detail {
namespace {

using Kind = CMapToken::Kind;

bool is_ascii_letters(syntax::BytesView text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

CMapToken of_kind(Kind kind, syntax::Bytes bytes = {}) {
  CMapToken token;
  token.kind = kind;
  token.bytes = std::move(bytes);
  return token;
}

// Bytes pair up high byte first, so 00 41 becomes U+0041. An odd byte at the end is dropped, and
// surrogate units pass through as they are.
std::u16string utf16be_units(syntax::BytesView bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                          static_cast<unsigned char>(bytes[i + 1])));
  }
  return units;
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 less 0x10000 leaves 0xF600: the top ten bits give D83D and the low ten DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::optional<CMapToken> CMapTokenizer::next() {
  if (ended_) return std::nullopt;
  lexer_.skip_white_space();
  // Taken after the white space, so that the recovery below resumes one byte past the token's
  // first byte, wherever the lexer stopped.
  const std::uint64_t start = lexer_.position;
  auto token = lexer_.next_token();
  if (!token) {
    if (token.error().kind() == syntax::SyntaxError::Kind::Syntax) {
      // A stray ) or >, or a bad digit in a hex string: that byte alone is skipped.
      lexer_.position = start + 1;
      return of_kind(Kind::Other);
    }
    // Failures of another kind are final. They count once, because ended_ makes later calls return
    // before they reach the lexer.
    ++failures_;
    ended_ = true;
    return std::nullopt;
  }
  return std::visit(
      syntax::Overloaded{
          [](syntax::token::Integer& t) {
            CMapToken out = of_kind(Kind::Integer);
            out.integer = t.value;
            return std::optional<CMapToken>(std::move(out));
          },
          [](syntax::token::Name& t) {
            return std::optional<CMapToken>(of_kind(Kind::Name, std::move(t.bytes)));
          },
          [](syntax::token::LiteralString& t) {
            return std::optional<CMapToken>(of_kind(Kind::LiteralString, std::move(t.bytes)));
          },
          [](syntax::token::HexString& t) {
            return std::optional<CMapToken>(of_kind(Kind::HexString, std::move(t.bytes)));
          },
          [](syntax::token::ArrayOpen&) {
            return std::optional<CMapToken>(of_kind(Kind::ArrayStart));
          },
          [](syntax::token::ArrayClose&) {
            return std::optional<CMapToken>(of_kind(Kind::ArrayEnd));
          },
          [](syntax::token::Keyword& t) {
            // A word such as a1 holds a digit, so it becomes Other and its bytes are not kept.
            if (is_ascii_letters(t.bytes))
              return std::optional<CMapToken>(of_kind(Kind::Keyword, syntax::Bytes(t.bytes)));
            return std::optional<CMapToken>(of_kind(Kind::Other));
          },
          [this](syntax::token::EndOfInput&) {
            ended_ = true;
            return std::optional<CMapToken>();
          },
          [](auto&) { return std::optional<CMapToken>(of_kind(Kind::Other)); },
      },
      *token);
}

std::optional<std::u16string> cmap_destination_text(const CMapToken& token) {
  switch (token.kind) {
    case Kind::HexString:
    case Kind::LiteralString:
      return utf16be_units(token.bytes);
    case Kind::Name: {
      if (!syntax::is_valid_utf8(token.bytes)) return std::nullopt;
      const auto text = glyph_name_to_unicode(token.bytes, false);
      if (!text) return std::nullopt;
      std::u16string out;
      for (const char32_t c : syntax::utf8_to_code_points(*text)) append_utf16(out, c);
      return out;
    }
    // No text at all, which differs from the empty string that an empty hex string gives.
    default:
      return std::nullopt;
  }
}

}  // namespace osmirapdf::text::detail
