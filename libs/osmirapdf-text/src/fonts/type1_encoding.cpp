#include "fonts/type1_encoding.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace osmirapdf::text {
namespace {

bool is_delimiter(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\0':
    case '/': case '[': case ']': case '{': case '}': case '(': case ')': case '<': case '>': case '%':
      return true;
    default:
      return false;
  }
}

// The next token: a name with its slash, or a run of regular characters, or one
// delimiter. Empty at the end.
std::string_view next_token(std::string_view& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' ||
                              text[at] == '\n' || text[at] == '\f' || text[at] == '\0'))
    ++at;
  text.remove_prefix(at);
  if (text.empty()) return {};
  std::size_t end = 1;
  if (text[0] == '/' || !is_delimiter(text[0])) {
    while (end < text.size() && !is_delimiter(text[end])) ++end;
  }
  const std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

}  // namespace

GlyphNameTable type1_builtin_encoding(syntax::BytesView program) {
  GlyphNameTable names;
  std::string_view text(program.data(), program.size());
  // A PFB segment header before the clear text.
  if (text.size() >= 6 && static_cast<std::uint8_t>(text[0]) == 0x80) text.remove_prefix(6);
  // Only the clear text before the encrypted part holds the encoding.
  if (const auto eexec = text.find("eexec"); eexec != std::string_view::npos)
    text = text.substr(0, eexec);
  const auto start = text.find("/Encoding");
  if (start == std::string_view::npos) return names;
  text.remove_prefix(start + 9);

  // "dup code /name put" entries until the definition ends.
  std::string_view previous[3];
  for (std::string_view token = next_token(text); !token.empty(); token = next_token(text)) {
    if (token == "StandardEncoding") return names;
    if (token == "def") break;
    if (token == "put" && previous[0] == "dup" && previous[2].size() > 1 && previous[2][0] == '/') {
      unsigned code = 0;
      const auto [end, error] =
          std::from_chars(previous[1].data(), previous[1].data() + previous[1].size(), code);
      if (error == std::errc() && end == previous[1].data() + previous[1].size() && code < 256)
        names[code] = std::string(previous[2].substr(1));
    }
    previous[0] = previous[1];
    previous[1] = previous[2];
    previous[2] = token;
  }
  return names;
}

}  // namespace osmirapdf::text
