/*
 * Converts between text-showing operations and lists of glyph references and adjustments, and
 * computes how far such items advance. decode_show_op checks string bytes against the glyph table
 * through match_string; build_show_ops goes the other way, with ShowOpBuilder gathering items and
 * writing them in the form of a template operation. Both directions spell a code with
 * glyph_code_bytes, so a decoded glyph is written back with the same bytes. The decoder's cursor
 * carries over from call to call, so operations must be decoded in table order.
 */
#include "osmirapdf/content/edit/glyph_runs.hpp"

#include <utility>

#include "osmirapdf/content/edit/edits.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

void set_from(double& field, std::span<const Object> operands, std::size_t index, double scale = 1) {
  // A missing or non-numeric operand leaves the field at its earlier value.
  if (index >= operands.size()) return;
  if (const auto value = operands[index].number()) field = *value * scale;
}

// The format of the template's first string: hexadecimal or literal.
bool first_string_hex(const ContentOp& op) {
  if (op.operands.empty()) return false;
  const Object& last = op.operands.back();
  if (const syntax::PdfString* string = last.as_string()) return string->hex();
  if (const syntax::Array* array = last.as_array()) {
    for (const Object& element : *array) {
      if (const syntax::PdfString* string = element.as_string()) return string->hex();
    }
  }
  return false;
}

// Gathers items until other operations interrupt them or the input ends, then writes them as one
// showing operation. The first flush follows the template's operator and later ones use plain Tj
// or TJ, so a quote operator moves to the next line just once. The template and the source are
// held by reference and must outlive the builder.
class ShowOpBuilder {
 public:
  ShowOpBuilder(const ContentOp& template_op, const GlyphSource& source)
      : template_(template_op), source_(source), hex_(first_string_hex(template_op)) {}

  void add(const ShowPart& part) {
    if (const ShowItem* item = std::get_if<ShowItem>(&part)) {
      pending_.push_back(*item);
      return;
    }
    // Gathered glyphs go out first, so that the inserted operations land between the glyphs before
    // and after them.
    flush();
    for (const ContentOp& op : std::get<ShowOps>(part).ops) out_.push_back(op);
  }

  std::vector<ContentOp> finish() && {
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    const syntax::BytesView text = template_.operator_text;
    // A quote operator moves to the next line even without text, so its first flush is written
    // with an empty string; other empty flushes write nothing.
    if (pending_.empty() && !(is_quote_operator(text) && first_flush_)) {
      first_flush_ = false;
      return;
    }
    bool adjusted = false;
    syntax::Array array;
    syntax::Bytes current;
    const auto close = [&] {
      array.emplace_back(syntax::PdfString{std::move(current), hex_});
      // A moved-from string has no guaranteed content, so it is cleared before it collects the
      // next glyphs.
      current.clear();
    };
    for (const ShowItem& item : pending_) {
      if (const auto* glyph = std::get_if<show_item::GlyphRef>(&item)) {
        current += glyph_code_bytes(source_, glyph->index);
      } else {
        adjusted = true;
        // An adjustment ends the string before it: glyph A, -250, glyph B become [(A) -250 (B)].
        if (!current.empty()) close();
        array.push_back(number_operand(std::get<show_item::Adjustment>(item).value));
      }
    }
    // The array gets an empty string if nothing was gathered, so front() below has an element to
    // take.
    if (!current.empty() || array.empty()) close();

    // Without adjustments the array holds exactly one string, and front() is the whole text. With
    // them, TJ is needed, since Tj and the quote operators take no numbers.
    const syntax::BytesView chosen = first_flush_ ? text : adjusted ? "TJ" : "Tj";
    const bool numbers = adjusted;
    if (chosen == "TJ" || (numbers && chosen == "Tj")) {
      out_.push_back(content_op_from_text("TJ", {Object(std::move(array))}));
    } else if (chosen == "Tj") {
      out_.push_back(content_op_from_text("Tj", {std::move(array.front())}));
    } else if (!numbers) {
      // The spacing operands before the string are kept and just the string is replaced.
      std::vector<Object> operands = template_.operands;
      if (operands.empty()) {
        operands.push_back(std::move(array.front()));
      } else {
        operands.back() = std::move(array.front());
      }
      out_.push_back(content_op_from_text(text, std::move(operands)));
    } else {
      // A quote operator with adjustments is split into its parts: the spacing for the double
      // quote, T* for the line move, then TJ. The spacing has to come first to apply to this text.
      if (text == "\"") {
        out_.push_back(content_op_from_text("Tw", quote_spacing_operand(template_, 0)));
        out_.push_back(content_op_from_text("Tc", quote_spacing_operand(template_, 1)));
      }
      out_.push_back(content_op_from_text("T*", {}));
      out_.push_back(content_op_from_text("TJ", {Object(std::move(array))}));
    }
    pending_.clear();
    first_flush_ = false;
  }

  const ContentOp& template_;
  const GlyphSource& source_;
  bool hex_;
  bool first_flush_ = true;
  std::vector<ShowItem> pending_;
  std::vector<ContentOp> out_;
};

}  // namespace

bool is_quote_operator(syntax::BytesView operator_text) {
  return operator_text == "'" || operator_text == "\"";
}

std::vector<Object> quote_spacing_operand(const ContentOp& op, std::size_t index) {
  // The last operand is the string, so it is not handed out as spacing: with three operands the
  // indexes 0 and 1 give a value, and 2 gives an empty list.
  if (index + 1 >= op.operands.size()) return {};
  return {op.operands[index]};
}

const GlyphEntry* GlyphSource::entry(std::uint64_t index) const {
  if (index < table.size()) return &table[index];
  // Indexes run on from the table into the added entries: with 10 in the table and 3 added, 11 is
  // added[1] and 13 gives null. The test above keeps the subtraction from wrapping.
  if (index - table.size() < added.size()) return &added[index - table.size()];
  return nullptr;
}

void update_show_metrics(ShowMetrics& metrics, syntax::BytesView operator_text,
                         std::span<const Object> operands) {
  if (operator_text == "Tf") {
    // The size is the second operand, after the font name.
    if (operands.size() >= 2) set_from(metrics.font_size, operands, 1);
  } else if (operator_text == "Tc") {
    set_from(metrics.char_spacing, operands, 0);
  } else if (operator_text == "Tw") {
    set_from(metrics.word_spacing, operands, 0);
  } else if (operator_text == "Tz") {
    // Tz takes a percentage and the metrics hold a fraction, so 80 becomes 0.8.
    set_from(metrics.horizontal_scale, operands, 0, 1.0 / 100);
  } else if (operator_text == "\"") {
    // The operands of the double quote are word spacing, character spacing and string, in that
    // order.
    set_from(metrics.word_spacing, operands, 0);
    if (operands.size() >= 2) set_from(metrics.char_spacing, operands, 1);
  }
}

// Widths are in thousandths of the font size. Width 600 at size 10, with character spacing 0.5,
// word spacing 2 and horizontal scale 0.8, gives (6 + 0.5 + 2) * 0.8 = 6.8 for an entry with
// word_space set. A spacing entry gets neither kind of spacing.
double entry_advance(const GlyphEntry& entry, const ShowMetrics& metrics) {
  const double scaled = entry.width / 1000 * metrics.font_size;
  if (entry.is_spacing()) return scaled * metrics.horizontal_scale;
  const double word = entry.word_space != 0 ? metrics.word_spacing : 0;
  return (scaled + metrics.char_spacing + word) * metrics.horizontal_scale;
}

double adjustment_advance(double value, const ShowMetrics& metrics) {
  // A positive number moves back: 200 at size 10 and scale 1 gives -2.
  return value / -1000 * metrics.font_size * metrics.horizontal_scale;
}

double item_advance(const ShowItem& item, const GlyphSource& source, const ShowMetrics& metrics) {
  if (const auto* adjustment = std::get_if<show_item::Adjustment>(&item)) {
    return adjustment_advance(adjustment->value, metrics);
  }
  const GlyphEntry* entry = source.entry(std::get<show_item::GlyphRef>(item).index);
  return entry != nullptr ? entry_advance(*entry, metrics) : 0;
}

// Consumes one table entry per code and appends a reference for it. On refusal the cursor and the
// items keep what matched so far, so a caller has to give up both.
ContentEditResult match_string(syntax::BytesView bytes, std::span<const GlyphEntry> table,
                               std::uint64_t& cursor, std::vector<ShowItem>& items) {
  const GlyphSource source{table, {}};
  std::size_t p = 0;
  while (p < bytes.size()) {
    if (cursor >= table.size()) return std::unexpected(ContentEditRefusal::Unavailable);
    const GlyphEntry& entry = table[cursor];
    const std::size_t length = entry.code_length;
    // The entry's own length says how many bytes to compare. As p is below the size here, the
    // subtraction cannot wrap.
    if (length < 1 || length > 4 || length > bytes.size() - p ||
        bytes.substr(p, length) != glyph_code_bytes(source, cursor)) {
      return std::unexpected(ContentEditRefusal::Unavailable);
    }
    items.emplace_back(show_item::GlyphRef{cursor});
    ++cursor;
    p += length;
  }
  return {};
}

std::expected<std::vector<ShowItem>, ContentEditRefusal> decode_show_op(
    const ContentOp& op, std::span<const GlyphEntry> table, std::uint64_t& cursor) {
  if (op.operands.empty()) return std::unexpected(ContentEditRefusal::Unavailable);
  std::vector<ShowItem> items;
  const Object& last = op.operands.back();
  const syntax::Array* array = op.operator_text == "TJ" ? last.as_array() : nullptr;
  if (array != nullptr) {
    for (const Object& element : *array) {
      if (const syntax::PdfString* string = element.as_string()) {
        if (auto matched = match_string(string->bytes(), table, cursor, items); !matched) {
          return std::unexpected(matched.error());
        }
      } else if (const auto value = element.number()) {
        items.emplace_back(show_item::Adjustment{*value});
      } else {
        return std::unexpected(ContentEditRefusal::Unavailable);
      }
    }
    return items;
  }
  const syntax::PdfString* string = last.as_string();
  if (string == nullptr) return std::unexpected(ContentEditRefusal::Unavailable);
  if (auto matched = match_string(string->bytes(), table, cursor, items); !matched) {
    return std::unexpected(matched.error());
  }
  return items;
}

syntax::Bytes glyph_code_bytes(const GlyphSource& source, std::uint64_t index) {
  const GlyphEntry* entry = source.entry(index);
  if (entry == nullptr || entry->code_length == 0) return {};
  // The limit of four bytes keeps the shift at 24 or less. Bytes come out high to low, so code
  // 0x0141 with length 2 gives 01 41.
  const int length = entry->code_length > 4 ? 4 : entry->code_length;
  syntax::Bytes bytes;
  for (int shift = (length - 1) * 8; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((entry->code >> shift) & 0xFF));
  }
  return bytes;
}

std::vector<ContentOp> build_show_ops(const ContentOp& template_op, std::span<const ShowPart> parts,
                                      const GlyphSource& source) {
  ShowOpBuilder builder(template_op, source);
  for (const ShowPart& part : parts) builder.add(part);
  return std::move(builder).finish();
}

}  // namespace osmirapdf::content
