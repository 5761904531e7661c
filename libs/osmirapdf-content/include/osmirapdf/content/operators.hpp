#pragma once

// The vocabulary of content streams: the operators the engine knows, their operand
// signatures with the check of an operation's operands against them, and ContentOp,
// the record of one operation that parsed content, the writer and the edits share.
// Everything here is a pure function of its arguments.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// The 73 operators of the standard's operator table, in its order (the index of
// each is used for operator classes below), then Other. The text of each is in the
// comment; operator_name gives it.
enum class OperatorKind : std::uint8_t {
  LineWidth,                // w
  LineCap,                  // J
  LineJoin,                 // j
  MiterLimit,               // M
  Dash,                     // d
  RenderingIntent,          // ri
  Flatness,                 // i
  ExtGState,                // gs
  Save,                     // q
  Restore,                  // Q
  Concat,                   // cm
  MoveTo,                   // m  (11: path construction from here to re)
  LineTo,                   // l
  CurveTo,                  // c
  CurveToV,                 // v
  CurveToY,                 // y
  ClosePath,                // h
  Rectangle,                // re
  Stroke,                   // S  (18: path painting from here to n)
  CloseStroke,              // s
  Fill,                     // f
  FillObsolete,             // F
  FillEvenOdd,              // f*
  FillStroke,               // B
  FillStrokeEvenOdd,        // B*
  CloseFillStroke,          // b
  CloseFillStrokeEvenOdd,   // b*
  EndPath,                  // n
  Clip,                     // W  (28, 29: clipping)
  ClipEvenOdd,              // W*
  BeginText,                // BT
  EndText,                  // ET
  CharSpacing,              // Tc
  WordSpacing,              // Tw
  HorizontalScaling,        // Tz
  Leading,                  // TL
  Font,                     // Tf
  RenderMode,               // Tr
  Rise,                     // Ts
  MoveText,                 // Td
  MoveTextSetLeading,       // TD
  TextMatrix,               // Tm
  NextLine,                 // T*
  ShowText,                 // Tj (43: text showing from here to ")
  ShowTextArray,            // TJ
  NextLineShowText,         // '
  NextLineSpacingShowText,  // "
  GlyphWidth,               // d0
  GlyphWidthBox,            // d1
  StrokeColorSpace,         // CS
  FillColorSpace,           // cs
  StrokeColor,              // SC
  StrokeColorN,             // SCN
  FillColor,                // sc
  FillColorN,               // scn
  StrokeGray,               // G
  FillGray,                 // g
  StrokeRgb,                // RG
  FillRgb,                  // rg
  StrokeCmyk,               // K
  FillCmyk,                 // k
  Shade,                    // sh
  BeginInlineImage,         // BI
  InlineImageData,          // ID
  EndInlineImage,           // EI
  PaintXObject,             // Do
  MarkPoint,                // MP
  MarkPointProperties,      // DP
  BeginMarked,              // BMC
  BeginMarkedProperties,    // BDC
  EndMarked,                // EMC
  BeginCompatibility,       // BX
  EndCompatibility,         // EX
  Other,
};

inline constexpr std::size_t kNamedOperatorCount = 73;

// An operator: one of the named kinds, or Other with the text it was made from.
// Other borrows that text: it is valid as long as the bytes it was read from.
struct Operator {
  OperatorKind kind = OperatorKind::Other;
  syntax::BytesView other_text;  // empty unless kind is Other

  std::uint8_t index() const { return static_cast<std::uint8_t>(kind); }
  bool is_other() const { return kind == OperatorKind::Other; }
  bool is_path_construction() const { return index() >= 11 && index() <= 17; }
  bool is_path_painting() const { return index() >= 18 && index() <= 27; }
  bool is_clipping() const { return index() == 28 || index() == 29; }
  bool is_text_showing() const { return index() >= 43 && index() <= 46; }
  bool is_marked_content() const { return index() >= 66 && index() <= 70; }

  friend bool operator==(const Operator&, const Operator&) = default;
};

// The text of a named operator, or the carried bytes of Other.
syntax::BytesView operator_name(const Operator& op);

// One, two or three bytes equal to a named operator's text give that operator;
// anything else gives Other borrowing the given text.
Operator operator_from_name(syntax::BytesView text);

enum class OperandType : std::uint8_t {
  Number = 0,        // Integer or Real
  Name = 1,
  String = 2,        // literal or hexadecimal
  Array = 3,
  PropertyList = 4,  // a Dictionary, or the Name of one in the resources
};

namespace signature {
// Operand types in operand order, possibly none.
struct Fixed {
  std::span<const OperandType> types;
  friend bool operator==(const Fixed& a, const Fixed& b) {
    return std::equal(a.types.begin(), a.types.end(), b.types.begin(), b.types.end());
  }
};
// One or more numbers (SC, sc).
struct ColourComponents {
  friend bool operator==(ColourComponents, ColourComponents) { return true; }
};
// One or more numbers, or a name optionally preceded by numbers (SCN, scn).
struct ColourComponentsOrPattern {
  friend bool operator==(ColourComponentsOrPattern, ColourComponentsOrPattern) { return true; }
};
}  // namespace signature

using OperandSignature =
    std::variant<signature::Fixed, signature::ColourComponents, signature::ColourComponentsOrPattern>;

OperandSignature operand_signature(const Operator& op);

enum class OperandStatus : std::uint8_t {
  Exact = 0,         // the operands match and there are no others
  ExtraLeading = 1,  // the last `count` match; those before them are to be ignored
  Mismatch = 2,      // too few operands, or one of the wrong type
};

struct OperandCheck {
  // The last `matched.size()` operands of the operation, in order; empty on Mismatch.
  std::span<const syntax::Object> matched;
  OperandStatus status = OperandStatus::Mismatch;
  std::size_t count() const { return matched.size(); }
};

OperandCheck check_operands(const OperandSignature& signature,
                            std::span<const syntax::Object> operands);

// A byte range [start, end) of a PageContent's source text.
struct SourceRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// One operation of a content stream.
struct ContentOp {
  // Where it was read: from the end of the previous operation (so the white space
  // and comments before it belong to it) to just after its keyword, or after EI for
  // an inline image. Absent for operations made by edits.
  std::optional<SourceRange> source;
  std::vector<syntax::Object> operands;
  // The operator's text; its Operator is always operator_from_name of this text.
  syntax::Bytes operator_text;
  // For BI read from source: the source bytes from BI through EI.
  std::optional<syntax::Bytes> inline_image;
  // The first token (first operand, else the keyword) of an operation read from
  // source; for a new operation put into a PageContent, the anchor position before
  // which it is written.
  std::uint64_t token_start = 0;

  Operator op() const { return operator_from_name(operator_text); }

  friend bool operator==(const ContentOp&, const ContentOp&) = default;
};

ContentOp content_op_new(const Operator& op, std::vector<syntax::Object> operands);
ContentOp content_op_from_text(syntax::BytesView text, std::vector<syntax::Object> operands);

}  // namespace osmirapdf::content
