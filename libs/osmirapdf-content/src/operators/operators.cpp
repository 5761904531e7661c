/*
 * Translates between the text of a content operator and its kind, and decides which operands an
 * operator takes. operator_from_name finds a text in a hash table built at compile time from
 * kOperatorTexts, and operator_name goes back through the same array, so the order of that array
 * must match the values of OperatorKind. operand_signature picks the operand list for a kind, and
 * check_operands fits it to the end of the operands given, since extra ones may stand in front.
 * The content_op functions build an operation from these parts.
 */
#include "osmirapdf/content/operators.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace osmirapdf::content {

namespace {

using syntax::BytesView;
using syntax::Object;

// The index of a text here is the numeric value of its OperatorKind: operator_from_name casts the
// index to the kind and operator_name indexes by it. Adding, removing or moving an entry needs the
// same change in the enum. No text is longer than three bytes, which is what the packed key has
// room for.
constexpr std::array<BytesView, kNamedOperatorCount> kOperatorTexts = {
    "w",  "J",  "j",   "M",  "d",  "ri", "i",  "gs",  "q",  "Q",   "cm", "m",  "l",
    "c",  "v",  "y",   "h",  "re", "S",  "s",  "f",   "F",  "f*",  "B",  "B*", "b",
    "b*", "n",  "W",   "W*", "BT", "ET", "Tc", "Tw",  "Tz", "TL",  "Tf", "Tr", "Ts",
    "Td", "TD", "Tm",  "T*", "Tj", "TJ", "'",  "\"",  "d0", "d1",  "CS", "cs", "SC",
    "SCN", "sc", "scn", "G", "g",  "RG", "rg", "K",   "k",  "sh",  "BI", "ID", "EI",
    "Do", "MP", "DP",  "BMC", "BDC", "EMC", "BX", "EX"};

// Every content operation looks its operator up, often several times over, so the
// lookup is one hash of the text packed into a word and a probe or two of an
// open-addressed table built at compile time, with no byte comparisons. The length
// is part of the packed word, so a text is never taken for a shorter one it begins
// with.
constexpr std::uint32_t packed_operator(BytesView text) {
  // The length takes the top byte and the text the lower three, first byte lowest: "re" gives
  // 0x02006572. A fourth byte of text would overlap the length, so callers pass three bytes at
  // most.
  std::uint32_t key = static_cast<std::uint32_t>(text.size()) << 24;
  for (std::size_t i = 0; i < text.size(); ++i) {
    key |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return key;
}

constexpr std::uint32_t kOperatorSlots = 256;

// The multiplication wraps at 32 bits and the shift keeps the top 8, so the result is 0 to 255.
// The shift and kOperatorSlots therefore have to change together.
constexpr std::uint32_t operator_slot(std::uint32_t key) { return (key * 0x9E3779B1u) >> 24; }

struct OperatorSlot {
  std::uint32_t key = 0;  // 0: empty (a packed text always has its length set)
  std::uint8_t index = 0;
};

// Places each text at its hashed slot or, where that is taken, at the next free one, wrapping from
// 255 to 0. The search ends because there are far fewer texts than slots, and the slots left empty
// are also what stops a lookup that finds nothing.
constexpr std::array<OperatorSlot, kOperatorSlots> make_operator_table() {
  std::array<OperatorSlot, kOperatorSlots> table{};
  for (std::size_t i = 0; i < kOperatorTexts.size(); ++i) {
    const std::uint32_t key = packed_operator(kOperatorTexts[i]);
    std::uint32_t slot = operator_slot(key);
    while (table[slot].key != 0) slot = (slot + 1) % kOperatorSlots;
    table[slot] = {key, static_cast<std::uint8_t>(i)};
  }
  return table;
}

constexpr std::array<OperatorSlot, kOperatorSlots> kOperatorTable = make_operator_table();

// The signatures' operand lists; the spans of Fixed point into these.
constexpr OperandType N = OperandType::Number;
constexpr std::array<OperandType, 1> kNumber{N};
constexpr std::array<OperandType, 2> kArrayNumber{OperandType::Array, N};
constexpr std::array<OperandType, 1> kName{OperandType::Name};
constexpr std::array<OperandType, 2> kTwoNumbers{N, N};
constexpr std::array<OperandType, 3> kThreeNumbers{N, N, N};
constexpr std::array<OperandType, 4> kFourNumbers{N, N, N, N};
constexpr std::array<OperandType, 6> kSixNumbers{N, N, N, N, N, N};
constexpr std::array<OperandType, 2> kNameNumber{OperandType::Name, N};
constexpr std::array<OperandType, 1> kString{OperandType::String};
constexpr std::array<OperandType, 1> kArray{OperandType::Array};
constexpr std::array<OperandType, 3> kNumbersString{N, N, OperandType::String};
constexpr std::array<OperandType, 2> kNameProperties{OperandType::Name,
                                                     OperandType::PropertyList};

bool matches(OperandType type, const Object& operand) {
  switch (type) {
    case OperandType::Number: return operand.is_number();
    case OperandType::Name: return operand.is_name();
    case OperandType::String: return operand.is_string();
    case OperandType::Array: return operand.is_array();
    // A property list may be written in place as a dictionary or given by name.
    case OperandType::PropertyList: return operand.is_dictionary() || operand.is_name();
  }
  return false;
}

// Needs k to be no more than the number of operands. With three operands and k = 2 the last two
// are taken and the status is ExtraLeading; with k = 3 it is Exact.
OperandCheck matched_tail(std::span<const Object> operands, std::size_t k) {
  return {operands.last(k), k == operands.size() ? OperandStatus::Exact
                                                 : OperandStatus::ExtraLeading};
}

// Counts back from the last operand and stops at the first that is no number, so "/A 1 2" gives 2
// and "1 2 /A" gives 0.
std::size_t trailing_numbers(std::span<const Object> operands) {
  std::size_t k = 0;
  while (k < operands.size() && operands[operands.size() - 1 - k].is_number()) ++k;
  return k;
}

}  // namespace

BytesView operator_name(const Operator& op) {
  if (op.is_other()) return op.other_text;
  return kOperatorTexts[op.index()];
}

// The match is exact, case included, so "q" and "Q" stay different operators. A text that is not
// in the table comes back as Other carrying that text, which operator_name then returns unchanged.
Operator operator_from_name(BytesView text) {
  // An empty text would pack to 0, the key of an empty slot, and be taken for the operator at
  // index 0. A longer one would spill into the length byte.
  if (!text.empty() && text.size() <= 3) {
    const std::uint32_t key = packed_operator(text);
    for (std::uint32_t slot = operator_slot(key);; slot = (slot + 1) % kOperatorSlots) {
      const OperatorSlot& entry = kOperatorTable[slot];
      if (entry.key == key) return Operator{static_cast<OperatorKind>(entry.index), {}};
      // An empty slot ends the search, because the table was filled by the same probing and an
      // entry is never placed beyond a gap.
      if (entry.key == 0) break;
    }
  }
  return Operator{OperatorKind::Other, text};
}

OperandSignature operand_signature(const Operator& op) {
  using K = OperatorKind;
  const auto fixed = [](std::span<const OperandType> types) { return signature::Fixed{types}; };
  switch (op.kind) {
    case K::LineWidth: case K::LineCap: case K::LineJoin: case K::MiterLimit:
    case K::Flatness: case K::CharSpacing: case K::WordSpacing: case K::HorizontalScaling:
    case K::Leading: case K::RenderMode: case K::Rise: case K::StrokeGray: case K::FillGray:
      return fixed(kNumber);
    case K::Dash:
      return fixed(kArrayNumber);
    case K::RenderingIntent: case K::ExtGState: case K::StrokeColorSpace:
    case K::FillColorSpace: case K::Shade: case K::PaintXObject: case K::MarkPoint:
    case K::BeginMarked:
      return fixed(kName);
    case K::MoveTo: case K::LineTo: case K::MoveText: case K::MoveTextSetLeading:
    case K::GlyphWidth:
      return fixed(kTwoNumbers);
    case K::StrokeRgb: case K::FillRgb:
      return fixed(kThreeNumbers);
    case K::CurveToV: case K::CurveToY: case K::Rectangle: case K::StrokeCmyk: case K::FillCmyk:
      return fixed(kFourNumbers);
    case K::Concat: case K::CurveTo: case K::TextMatrix: case K::GlyphWidthBox:
      return fixed(kSixNumbers);
    case K::Font:
      return fixed(kNameNumber);
    case K::ShowText: case K::NextLineShowText:
      return fixed(kString);
    case K::ShowTextArray:
      return fixed(kArray);
    case K::NextLineSpacingShowText:
      return fixed(kNumbersString);
    case K::MarkPointProperties: case K::BeginMarkedProperties:
      return fixed(kNameProperties);
    case K::StrokeColor: case K::FillColor:
      return signature::ColourComponents{};
    case K::StrokeColorN: case K::FillColorN:
      return signature::ColourComponentsOrPattern{};
    default:
      // The remaining kinds, Other among them, get an empty list. check_operands never refuses it:
      // no operands are Exact, and any that are present count as extra leading ones.
      return fixed({});
  }
}

// Operands are matched from the end, since those nearest the operator are the ones it uses. For a
// signature of one string, the operands "5 (a)" match on "(a)" with ExtraLeading, while "(a) 5" is
// a mismatch.
OperandCheck check_operands(const OperandSignature& signature,
                            std::span<const Object> operands) {
  const OperandCheck mismatch{};
  if (const auto* fixed = std::get_if<signature::Fixed>(&signature)) {
    const std::size_t n = fixed->types.size();
    if (operands.size() < n) return mismatch;
    const auto tail = operands.last(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!matches(fixed->types[i], tail[i])) return mismatch;
    }
    return matched_tail(operands, n);
  }
  // Colour operators need at least one operand, and back() below must not be called on an empty
  // span.
  if (operands.empty()) return mismatch;
  if (std::holds_alternative<signature::ColourComponentsOrPattern>(signature) &&
      operands.back().is_name()) {
    // The name is set aside while the numbers before it are counted, then added back: "0.1 0.2 /P"
    // gives 1 + 2 = 3, and a name alone gives 1.
    return matched_tail(operands, 1 + trailing_numbers(operands.first(operands.size() - 1)));
  }
  const std::size_t k = trailing_numbers(operands);
  if (k == 0) return mismatch;
  return matched_tail(operands, k);
}

// Sets the operands and the operator's text and nothing else, so the operation carries no source
// range from a parsed text.
ContentOp content_op_new(const Operator& op, std::vector<Object> operands) {
  ContentOp made;
  made.operands = std::move(operands);
  made.operator_text = syntax::Bytes(operator_name(op));
  return made;
}

ContentOp content_op_from_text(BytesView text, std::vector<Object> operands) {
  return content_op_new(operator_from_name(text), std::move(operands));
}

}  // namespace osmirapdf::content
