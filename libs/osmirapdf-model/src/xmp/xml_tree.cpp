// The packet reader's own XML tokenizer and tree builder. It works on byte offsets
// of the UTF-8 text, since every span it records is a place an edit may splice at,
// and it reports the reader's own error kinds; it accepts what XMP readers accept
// and a general XML reader refuses (a repeated attribute, several top-level nodes).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

using Fail = std::unexpected<XmlTreeError>;

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The character a reference names ("&#...;", "&#x...;" or one of the five entities),
// given the text between "&" and ";"; none when it names no character.
std::optional<char32_t> reference_character(std::string_view body) {
  if (body == "amp") return U'&';
  if (body == "lt") return U'<';
  if (body == "gt") return U'>';
  if (body == "apos") return U'\'';
  if (body == "quot") return U'"';
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (!is_xml_char(value)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Resolves the reference at text[at] == '&' within [at, limit) and appends its
// character; the offset after its ";", or none when it cannot be resolved.
std::optional<std::size_t> append_reference(std::string_view text, std::size_t at,
                                            std::size_t limit, std::string& out) {
  const std::size_t semicolon = text.substr(0, limit).find(';', at + 1);
  if (semicolon == std::string_view::npos) return std::nullopt;
  const auto c = reference_character(text.substr(at + 1, semicolon - at - 1));
  if (!c) return std::nullopt;
  syntax::append_utf8(out, *c);
  return semicolon + 1;
}

// Character data with line ends normalised; nothing else is interpreted.
void append_normalised(std::string& out, std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out += raw[i];
    }
  }
}

// What stops the plain runs of the scanners below: 1 for the bytes that end or
// change character data, 2 for those that change an attribute value, 4 for a byte
// that ends a name, 8 for an ASCII byte that may start a name, 16 for one that may
// continue it.
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (const char c : std::string_view("<&\r]")) table[static_cast<unsigned char>(c)] |= 1;
  for (const char c : std::string_view("<&\t\n\r")) table[static_cast<unsigned char>(c)] |= 2;
  for (const char c : std::string_view(" \t\n\r>/=<\"'")) table[static_cast<unsigned char>(c)] |= 4;
  for (int c = 'a'; c <= 'z'; ++c) table[c] |= 8 | 16;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] |= 8 | 16;
  for (const char c : std::string_view(":_")) table[static_cast<unsigned char>(c)] |= 8 | 16;
  for (int c = '0'; c <= '9'; ++c) table[c] |= 16;
  for (const char c : std::string_view("-.")) table[static_cast<unsigned char>(c)] |= 16;
  return table;
}();

inline std::uint8_t byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

// is_xml_name without decoding when the name is ASCII, as nearly every name is.
inline bool is_name(std::string_view name) {
  if (name.empty() || !(byte_class(name[0]) & 8)) return is_xml_name(name);
  for (const char c : name.substr(1)) {
    if (!(byte_class(c) & 16)) return is_xml_name(name);
  }
  return true;
}

// Eight bytes at a time: whether any is below 0x20 or is 0xEF, the bytes the
// character check has to look at (line feeds among them, so lines are looked at).
inline bool may_hold_forbidden(std::uint64_t block) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t below_space = (block - 0x20 * kOnes) & ~block & kHigh;
  const std::uint64_t ef = block ^ (0xEF * kOnes);
  const std::uint64_t is_ef = (ef - kOnes) & ~ef & kHigh;
  return (below_space | is_ef) != 0;
}

// Eight bytes at a time: how many are "<". The high bit of each byte of `hits` is
// set exactly where the byte is "<" (no borrow runs between bytes), and the multiply
// adds those eight bits up in the top byte.
inline std::size_t count_markup(std::uint64_t block) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = block ^ ('<' * kOnes);
  const std::uint64_t hits = ~(((x & kLow) + kLow) | x | kLow);
  return static_cast<std::size_t>(((hits >> 7) * kOnes) >> 56);
}

// resolve_qualified_name into `out`: the error, or none.
std::optional<XmpErrorKind> resolve_name(std::string_view name, const NamespaceScope& scope, NameRole role,
                                         ResolvedName& out) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    if (name.empty()) return XmpErrorKind::Syntax;
    out.local_name = name;
    if (role == NameRole::Element)
      out.namespace_uri = resolve_namespace_prefix(scope, "").value_or(std::string_view());
    return std::nullopt;
  }
  const std::string_view prefix(name.data(), colon);
  const std::string_view local(name.data() + colon + 1, name.size() - colon - 1);
  // ":name" has no prefix to resolve: it is no qualified name.
  if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos)
    return XmpErrorKind::Syntax;
  auto uri = resolve_namespace_prefix(scope, prefix);
  if (!uri) {
    out.undeclared = true;
    uri = well_known_namespace(prefix);
    if (!uri) return XmpErrorKind::Prefix;
  }
  out.prefix = prefix;
  out.local_name = local;
  out.namespace_uri = *uri;
  return std::nullopt;
}

struct RawAttribute {
  std::string_view name;
  std::string_view value;
  XmlSpan span;
};

struct OpenElement {
  XmlElement element;
  std::string_view name;  // as written, for the end tag
  std::size_t declarations_in_scope = 0;  // this element's and every enclosing one's
  std::size_t first_child = 0;            // where its children start in the pending nodes
  bool opened_scope = false;              // its declarations are the innermost scope
};

class TreeBuilder {
 public:
  explicit TreeBuilder(std::shared_ptr<XmlTreeStorage> storage)
      : storage_(std::move(storage)), text_(storage_->text()) {}

  std::expected<XmlTree, XmlTreeError> build() {
    const auto markup_count = check_characters();
    if (!markup_count) return Fail(markup_count.error());
    // Every node but a text starts with a "<", and every text ends at one or at the
    // end: at most two nodes per "<", and one more. Attributes and changed texts
    // take about as much again as the text.
    storage_->expect((2 * *markup_count + 1) * sizeof(XmlNode) + text_.size());
    std::size_t pos = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    content_start_ = pos;
    // About one node per 48 bytes of XMP: reserved at once, the pending list is
    // rarely moved while the children of a large element pile up in it.
    pending_.reserve(text_.size() / 48 + 8);
    while (pos < text_.size()) {
      auto next = text_[pos] == '<' ? markup(pos) : character_data(pos);
      if (!next) return Fail(next.error());
      pos = *next;
    }
    if (!open_.empty()) return Fail(XmlTreeError{XmpErrorKind::Syntax, text_.size()});
    pending_.shrink_to_fit();
    return XmlTree{std::move(storage_), std::move(pending_), undeclared_prefix_};
  }

 private:
  static Fail fail(XmpErrorKind kind, std::size_t offset) { return Fail(XmlTreeError{kind, offset}); }

  // The nodes of every open element, and the top-level ones, live in one list until
  // their element closes and takes its own, copied once into the arena.
  std::vector<XmlNode>& children() { return pending_; }
  std::size_t first_child() const { return open_.empty() ? 0 : open_.back().first_child; }
  const NamespaceScope& scope() const { return scopes_.empty() ? kNoScope : scopes_.back(); }

  // The characters XML forbids are refused; otherwise the number of "<" bytes.
  std::expected<std::size_t, XmlTreeError> check_characters() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    std::size_t markup = 0;
    for (std::size_t i = 0; i < n;) {
      if (i + 8 <= n) {
        std::uint64_t block;
        std::memcpy(&block, bytes + i, sizeof block);
        markup += count_markup(block);
        if (!may_hold_forbidden(block)) {
          i += 8;
          continue;
        }
      } else {
        markup += static_cast<std::size_t>(std::count(bytes + i, bytes + n, '<'));
      }
      const std::size_t stop = std::min(n, i + 8);
      for (; i < stop; ++i) {
        const unsigned char b = bytes[i];
        if (b < 0x20) {
          if (b != '\t' && b != '\n' && b != '\r') return fail(XmpErrorKind::Syntax, i);
        } else if (b == 0xEF && i + 2 < n && bytes[i + 1] == 0xBF &&
                   (bytes[i + 2] == 0xBE || bytes[i + 2] == 0xBF)) {
          return fail(XmpErrorKind::Syntax, i);
        }
      }
    }
    return markup;
  }

  void add_text(std::string_view text, std::size_t start, std::size_t end) {
    std::vector<XmlNode>& list = children();
    if (list.size() > first_child()) {
      if (auto* last = std::get_if<XmlText>(&list.back().value); last && last->end == start) {
        last->text = last->text.data() + last->text.size() == text.data()
                         ? std::string_view(last->text.data(), last->text.size() + text.size())
                         : storage_->keep(std::string(last->text) + std::string(text));
        last->end = end;
        return;
      }
    }
    list.emplace_back(XmlText{text, start, end});
  }

  std::expected<std::size_t, XmlTreeError> character_data(std::size_t pos) {
    const std::size_t n = text_.size();
    std::size_t end = pos;
    bool plain = true;
    for (; end < n; ++end) {
      const char c = text_[end];
      if (!(byte_class(c) & 1)) continue;
      if (c == '<') break;
      if (c == ']') {
        if (text_.substr(end, 3) == "]]>") return fail(XmpErrorKind::Syntax, end);
        continue;
      }
      plain = false;
    }
    if (plain) {
      add_text(std::string_view(text_.data() + pos, end - pos), pos, end);
      return end;
    }
    scratch_.clear();
    std::size_t i = pos;
    while (i < end) {
      const std::size_t amp = text_.substr(0, end).find('&', i);
      const std::size_t stop = amp == std::string_view::npos ? end : amp;
      append_normalised(scratch_, text_.substr(i, stop - i));
      if (stop == end) break;
      const auto after = append_reference(text_, stop, end, scratch_);
      if (!after) return fail(XmpErrorKind::Entity, stop);
      i = *after;
    }
    add_text(storage_->keep(scratch_), pos, end);
    return end;
  }

  std::expected<std::size_t, XmlTreeError> markup(std::size_t pos) {
    if (pos + 1 < text_.size()) {
      if (byte_class(text_[pos + 1]) & 8) return start_tag(pos);
      if (text_[pos + 1] == '/') return end_tag(pos);
    }
    const std::string_view rest = text_.substr(pos);
    if (rest.starts_with("<!--")) return comment(pos);
    if (rest.starts_with("<![CDATA[")) return cdata(pos);
    if (rest.starts_with("<!DOCTYPE")) return fail(XmpErrorKind::Dtd, pos);
    if (rest.starts_with("<!")) return fail(XmpErrorKind::Syntax, pos);
    if (rest.starts_with("<?")) return instruction(pos);
    return start_tag(pos);
  }

  std::expected<std::size_t, XmlTreeError> comment(std::size_t pos) {
    const std::size_t close = text_.find("-->", pos + 4);
    if (close == std::string_view::npos) return fail(XmpErrorKind::Syntax, text_.size());
    const std::string_view body = text_.substr(pos + 4, close - pos - 4);
    if (const std::size_t dashes = body.find("--"); dashes != std::string_view::npos)
      return fail(XmpErrorKind::Syntax, pos + 4 + dashes);
    if (body.ends_with('-')) return fail(XmpErrorKind::Syntax, close - 1);
    children().emplace_back(XmlOther{pos, close + 3});
    return close + 3;
  }

  std::expected<std::size_t, XmlTreeError> cdata(std::size_t pos) {
    const std::size_t open = pos + 9;
    const std::size_t close = text_.find("]]>", open);
    if (close == std::string_view::npos) return fail(XmpErrorKind::Syntax, text_.size());
    const std::string_view raw = text_.substr(open, close - open);
    if (raw.find('\r') == std::string_view::npos) {
      add_text(raw, pos, close + 3);
    } else {
      scratch_.clear();
      append_normalised(scratch_, raw);
      add_text(storage_->keep(scratch_), pos, close + 3);
    }
    return close + 3;
  }

  std::expected<std::size_t, XmlTreeError> instruction(std::size_t pos) {
    const std::size_t close = text_.find("?>", pos + 2);
    if (close == std::string_view::npos) return fail(XmpErrorKind::Syntax, text_.size());
    std::size_t target_end = pos + 2;
    while (target_end < close && !is_space(text_[target_end])) ++target_end;
    const std::string_view target = text_.substr(pos + 2, target_end - pos - 2);
    if (!is_name(target)) return fail(XmpErrorKind::Syntax, pos + 2);
    // The XML declaration belongs at the very start only.
    if (target == "xml" && pos != content_start_) return fail(XmpErrorKind::Syntax, pos);
    children().emplace_back(XmlOther{pos, close + 2});
    return close + 2;
  }

  std::expected<std::size_t, XmlTreeError> end_tag(std::size_t pos) {
    std::size_t i = pos + 2;
    while (i < text_.size() && !is_space(text_[i]) && text_[i] != '>') ++i;
    const std::string_view name(text_.data() + pos + 2, i - pos - 2);
    while (i < text_.size() && is_space(text_[i])) ++i;
    if (i >= text_.size()) return fail(XmpErrorKind::Syntax, text_.size());
    if (text_[i] != '>') return fail(XmpErrorKind::Syntax, i);
    if (open_.empty() || open_.back().name != name) return fail(XmpErrorKind::Syntax, pos);
    OpenElement& closed = open_.back();
    closed.element.end = i + 1;
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(closed.first_child);
    closed.element.children = storage_->keep(std::span<const XmlNode>(first, pending_.end()));
    pending_.erase(first, pending_.end());
    pending_.emplace_back(closed.element);
    if (closed.opened_scope) scopes_.pop_back();
    open_.pop_back();
    return i + 1;
  }

  // The attribute value between the quotes, normalised and with references resolved.
  std::expected<std::string_view, XmlTreeError> attribute_value(std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end && !(byte_class(text_[i]) & 2)) ++i;
    if (i == end) return std::string_view(text_.data() + begin, end - begin);
    scratch_.assign(text_.substr(begin, i - begin));
    while (i < end) {
      const char c = text_[i];
      if (c == '<') return fail(XmpErrorKind::Syntax, i);
      if (c == '&') {
        const auto after = append_reference(text_, i, end, scratch_);
        if (!after) return fail(XmpErrorKind::Syntax, i);
        i = *after;
        continue;
      }
      if (c == '\r' && i + 1 < end && text_[i + 1] == '\n') {
        scratch_ += ' ';
        i += 2;
        continue;
      }
      scratch_ += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
      ++i;
    }
    return storage_->keep(scratch_);
  }

  std::expected<std::size_t, XmlTreeError> start_tag(std::size_t pos) {
    if (open_.size() >= kXmpMaxOpenElements) return fail(XmpErrorKind::Depth, pos);
    const std::size_t n = text_.size();
    std::size_t i = pos + 1;
    while (i < n && !is_space(text_[i]) && text_[i] != '>' && text_[i] != '/') ++i;
    const std::string_view name(text_.data() + pos + 1, i - pos - 1);
    if (!is_name(name)) return fail(XmpErrorKind::Syntax, pos + 1);

    raw_attributes_.clear();
    std::vector<NamespaceDecl> declarations;
    std::size_t count = 0;
    bool self_closing = false;
    std::size_t tag_end = 0;
    while (true) {
      const std::size_t before = i;
      while (i < n && is_space(text_[i])) ++i;
      if (i >= n) return fail(XmpErrorKind::Syntax, n);
      if (text_[i] == '>') {
        tag_end = i + 1;
        break;
      }
      if (text_[i] == '/') {
        if (i + 1 >= n || text_[i + 1] != '>') return fail(XmpErrorKind::Syntax, i);
        self_closing = true;
        tag_end = i + 2;
        break;
      }
      if (i == before) return fail(XmpErrorKind::Syntax, i);
      const std::size_t name_start = i;
      while (i < n && !(byte_class(text_[i]) & 4)) ++i;
      const std::string_view attribute_name(text_.data() + name_start, i - name_start);
      if (!is_name(attribute_name)) return fail(XmpErrorKind::Syntax, name_start);
      while (i < n && is_space(text_[i])) ++i;
      if (i >= n || text_[i] != '=') return fail(XmpErrorKind::Syntax, std::min(i, n));
      ++i;
      while (i < n && is_space(text_[i])) ++i;
      if (i >= n || (text_[i] != '"' && text_[i] != '\''))
        return fail(XmpErrorKind::Syntax, std::min(i, n));
      const std::size_t close = text_.find(text_[i], i + 1);
      if (close == std::string_view::npos) return fail(XmpErrorKind::Syntax, n);
      auto value = attribute_value(i + 1, close);
      if (!value) return Fail(value.error());
      i = close + 1;
      if (++count > kXmpMaxAttributes) return fail(XmpErrorKind::Limit, pos);
      if (attribute_name.starts_with("xmlns")) {
        if (attribute_name == "xmlns") {
          declarations.push_back(NamespaceDecl{"", std::string(*value)});
          continue;
        }
        if (attribute_name[5] == ':') {
          const std::string_view prefix = attribute_name.substr(6);
          if (!is_ncname(prefix) || value->empty()) return fail(XmpErrorKind::Syntax, name_start);
          declarations.push_back(NamespaceDecl{std::string(prefix), std::string(*value)});
          continue;
        }
      }
      raw_attributes_.push_back(RawAttribute{attribute_name, *value, {name_start, i}});
    }

    const std::size_t enclosing = open_.empty() ? 0 : open_.back().declarations_in_scope;
    if (enclosing + declarations.size() > kXmpMaxDeclarationsInScope)
      return fail(XmpErrorKind::Limit, pos);
    // The element is made where it stays while open (or, self-closing, among its
    // parent's pending children), so that it is copied once more only when it closes.
    const bool opens_scope = !declarations.empty();
    XmlElement& element =
        self_closing ? std::get<XmlElement>(children().emplace_back(XmlElement{}).value)
                     : open_.emplace_back(OpenElement{{}, name, enclosing, pending_.size(), opens_scope}).element;
    if (opens_scope) {
      // The link is kept by the storage, so the element's declarations and every
      // namespace resolved through them can point into it.
      auto link = std::make_shared<const NamespaceLink>(NamespaceLink{std::move(declarations), scope()});
      element.declarations = link->declarations;
      scopes_.push_back(link);
      storage_->keep(std::move(link));
    }
    if (auto failed = resolve(name, NameRole::Element, element.prefix, element.local_name, element.namespace_uri))
      return fail(*failed, pos);
    if (!raw_attributes_.empty()) {
      attributes_.resize(raw_attributes_.size());
      for (std::size_t k = 0; k < raw_attributes_.size(); ++k) {
        XmlAttribute& attribute = attributes_[k];
        if (auto failed = resolve(raw_attributes_[k].name, NameRole::Attribute, attribute.prefix,
                                  attribute.local_name, attribute.namespace_uri))
          return fail(*failed, pos);
        attribute.value = raw_attributes_[k].value;
        attribute.span = raw_attributes_[k].span;
      }
      element.attributes = storage_->keep(std::span<const XmlAttribute>(attributes_));
    }
    element.start = pos;
    element.start_tag_end = tag_end;
    element.self_closing = self_closing;
    if (self_closing) {
      element.end = tag_end;
      if (opens_scope) scopes_.pop_back();
    } else {
      open_.back().declarations_in_scope = enclosing + element.declarations.size();
    }
    return tag_end;
  }

  std::optional<XmpErrorKind> resolve(std::string_view name, NameRole role, std::string_view& prefix,
                                      std::string_view& local_name, std::string_view& namespace_uri) {
    ResolvedName resolved;
    if (auto failed = resolve_name(name, scope(), role, resolved)) return failed;
    undeclared_prefix_ = undeclared_prefix_ || resolved.undeclared;
    prefix = resolved.prefix;
    local_name = resolved.local_name;
    namespace_uri = resolved.namespace_uri;
    return std::nullopt;
  }

  static inline const NamespaceScope kNoScope;

  std::shared_ptr<XmlTreeStorage> storage_;
  std::string_view text_;
  std::size_t content_start_ = 0;
  std::vector<XmlNode> pending_;
  std::vector<OpenElement> open_;
  std::vector<NamespaceScope> scopes_;  // innermost last
  std::vector<RawAttribute> raw_attributes_;
  std::vector<XmlAttribute> attributes_;
  std::string scratch_;
  bool undeclared_prefix_ = false;
};

}  // namespace

std::expected<ResolvedName, XmpErrorKind> resolve_qualified_name(std::string_view name,
                                                                 const NamespaceScope& scope,
                                                                 NameRole role) {
  ResolvedName out;
  if (auto failed = resolve_name(name, scope, role, out)) return std::unexpected(*failed);
  return out;
}

XmlTreeStorage::XmlTreeStorage(std::string text)
    : text_(std::move(text)), first_block_(std::max<std::size_t>(text_.size(), 1024)) {}

void XmlTreeStorage::expect(std::size_t bytes) {
  // The bound is far above the need of a packet that is mostly "<", and asking the
  // system for far more than is used risks a refused allocation: past this size the
  // arena grows as it fills.
  constexpr std::size_t kLargestFirstBlock = std::size_t{64} << 20;
  if (!arena_) first_block_ = std::clamp<std::size_t>(bytes, 1024, kLargestFirstBlock);
}

std::pmr::monotonic_buffer_resource& XmlTreeStorage::arena() {
  if (!arena_) arena_.emplace(first_block_);
  return *arena_;
}

std::string_view XmlTreeStorage::keep(std::string_view text) {
  if (text.empty()) return {};
  char* out = static_cast<char*>(arena().allocate(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return {out, text.size()};
}

std::expected<XmlTree, XmlTreeError> build_xml_tree(std::shared_ptr<XmlTreeStorage> storage) {
  return TreeBuilder(std::move(storage)).build();
}

std::expected<XmlTree, XmlTreeError> build_xml_tree(std::string_view text) {
  return build_xml_tree(std::make_shared<XmlTreeStorage>(std::string(text)));
}

}  // namespace osmirapdf::model
