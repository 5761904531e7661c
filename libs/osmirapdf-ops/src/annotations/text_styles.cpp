/*
 * Turns CSS-like declaration lists and tagged rich text into a default style and paragraphs of
 * bold and italic spans. One splitter serves both: the default style parser takes size, colour,
 * family and alignment from the declarations, and the rich text reader calls that parser and then
 * goes over the same declarations again for weight and slant. The reader makes one pass over the
 * text, with a stack whose top is the style in force and a list of spans for the paragraph in
 * progress. The result has room for a single size, colour, family and alignment, so the first run
 * that isn't blank supplies them and a later run that differs marks the result as lossy.
 */
#include "osmirapdf/ops/annotations/text_styles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "osmirapdf/build/appearance/widget.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {
namespace {

constexpr std::string_view kCssSpaces = " \t\n\f\r";

std::string_view css_trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kCssSpaces);
  // Text of spaces alone ends here, so the search for the last character below always finds one.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kCssSpaces) - first + 1);
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string css_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The text after the last ":", for names that carry a namespace prefix.
std::string_view markup_local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Calls visit(name, value) for each declaration that has a ":", the name trimmed and
// in lower case, the value trimmed.
template <class Visit>
void for_each_declaration(std::string_view text, Visit&& visit) {
  while (true) {
    // Clamping to the size makes a last declaration without ";" end at the end of the text. The
    // split knows nothing of quotes, so a ";" inside a quoted value ends the declaration too.
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view declaration = text.substr(0, end);
    if (const std::size_t colon = declaration.find(':'); colon != std::string_view::npos) {
      // The first ":" divides name and value, so later ones stay in the value. The value is a view
      // into `text` and must not outlive it.
      visit(css_lower(css_trim(declaration.substr(0, colon))), css_trim(declaration.substr(colon + 1)));
    }
    if (end == text.size()) return;
    text.remove_prefix(end + 1);
  }
}

// A length in points, where a bare number counts as points and a pixel as three quarters of one:
// "16px" gives 12. Zero, negative and non-finite lengths give nothing, so the caller keeps the
// size it had.
std::optional<double> css_length(std::string_view text) {
  double scale = 1;
  if (text.ends_with("pt")) {
    text.remove_suffix(2);
  } else if (text.ends_with("px")) {
    text.remove_suffix(2);
    scale = 0.75;
  }
  const auto number = syntax::read_double(text);
  if (!number) return std::nullopt;
  const double length = *number * scale;
  if (!std::isfinite(length) || !(length > 0)) return std::nullopt;
  return length;
}

int css_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Three or six digits, without the "#". The width of a channel is 1 or 2 digits, so "f80" is read
// as 15, 8 and 0, which become 255, 136 and 0 before the division by 255.
std::optional<content::Colour> hex_colour(std::string_view digits) {
  if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
  std::array<double, 3> channels{};
  const std::size_t width = digits.size() / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    int value = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const int digit = css_hex_digit(digits[i * width + k]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    // A short form's digit stands for itself written twice.
    if (width == 1) value *= 17;
    channels[i] = value / 255.0;
  }
  return content::colour::Rgb{channels[0], channels[1], channels[2]};
}

std::optional<content::Colour> rgb_function_colour(std::string_view inner) {
  std::array<double, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t comma = inner.find(',');
    // The first two components must be followed by a comma and the third must not, so both too few
    // and too many components are refused.
    if ((i < 2) == (comma == std::string_view::npos)) return std::nullopt;
    std::string_view component = css_trim(inner.substr(0, comma));
    double divisor = 255;
    if (component.ends_with('%')) {
      component.remove_suffix(1);
      divisor = 100;
    }
    const auto number = syntax::read_double(component);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // Values out of range are pulled in, not refused: 300 gives 1, "50%" gives 0.5 and -5 gives 0.
    channels[i] = std::clamp(*number / divisor, 0.0, 1.0);
    inner = i < 2 ? inner.substr(comma + 1) : std::string_view{};
  }
  return content::colour::Rgb{channels[0], channels[1], channels[2]};
}

std::optional<content::Colour> css_colour(std::string_view value) {
  if (value.starts_with('#')) return hex_colour(value.substr(1));
  if (value.starts_with("rgb(") && value.ends_with(')')) {
    // Four characters go for "rgb(" and one for ")": "rgb(1,2,3)" has 10, so 5 are taken from
    // offset 4. Other notations, colour names among them, give nothing.
    return rgb_function_colour(value.substr(4, value.size() - 5));
  }
  return std::nullopt;
}

std::optional<build::TextAlign> css_align(std::string_view value) {
  // Justified text has no counterpart here and falls back to the left.
  if (value == "left" || value == "start" || value == "justify") return build::TextAlign::Left;
  if (value == "center") return build::TextAlign::Center;
  if (value == "right" || value == "end") return build::TextAlign::Right;
  return std::nullopt;
}

void read_font_shorthand(std::string_view value, DefaultStyle& style) {
  // A family set by an earlier declaration of the same text stands; the shorthand then adds only a
  // size.
  bool family_named = style.family.has_value();
  while (!value.empty()) {
    const std::size_t start = value.find_first_not_of(kCssSpaces);
    if (start == std::string_view::npos) return;
    value.remove_prefix(start);
    const std::size_t end = std::min(value.find_first_of(kCssSpaces), value.size());
    const std::string_view token = value.substr(0, end);
    value.remove_prefix(end);
    // The last readable length wins while the first known family does. In "700 12pt Helvetica" the
    // weight 700 is first taken as a size and then replaced by 12.
    if (const auto size = css_length(token)) {
      style.size = size;
    } else if (!family_named) {
      if (const auto family = font_family_from_name(token)) {
        style.family = family;
        family_named = true;
      }
    }
  }
}

// A value that can't be read leaves the field as it was, so the last readable declaration counts:
// "font-size:12pt; font-size:0" stays at 12. Names arrive in lower case, and names not listed are
// ignored.
void apply_declaration(const std::string& name, std::string_view value, DefaultStyle& style) {
  if (name == "font-size") {
    if (const auto size = css_length(value)) style.size = size;
  } else if (name == "color") {
    if (const auto colour = css_colour(value)) style.colour = colour;
  } else if (name == "text-align") {
    if (const auto align = css_align(value)) style.align = align;
  } else if (name == "font-family") {
    if (const auto family = font_family_from_name(value)) style.family = family;
  } else if (name == "font") {
    read_font_shorthand(value, style);
  }
}

// --- Rich text ---

constexpr std::size_t kMaxOpenElements = 64;

// The four things a run's text is drawn with, and the record carries once.
struct TextLook {
  std::optional<double> size;
  std::optional<content::Colour> colour;
  std::optional<build::StandardFont> family;
  std::optional<build::TextAlign> align;
  friend bool operator==(const TextLook&, const TextLook&) = default;
};

// An entry holds the full style in force inside the element, with what it inherits already copied
// in, so taking it off the stack restores the outer style.
struct OpenElement {
  std::string name;
  TextLook look;
  bool bold = false;
  bool italic = false;
};

bool blank_text(std::string_view text) { return syntax::trim_unicode_white_space(text).empty(); }

// The character a reference at the front of `text` (which starts with "&") stands
// for, and its length; none leaves the "&" as it is. Digits are read only as far as
// they go, so text full of "&#" stays linear.
std::optional<std::pair<char32_t, std::size_t>> character_reference(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char32_t>, 5> kEntities{{
      {"&lt;", U'<'}, {"&gt;", U'>'}, {"&quot;", U'"'}, {"&apos;", U'\''}, {"&amp;", U'&'}}};
  for (const auto& [entity, character] : kEntities) {
    if (text.starts_with(entity)) return std::pair{character, entity.size()};
  }
  if (!text.starts_with("&#")) return std::nullopt;
  std::size_t i = 2;
  unsigned base = 10;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    ++i;
    base = 16;
  }
  const std::size_t first_digit = i;
  std::uint32_t value = 0;
  bool in_range = true;
  for (; i < text.size(); ++i) {
    const int digit = css_hex_digit(text[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
    // Once the value passes 0x10FFFF it stops growing, so a long run of digits can't overflow: the
    // largest value reached is 0x10FFFF * 16 + 15, well within 32 bits. The digits are still
    // consumed to find the end.
    if (in_range) value = value * base + static_cast<std::uint32_t>(digit);
    if (value > 0x10FFFF) in_range = false;
  }
  // At least one digit and a closing ";" are required. "&#65;" stops at index 4 and returns "A"
  // with length 5.
  if (i == first_digit || i == text.size() || text[i] != ';' || !in_range) return std::nullopt;
  // Surrogates are not characters and have no valid UTF-8 form.
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  return std::pair{static_cast<char32_t>(value), i + 1};
}

// References replaced, then line feeds and carriage returns as spaces.
std::string decode_markup_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Replaced characters are not scanned again, so "&amp;lt;" comes out as the text "&lt;" and not
  // as "<".
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      if (const auto reference = character_reference(text.substr(i))) {
        syntax::append_utf8(out, reference->first);
        i += reference->second;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  // Done after decoding, so that a line feed written as "&#10;" becomes a space as well.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

bool states_loss(std::string_view value) {
  return !value.empty() && value != "none" && css_lower(value) != "normal";
}

// A numeric weight counts as bold from 600 up, with an optional "+" in front. A number beyond 32
// bits is not taken as bold.
bool weight_is_bold(std::string_view value) {
  if (value == "bold" || value == "bolder") return true;
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  const auto number = syntax::read_digits(digits);
  return number && *number <= std::numeric_limits<std::uint32_t>::max() && *number >= 600;
}

// The first style="..." or style='...' of a start tag's attributes; scanning stops
// at the first value that is not quoted.
std::optional<std::string_view> style_attribute(std::string_view attributes) {
  while (true) {
    const std::size_t equals = attributes.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string name = css_lower(markup_local_name(css_trim(attributes.substr(0, equals))));
    std::size_t quote = attributes.find_first_not_of(kCssSpaces, equals + 1);
    if (quote == std::string_view::npos || (attributes[quote] != '"' && attributes[quote] != '\'')) {
      return std::nullopt;
    }
    const std::size_t close = attributes.find(attributes[quote], quote + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (name == "style") return attributes.substr(quote + 1, close - quote - 1);
    // Moving past the closing quote keeps a "=" inside this value from being taken for the next
    // attribute.
    attributes.remove_prefix(close + 1);
  }
}

// Good for a single read() call, which moves the result out and leaves the stack and other state
// behind.
class RichTextReader {
 public:
  RichText read(std::string_view text) {
    while (!text.empty()) {
      const std::size_t open = text.find('<');
      if (open == std::string_view::npos) break;
      const std::size_t close = text.find('>', open + 1);
      // Without a closing ">" the rest is no tag and is kept as text below: "a<b" yields just that
      // text.
      if (close == std::string_view::npos) break;
      append_text(text.substr(0, open));
      tag(text.substr(open + 1, close - open - 1));
      text.remove_prefix(close + 1);
    }
    append_text(text);
    // White space after the last closing tag must not add a paragraph of its own.
    if (std::any_of(current_.begin(), current_.end(), [](const build::TextSpan& s) { return !blank_text(s.text); })) {
      out_.paragraphs.push_back(std::move(current_));
    }
    // The result has at least one paragraph, even for empty input.
    if (out_.paragraphs.empty()) out_.paragraphs.emplace_back();
    if (first_look_) {
      out_.style.size = first_look_->size;
      out_.style.colour = first_look_->colour;
      out_.style.family = first_look_->family;
      out_.style.align = first_look_->align;
    }
    return std::move(out_);
  }

 private:
  OpenElement top() const { return stack_.empty() ? OpenElement{} : stack_.back(); }

  void append_text(std::string_view raw) {
    if (raw.empty()) return;
    std::string text = decode_markup_text(raw);
    const OpenElement style = top();
    // Blank runs, such as indentation between tags, neither set the look nor count as a
    // difference. Bold and italic are not compared, because each span carries them itself.
    if (!blank_text(text)) {
      if (!first_look_) {
        first_look_ = style.look;
      } else if (*first_look_ != style.look) {
        out_.lossy = true;
      }
    }
    // Neighbouring runs of equal weight and slant share one span, so a tag that changes neither
    // doesn't split the text.
    if (!current_.empty() && current_.back().bold == style.bold && current_.back().italic == style.italic) {
      current_.back().text += text;
    } else {
      current_.push_back(build::TextSpan{std::move(text), style.bold, style.italic});
    }
  }

  bool current_has_text() const {
    return std::any_of(current_.begin(), current_.end(), [](const build::TextSpan& s) { return !blank_text(s.text); });
  }

  // Closes the paragraph even when it is blank, in which case an empty one is added. This is how
  // two "br" in a row give an empty line, and "<p>a<br/>b</p>" gives the paragraphs "a" and "b".
  void end_paragraph() {
    if (current_has_text()) {
      out_.paragraphs.push_back(std::move(current_));
    } else {
      out_.paragraphs.emplace_back();
    }
    // A moved-from vector has no specified content, so it is emptied before the next paragraph
    // uses it.
    current_.clear();
  }

  // Unlike end_paragraph(), adds nothing for blank content: the white space between "</p>" and the
  // next "<p>" is dropped.
  void start_paragraph() {
    if (current_has_text()) {
      end_paragraph();
    } else {
      current_.clear();
    }
  }

  void tag(std::string_view content) {
    if (content.starts_with('!') || content.starts_with('?')) return;
    if (content.starts_with('/')) {
      end_tag(css_trim(content.substr(1)));
      return;
    }
    const bool self_closing = content.ends_with('/');
    if (self_closing) content.remove_suffix(1);
    const std::size_t name_end = std::min(content.find_first_of(kCssSpaces), content.size());
    start_tag(css_lower(markup_local_name(content.substr(0, name_end))), content.substr(name_end), self_closing);
  }

  void end_tag(std::string_view content) {
    const std::string name =
        css_lower(markup_local_name(content.substr(0, std::min(content.find_first_of(kCssSpaces), content.size()))));
    // Searches from the innermost element outwards and drops everything opened inside the match,
    // so "<b><i>x</b>" closes both. An end tag with no match leaves the stack alone, though a "p"
    // still ends the paragraph.
    for (std::size_t i = stack_.size(); i > 0; --i) {
      if (stack_[i - 1].name == name) {
        stack_.resize(i - 1);
        break;
      }
    }
    if (name == "p") end_paragraph();
  }

  void start_tag(std::string name, std::string_view attributes, bool self_closing) {
    // Starts from a copy of the enclosing style. The tag's own effect comes next and the style
    // attribute last, so `<b style="font-weight:400">` is not bold.
    OpenElement element = top();
    element.name = std::move(name);
    const std::string& tag_name = element.name;
    if (tag_name == "b" || tag_name == "strong") element.bold = true;
    if (tag_name == "i" || tag_name == "em") element.italic = true;
    if (const auto style = style_attribute(attributes)) apply_style(decode_markup_text(*style), element);

    if (tag_name == "p" || tag_name == "div") {
      start_paragraph();
    } else if (tag_name == "br") {
      end_paragraph();
      // Leaves before the push, so a "br" written without "/" doesn't stay open.
      return;
    } else if (tag_name == "body") {
      in_body_ = true;
    } else if (tag_name != "span" && tag_name != "html" && tag_name != "head" && tag_name != "b" &&
               tag_name != "strong" && tag_name != "i" && tag_name != "em" && in_body_) {
      // Elements that are not known here count as a loss only once the body has opened. Their text
      // is kept, and they go on the stack like the others.
      out_.lossy = true;
    }
    // `tag_name` refers into `element`, so the move has to come after its last use.
    if (!self_closing && stack_.size() < kMaxOpenElements) stack_.push_back(std::move(element));
  }

  void apply_style(const std::string& style_text, OpenElement& element) {
    // Parsed into a fresh style, so that an inherited family doesn't block the one in a font
    // shorthand. Only what is stated then replaces inherited values.
    const DefaultStyle stated = parse_default_style(style_text);
    if (stated.size) element.look.size = stated.size;
    if (stated.colour) element.look.colour = stated.colour;
    if (stated.family) element.look.family = stated.family;
    if (stated.align) element.look.align = stated.align;
    for_each_declaration(style_text, [&](const std::string& property, std::string_view value) {
      if (property == "font-style") {
        element.italic = value == "italic" || value == "oblique";
      } else if (property == "font-weight") {
        element.bold = weight_is_bold(value);
      } else if (property == "font-stretch" || property == "text-decoration" || property == "vertical-align" ||
                 property == "letter-spacing") {
        // These properties have no place in the result, so a value that has an effect is reported
        // as lost.
        if (states_loss(value)) out_.lossy = true;
      }
    });
  }

  RichText out_;
  // Spans of the paragraph in progress, not yet in the result.
  std::vector<build::TextSpan> current_;
  std::vector<OpenElement> stack_;
  // Stays unset while only blank text has been seen, and the result's style is then left as it
  // was.
  std::optional<TextLook> first_look_;
  bool in_body_ = false;
};

}  // namespace

std::optional<build::StandardFont> standard_family(FontClass font_class) {
  switch (font_class) {
    case FontClass::Helvetica:
      return build::StandardFont::Helvetica;
    case FontClass::Times:
      return build::StandardFont::Times;
    case FontClass::Courier:
      return build::StandardFont::Courier;
    case FontClass::Other:
      // A font outside the three families yields no value, so callers keep the family they had.
      break;
  }
  return std::nullopt;
}

std::optional<build::StandardFont> font_family_from_name(std::string_view name) {
  return standard_family(font_class_of_name(name));
}

DefaultStyle parse_default_style(std::string_view text) {
  DefaultStyle style;
  for_each_declaration(text, [&](const std::string& name, std::string_view value) {
    apply_declaration(name, value, style);
  });
  return style;
}

RichText parse_rich_text(std::string_view text) { return RichTextReader{}.read(text); }

build::Paragraphs split_paragraphs(std::string_view text) {
  build::Paragraphs paragraphs;
  for (std::string_view piece : build::split_paragraphs(text)) {
    // The piece is a view, so its text is copied into the span. Each piece gives one span with
    // default weight and slant, even an empty piece, whereas the rich text reader stands for an
    // empty line with a paragraph that has no spans.
    paragraphs.push_back({build::TextSpan{std::string(piece)}});
  }
  return paragraphs;
}

}  // namespace osmirapdf::ops
