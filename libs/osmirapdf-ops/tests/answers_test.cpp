// Replies and review states: the answering Text annotation as written, what may be
// answered, and deleting an annotation through its own operation with undo.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace answers {

using records::IdKind;
using testing::object_text;
using testing::open_with_objects;
using testing::run;

// Runs AddReply and SetReviewState against a small set of hand-written PDF objects and compares
// the raw text of what they write. The objects come from answer_targets; created_text and
// answer_texts then find the new annotation through the change record, and its appearance one
// object number below it. Four tests cover the written entries, the refusals and the rectangle.
// The last one deletes a note through a JSON log given to apply_ops and brings everything back
// with undo.
ElementId annot(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }

// Page 3 holds one annotation of each case; page 4 is written inside the page tree.
std::map<std::uint32_t, std::string> answer_targets() {
  // Object 17 is missing from the page's /Annots because it is only the array that annotation 16
  // refers to for its /Rect. Annotation 30 is a plain note, but its page sits inline in /Kids and
  // so has no object number of its own, which is the case refused as direct-page.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /Parent 2 0 R /Annots [30 0 R] >>] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
          "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 18 0 R 19 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Text /Rect [10 20 110 70] /Popup 11 0 R /Contents (note) >>"},
      {11, "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Parent 10 0 R >>"},
      {12, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>"},
      {13, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 9 9] >>"},
      {14, "<< /Type /Annot /Subtype /Redact /Rect [0 0 9 9] >>"},
      {15, "<< /Type /Annot /Subtype /Square /Rect [1 2 3] >>"},
      {16, "<< /Type /Annot /Subtype /Caret /Rect 17 0 R >>"},
      {17, "[8.5 2 0.25 10]"},
      {18, "<< /Type /Annot /Subtype /Projection /Rect [0 0 9 9] >>"},
      {19, "<< /Type /Annot /Subtype /Ink /Rect [110.5 70 10 1000000000000080] >>"},
      {30, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"},
  };
}

// Gives the new annotation's id as text, "a41.0" for object 41. A failed record, or one with more
// or fewer than one created annotation, gives "none" and is not dereferenced.
std::string created_text(const std::expected<OpChangeRecord, std::string>& record) {
  if (!record || record->created_annotations.size() != 1) return "none";
  return "a" + std::to_string(record->created_annotations[0].holder_object()->number) + ".0";
}

// The new answer and its appearance as written, the appearance's number shown as N.
std::pair<std::string, std::string> answer_texts(const Document& document, const OpChangeRecord& record) {
  // The .at(0) throws when nothing was created, so the test fails there and does not read past an
  // empty list. Callers assert that the record holds a value first.
  const std::uint32_t number = record.created_annotations.at(0).holder_object()->number;
  std::string dict = object_text(document, number);
  // The appearance is expected to take the number just before its annotation: for answer 41 the
  // text looked for is "/AP << /N 40 0 R >>".
  const std::string ap = "/AP << /N " + std::to_string(number - 1) + " 0 R >>";
  const std::size_t at = dict.find(ap);
  // If the reference is not found the text stays as it is, and the caller's comparison then fails
  // showing the real entry.
  if (at != std::string::npos) dict.replace(at, ap.size(), "/AP << /N N >>");
  return {dict, object_text(document, number - 1)};
}

TEST(AnswersTest, AReplyIsATextAnnotationAnsweringItsParent) {
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, answer_targets());
  const auto date = syntax::parse_pdf_date("D:20240229120000Z");
  auto record = run<OpKind::AddReply>(document, AddReply{annot(10), "Fine by me", "Ann", date, "r-1"});
  ASSERT_TRUE(record) << record.error();
  const auto [dict, form] = answer_texts(document, *record);
  // The one date given fills both /CreationDate and /M. /F 28 is 4 + 8 + 16, the Print, NoZoom and
  // NoRotate annotation flags.
  EXPECT_EQ(dict,
            "<< /Type /Annot /Subtype /Text /Rect [10 20 110 70] /P 3 0 R /IRT 10 0 R /AP << /N N >> /F 28 /RT /R "
            "/Contents (Fine by me) /T (Ann) /NM (r-1) /CreationDate (D:20240229120000Z) /M (D:20240229120000Z) >>");
  // The box is the parent's rectangle moved to the origin: 110 - 10 = 100 wide and 70 - 20 = 50
  // high. The stream itself is empty.
  EXPECT_EQ(form, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << >> /Length 0 >>\nstream\n\nendstream");
  // The change is reported against the page, whose /Annots grew, and not against the parent
  // annotation.
  EXPECT_EQ(record->touched, std::vector<ElementId>{ElementId::of_object(IdKind::Page, {3, 0})});
  // With created_text giving "a41.0", substr(1, 2) takes "41", which holds only while new objects
  // have two-digit numbers. The closing bracket in the pattern shows that the answer was appended
  // last.
  EXPECT_NE(object_text(document, 3).find("19 0 R " + created_text(record).substr(1, 2) + " 0 R]"),
            std::string::npos);
  // The link runs one way, from the reply's /IRT to the parent, so the parent must keep its text
  // unchanged.
  EXPECT_EQ(object_text(document, 10),
            "<< /Type /Annot /Subtype /Text /Rect [10 20 110 70] /Popup 11 0 R /Contents (note) >>");

  // The least reply: its text may be empty, and nothing optional is written.
  auto least = run<OpKind::AddReply>(document, AddReply{annot(10), "", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(least) << least.error();
  EXPECT_EQ(answer_texts(document, *least).first,
            "<< /Type /Annot /Subtype /Text /Rect [10 20 110 70] /P 3 0 R /IRT 10 0 R /AP << /N N >> /F 28 /RT /R "
            "/Contents () >>");
}

TEST(AnswersTest, AReviewStateNamesItsModelAndSaysWhoSetIt) {
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, answer_targets());
  // The state decides the model: Marked and Unmarked belong to Marked, Rejected and None to
  // Review. /Contents is the state's name, with "set by" and the author added when there is one,
  // as in "Rejected set by Bob".
  const struct {
    ReviewState state;
    std::optional<std::string> author;
    std::string entries;
  } cases[] = {
      {ReviewState::Marked, std::nullopt, "/StateModel (Marked) /State (Marked) /Contents (Marked)"},
      {ReviewState::Rejected, "Bob", "/StateModel (Review) /State (Rejected) /Contents (Rejected set by Bob) /T (Bob)"},
      {ReviewState::None, std::nullopt, "/StateModel (Review) /State (None) /Contents (None)"},
      {ReviewState::Unmarked, std::nullopt, "/StateModel (Marked) /State (Unmarked) /Contents (Unmarked)"},
  };
  std::vector<std::string> answers;
  // All four states are set on the same document and the same note, so a state that replaced an
  // earlier answer would show in the check after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    auto record =
        run<OpKind::SetReviewState>(document, SetReviewState{annot(10), c.state, c.author, std::nullopt, std::nullopt});
    ASSERT_TRUE(record) << record.error();
    const std::string dict = answer_texts(document, *record).first;
    EXPECT_EQ(dict, "<< /Type /Annot /Subtype /Text /Rect [10 20 110 70] /P 3 0 R /IRT 10 0 R /AP << /N N >> /F 28 " +
                        c.entries + " >>");
    answers.push_back(created_text(record));
  }
  // Each state is an answer of its own; the earlier ones stay.
  EXPECT_EQ(answers.size(), 4u);
  // For "a41.0", substr(1) is "41.0" and stoul stops at the point, giving 41.
  for (const std::string& answer : answers)
    EXPECT_NE(object_text(document, std::stoul(answer.substr(1))), "none") << answer;
}

TEST(AnswersTest, OnlyMarkupAnnotationsOnPagesOfTheirOwnAreAnswered) {
  const std::string markup = "invalid-op: a reply or a review state answers a markup annotation";
  const struct {
    // Chooses the operation: true runs SetReviewState, false AddReply. Target 14 appears with both
    // because a redaction mark refuses a reply yet accepts a state.
    std::uint32_t target;
    bool state;
    std::string refusal;  // empty: answered
  } cases[] = {
      {13, false, "annotation-not-editable"},
      {12, false, markup},
      {11, true, markup},
      {18, true, markup},
      {14, false, "invalid-op: a redaction mark takes review states, not replies"},
      {14, true, ""},
      {99, false, "unknown-annotation"},
      {30, false, "direct-page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A fresh document for each case keeps the check on object 40 meaningful, since an answer
    // accepted in an earlier case would already have added objects.
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, answer_targets());
    auto record = c.state ? run<OpKind::SetReviewState>(document, SetReviewState{annot(c.target), ReviewState::Accepted,
                                                                                 std::nullopt, std::nullopt, std::nullopt})
                          : run<OpKind::AddReply>(document, AddReply{annot(c.target), "x", std::nullopt, std::nullopt,
                                                                     std::nullopt});
    if (c.refusal.empty()) {
      EXPECT_TRUE(record) << record.error();
      continue;
    }
    ASSERT_FALSE(record);
    // Only the start is compared, so a case may give just the code, as "direct-page" does, and
    // leave the rest of the message open.
    EXPECT_TRUE(record.error().starts_with(c.refusal)) << record.error();
    EXPECT_EQ(object_text(document, 40), "none") << "nothing is added before a refusal";
  }
}

TEST(AnswersTest, TheAnswerTakesTheTargetsRectOnlyWhenItIsFourNumbers) {
  // Target 15 has three numbers, so both arrays become zeros. Target 16 has its corners in reverse
  // x order: /Rect keeps them as found, while the box takes the distances 8.5 - 0.25 = 8.25 and 10
  // - 2 = 8. Target 19 gives 110.5 - 10 = 100.5 and a height of 1000000000000010, too large for a
  // rounded or shortened number to pass.
  const struct {
    std::uint32_t target;
    std::string rect;
    std::string bbox;
  } cases[] = {
      {15, "[0 0 0 0]", "[0 0 0 0]"},
      {16, "[8.5 2 0.25 10]", "[0 0 8.25 8]"},
      {19, "[110.5 70 10 1000000000000080]", "[0 0 100.5 1000000000000010.0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, answer_targets());
    auto record = run<OpKind::AddReply>(document, AddReply{annot(c.target), "x", std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(record) << record.error();
    const auto [dict, form] = answer_texts(document, *record);
    // Including the following /P in the pattern makes the whole array match, not just its
    // beginning.
    EXPECT_NE(dict.find("/Rect " + c.rect + " /P"), std::string::npos) << dict;
    EXPECT_NE(form.find("/BBox " + c.bbox + " "), std::string::npos) << form;
  }
}

// The note, its popup and its two replies go in one operation and come back on undo.
TEST(AnswersTest, DeletingANoteTakesItsPopupAndRepliesUndoably) {
  auto objects = answer_targets();
  objects[20] = "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 10 0 R /Contents (one) >>";
  objects[21] = "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 10 0 R /Contents (two) >>";
  // The link 12 stands between the two replies, so the deletion has to pick out entries by their
  // relation to the note and cannot cut one run from the array.
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 20 0 R 12 0 R 21 0 R] >>";
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
  const std::string before = object_text(document, 3);

  auto applied = apply_ops(document, syntax::BytesView(R"({"v":1,"ops":[["deleteAnnot",["a10.0"]]]})"));
  ASSERT_TRUE(applied) << applied.error().message();
  for (const std::uint32_t gone : {10, 11, 20, 21}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  EXPECT_EQ(object_text(document, 3), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] >>");

  auto undone = undo(document);
  // The outer check is that undo did not fail, the inner one is on the result it returned.
  ASSERT_TRUE(undone && *undone);
  // Comparing the whole page text also proves that the /Annots entries return in their old order.
  EXPECT_EQ(object_text(document, 3), before);
  for (const std::uint32_t back : {10, 11, 20, 21}) EXPECT_NE(object_text(document, back), "none") << back;
}

}  // namespace answers
}  // namespace
}  // namespace osmirapdf::ops
