/*
 * Runs operator texts through the lookup and back, then checks operand lists against the signature
 * that the found operator yields. The lookup result feeds the rest: class queries,
 * operand_signature with check_operands, and the building of new operations. The tests share no
 * state, and two small helpers wrap literals as name and string operands.
 */
#include "osmirapdf/content/operators.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::content {
namespace {

using syntax::Object;

Object name(const char* text) { return Object(syntax::Name(text)); }
Object str(const char* text) { return Object(syntax::PdfString{text, false}); }

// Casting the loop counter works because the kinds below kNamedOperatorCount are numbered from
// zero without gaps.
TEST(OperatorsTest, EveryNamedOperatorRoundTripsThroughItsText) {
  for (std::size_t i = 0; i < kNamedOperatorCount; ++i) {
    const Operator op{static_cast<OperatorKind>(i), {}};
    const Operator back = operator_from_name(operator_name(op));
    EXPECT_EQ(back, op) << operator_name(op);
  }
  EXPECT_EQ(operator_from_name("BDC").kind, OperatorKind::BeginMarkedProperties);
  EXPECT_EQ(operator_from_name("f*").kind, OperatorKind::FillEvenOdd);
  EXPECT_EQ(operator_from_name("\"").kind, OperatorKind::NextLineSpacingShowText);
  // The fixed number pins the order: an entry added or dropped ahead of EX would shift it.
  EXPECT_EQ(operator_from_name("EX").index(), 72);
}

TEST(OperatorsTest, UnknownTextsBecomeOtherCarryingTheirBytes) {
  using namespace std::string_literals;
  // Near misses of named texts: other case, a byte more or less, a NUL or a high byte.
  for (const std::string& text : {"bdc"s, "BDCX"s, "T"s, ""s, "Tj "s, "{"s, "SCn"s, "f\0"s, "\0f"s,
                                  "\0"s, "\xffTj"s, "sC"s, "E"s}) {
    const Operator op = operator_from_name(text);
    EXPECT_TRUE(op.is_other()) << text;
    EXPECT_EQ(operator_name(op), text);
  }
}

TEST(OperatorsTest, OperatorClassesFollowTheTableOrder) {
  EXPECT_TRUE(operator_from_name("m").is_path_construction());
  EXPECT_TRUE(operator_from_name("re").is_path_construction());
  EXPECT_FALSE(operator_from_name("S").is_path_construction());
  EXPECT_TRUE(operator_from_name("n").is_path_painting());
  EXPECT_TRUE(operator_from_name("W*").is_clipping());
  EXPECT_TRUE(operator_from_name("'").is_text_showing());
  EXPECT_FALSE(operator_from_name("d0").is_text_showing());
}

// For a Mismatch, matched is 0. Otherwise it counts the operands at the end of the list that fit
// the signature.
struct CheckCase {
  const char* op;
  std::vector<Object> operands;
  OperandStatus status;
  std::size_t matched;
};

TEST(OperatorsTest, OperandsAreCheckedAgainstTheSignature) {
  Object mcid = Object(syntax::Dictionary());
  syntax::dict_set_int(*mcid.as_dictionary(), "MCID", 3);
  // Matching is anchored at the end of the list. For re with /X 1 2.5 3 4 the last four numbers
  // fit and /X is left over in front, so the result is ExtraLeading with 4. An unknown operator
  // such as xyz takes no operands, so both of its numbers are extra.
  const std::vector<CheckCase> cases = {
      {"re", {1, 2, 3, 4}, OperandStatus::Exact, 4},
      {"re", {name("X"), 1, 2.5, 3, 4}, OperandStatus::ExtraLeading, 4},
      {"re", {1, 2, 3}, OperandStatus::Mismatch, 0},
      {"re", {1, 2, 3, str("a")}, OperandStatus::Mismatch, 0},
      {"Tf", {name("F1"), 12}, OperandStatus::Exact, 2},
      {"Tf", {12, name("F1")}, OperandStatus::Mismatch, 0},
      {"BDC", {name("Span"), mcid}, OperandStatus::Exact, 2},
      {"BDC", {name("Span"), name("P1")}, OperandStatus::Exact, 2},
      {"BDC", {name("Span"), 3}, OperandStatus::Mismatch, 0},
      {"sc", {0.2, 0.4, 0.6}, OperandStatus::Exact, 3},
      {"sc", {name("P"), 0.5}, OperandStatus::ExtraLeading, 1},
      {"sc", {name("P")}, OperandStatus::Mismatch, 0},
      {"sc", {}, OperandStatus::Mismatch, 0},
      {"scn", {0.1, 0.2, name("P1")}, OperandStatus::Exact, 3},
      {"scn", {name("P1")}, OperandStatus::Exact, 1},
      {"scn", {str("x"), 0.3, name("P1")}, OperandStatus::ExtraLeading, 2},
      {"SCN", {}, OperandStatus::Mismatch, 0},
      {"n", {}, OperandStatus::Exact, 0},
      {"n", {5}, OperandStatus::ExtraLeading, 0},
      {"\"", {1, 2.0, str("a")}, OperandStatus::Exact, 3},
      {"d", {Object(syntax::Array{}), 0}, OperandStatus::Exact, 2},
      {"Do", {Object(syntax::Null{})}, OperandStatus::Mismatch, 0},
      {"xyz", {1, 2}, OperandStatus::ExtraLeading, 0},
  };
  for (const CheckCase& c : cases) {
    const OperandCheck check = check_operands(operand_signature(operator_from_name(c.op)), c.operands);
    EXPECT_EQ(check.status, c.status) << c.op << " with " << c.operands.size();
    EXPECT_EQ(check.count(), c.matched) << c.op << " with " << c.operands.size();
    // Comparing addresses shows that matched refers to the caller's operands rather than to
    // copies, and that it reaches the last one. The guard keeps back() from being called on an
    // empty range.
    if (check.status != OperandStatus::Mismatch && c.matched > 0) {
      EXPECT_EQ(&check.matched.back(), &c.operands.back());
    }
  }
}

TEST(OperatorsTest, NewOperationsCarryTheirTextAndNoSource) {
  const ContentOp made = content_op_new(operator_from_name("cm"), {1, 0, 0, 1, 0, 0});
  EXPECT_EQ(made.operator_text, "cm");
  EXPECT_FALSE(made.source);
  EXPECT_FALSE(made.inline_image);
  EXPECT_EQ(made.token_start, 0u);
  EXPECT_EQ(content_op_from_text("Tz!", {}).operator_text, "Tz!");
  EXPECT_EQ(content_op_from_text("BT", {}).op().kind, OperatorKind::BeginText);
}

}  // namespace
}  // namespace osmirapdf::content
