/*
 * Checks which file names count as unsafe and whether an action or a movie annotation reaches a
 * file outside the document. Each question walks PDF objects with a FileWalkBudget, which carries
 * the limit, the visit count and a cache of answers per object. Passing one budget to several
 * calls shares that state, which the cache test relies on. Reaching a limit answers true, whereas
 * data that has not arrived is an error. The helpers put the action in object 2, so extra bodies
 * start at object 3.
 */
#include "osmirapdf/model/external_refs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;

// A PDF text string in UTF-16BE with its byte-order mark.
std::string utf16(std::u16string_view text) {
  std::string out = "\xFE\xFF";
  // Works on UTF-16 code units, high byte first. U+202E becomes the bytes 20 2E, which read singly
  // would be a space and a dot, so the names built here also test that the text is decoded before
  // it is checked.
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

TEST(UnsafeFileNameTest, EmbeddedNames) {
  struct Case {
    std::string name;
    bool unsafe;
  };
  // Several entries work as pairs that mark a boundary. COM10 and CONFIG pass while com1 and
  // CON.txt do not, so device names match as a whole, without regard to case or extension. A lone
  // percent sign passes, an encoded slash does not. The joiner U+200D passes between letters or
  // after a combining mark, but not at the start or beside a space. Fullwidth and dot-leader forms
  // are judged by the plain characters they stand for.
  const std::vector<Case> cases = {
      {"a.pdf", false},
      {"dir/a.pdf", false},
      {"report 2024.pdf", false},
      {"100%.txt", false},
      {"COM10.txt", false},
      {"CONFIG.SYS", false},
      {"../a.pdf", true},
      {"/a.pdf", true},
      {"a//b.pdf", true},
      {"a\\..\\b", true},
      {"dir/", true},
      {"", true},
      {"CON.txt", true},
      {"com1", true},
      {"dir/nul .txt", true},
      {"LPT\xB2", true},  // superscript two in PDFDocEncoding
      {"~a.pdf", true},
      {"a:b.pdf", true},
      {"a%2Fb.pdf", true},
      {" a.pdf", true},
      {"a.pdf ", true},
      {"a\tb.pdf", true},
      {utf16(u"a\u202Efdp.exe"), true},
      {utf16(u"a \u200D b.pdf"), true},
      {utf16(u"\u200Da.pdf"), true},
      {utf16(u"a\u200Db.pdf"), false},
      {utf16(u"\u0915\u094D\u200D\u0937.pdf"), false},  // joiner after a combining mark
      {utf16(u"a\uFF0Fb.pdf"), true},
      {utf16(u"a\uFF05\uFF12\uFF26.pdf"), true},  // fullwidth %2F
      {utf16(u"\u2024\u2024/a.pdf"), true},       // one-dot leaders make ".."
      {utf16(u"\uFF23\uFF2F\uFF2E.txt"), true},   // fullwidth CON
      {utf16(u"\uFF5Ea.pdf"), true},
      {utf16(u"a\u00ADb.pdf"), true},
      {utf16(u"caf\u00E9.pdf"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsafe_file_name(FileNameMode::EmbeddedName, c.name), c.unsafe) << c.name;
  }
  // The mode can settle the answer regardless of the name: NotFile accepts even a path that climbs
  // out, and External rejects even a plain name.
  EXPECT_FALSE(unsafe_file_name(FileNameMode::NotFile, "../a.pdf"));
  EXPECT_TRUE(unsafe_file_name(FileNameMode::External, "a.pdf"));
}

// The budget belongs to the caller, who can limit it beforehand, inspect it afterwards or reuse it
// for a second question. An action that fails to load records a failure and is replaced by an
// empty dictionary.
OutsideResult action_answer(const cos::Reader& reader, std::uint32_t number,
                            FileWalkBudget& budget) {
  auto action = load_object_dict(reader, syntax::ObjectId{number, 0});
  EXPECT_TRUE(action && *action);
  return action_reaches_outside(reader, action && *action ? **action : syntax::Dictionary{},
                                budget);
}

// Object 2 is the action; objects 3, 4, ... follow.
bool action_is_outside(const std::string& action, std::vector<std::string> more = {}) {
  std::vector<std::string> bodies = {"<< /Type /Catalog >>", action};
  bodies.insert(bodies.end(), more.begin(), more.end());
  const cos::Reader reader = open_objects(bodies);
  FileWalkBudget budget;
  auto answer = action_answer(reader, 2, budget);
  EXPECT_TRUE(answer.has_value());
  // A read error turns into false here, but the expectation above has already failed the test, so
  // it cannot pass as a real answer.
  return answer.value_or(false);
}

// The name comes with its own PDF parentheses. The EF entry refers to object 3, so the caller has
// to supply that object as the first extra body.
std::string embedded_spec(const std::string& name) {
  return "<< /S /GoToE /F << /Type /Filespec /F " + name + " /EF << /F 3 0 R >> >> >>";
}

TEST(ActionReachesOutsideTest, ActionTypes) {
  const std::string stream = "<< /Length 2 >>\nstream\nhi\nendstream";
  struct Case {
    std::string action;
    std::vector<std::string> more;
    bool outside;
  };
  // False does not mean that an action stays inside the document: Launch, GoToR and URI also
  // answer false here. A Named action is true for Print or without a name, and a name given by
  // reference is resolved first. For renditions the clip type matters: a string in D is a file for
  // MCD but not for MCS, where a dictionary with F is one.
  const std::vector<Case> cases = {
      {"<< /S /GoToE /F (a.pdf) >>", {}, true},
      {embedded_spec("(a.pdf)"), {stream}, false},
      {embedded_spec("(../a.pdf)"), {stream}, true},
      {embedded_spec("(/a.pdf)"), {stream}, true},
      {embedded_spec("(CON.txt)"), {stream}, true},
      {embedded_spec("(~a.pdf)"), {stream}, true},
      // The embedded file's data lives in another file.
      {embedded_spec("(a.pdf)"), {"<< /Length 0 /F (data.bin) >>\nstream\n\nendstream"}, true},
      // EF naming something that is no stream leaves the file external.
      {embedded_spec("(a.pdf)"), {"42"}, true},
      {"<< /S /GoToE /F << /FS /URL /F (http://example.org/a.pdf) >> >>", {}, true},
      {"<< /S /GoTo /D [3 0 R /Fit] >>", {"<< /Type /Page >>"}, false},
      {"<< /S /Named /N /NextPage >>", {}, false},
      {"<< /S /Named /N 3 0 R >>", {"/LastPage"}, false},
      {"<< /S /Named /N /Print >>", {}, true},
      {"<< /S /Named >>", {}, true},
      {"<< /S /Rendition /JS (app.alert(1)) >>", {}, true},
      {"<< /S /Launch /F (cmd.exe) >>", {}, false},
      {"<< /S /GoToR /F (other.pdf) >>", {}, false},
      {"<< /S /URI /URI (http://example.org) >>", {}, false},
      {"<< /F (a.pdf) >>", {}, false},
      {"<< /S /Rendition /R << /S /MR /C << /S /MCD /D (movie.mp4) >> >> >>", {}, true},
      {"<< /S /Rendition /R << /S /MR /C << /S /MCS /D (movie.mp4) >> >> >>", {}, false},
      {"<< /S /Rendition /R << /S /MR /C << /S /MCS /D << /F (movie.mp4) >> >> >> >>", {}, true},
      // Alternate file names of a plain file specification are files too.
      {"<< /S /Movie /Annotation << /F << /Unix (clip.mov) >> >> >>", {}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(action_is_outside(c.action, c.more), c.outside) << c.action;
  }
}

TEST(ActionReachesOutsideTest, SharedFileSpecificationIsAnsweredFromTheCache) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /S /GoToE /F 4 0 R >>",
      "<< /S /GoToE /F 4 0 R >>",
      "<< /Type /Filespec /F (a.pdf) /EF << /F 5 0 R >> >>",
      "<< /Length 2 >>\nstream\nhi\nendstream",
  });
  FileWalkBudget budget;
  auto first = action_answer(reader, 2, budget);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(*first);
  // The cache key is the object number together with a mode. This check must come before the
  // assignment below, because operator[] would create the entry itself and hide that the walk had
  // not stored one.
  ASSERT_TRUE(budget.cache.contains({4, kAnyKeyMode}));
  // A planted answer shows that the second question does not walk the object again.
  budget.cache[{4, kAnyKeyMode}] = true;
  EXPECT_EQ(action_answer(reader, 3, budget), OutsideResult(true));
}

// Object 5 points back to 3 and 4 while both are still being walked. None of the three names a
// file, so the loop must end with false stored for each, not just for the object where the walk
// entered.
TEST(ActionReachesOutsideTest, CycleIsCachedAsFalseThroughout) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /S /Rendition /R 3 0 R >>",
      "<< /S /MR /C 4 0 R >>",
      "<< /S /MCS /D 5 0 R >>",
      "<< /R 3 0 R /C 4 0 R >>",
  });
  FileWalkBudget budget;
  EXPECT_EQ(action_answer(reader, 2, budget), OutsideResult(false));
  for (std::uint32_t number : {3u, 4u, 5u}) {
    ASSERT_TRUE(budget.cache.contains({number, kAnyKeyMode})) << number;
    EXPECT_FALSE(budget.cache.at({number, kAnyKeyMode})) << number;
  }
}

TEST(ActionReachesOutsideTest, LimitsAnswerTrue) {
  // Builds that many arrays inside one another. They contain no file, so a true answer can come
  // from the depth limit alone: 16 levels pass and 17 do not.
  auto nested = [](int levels) {
    return "<< /S /GoTo /R " + std::string(levels, '[') + std::string(levels, ']') + " >>";
  };
  EXPECT_FALSE(action_is_outside(nested(16)));
  EXPECT_TRUE(action_is_outside(nested(17)));

  // Distinct references beyond what one question may resolve, all side by side.
  auto references = [](std::uint32_t count) {
    // Numbering starts at 3 to match the extra bodies, so each reference resolves to a real empty
    // dictionary. 64 of them are accepted and one more gives true.
    std::string refs;
    for (std::uint32_t n = 3; n < 3 + count; ++n) refs += std::to_string(n) + " 0 R ";
    return "<< /S /GoTo /R [" + refs + "] >>";
  };
  EXPECT_FALSE(action_is_outside(references(64), std::vector<std::string>(64, "<< >>")));
  EXPECT_TRUE(action_is_outside(references(65), std::vector<std::string>(65, "<< >>")));

  // A spent budget answers true; without a limit the same question is false.
  const cos::Reader reader = open_objects(
      {"<< /Type /Catalog >>", "<< /S /GoTo /R [1 2 3 4 5 6 7 8 9 10] >>"});
  FileWalkBudget tight;
  // The array holds ten numbers, so a limit of 5 runs out before the walk is done.
  tight.limit = 5;
  EXPECT_EQ(action_answer(reader, 2, tight), OutsideResult(true));
  FileWalkBudget open;
  // With limited off, the limit of 0 must be ignored rather than read as a budget that is already
  // spent.
  open.limited = false;
  open.limit = 0;
  EXPECT_EQ(action_answer(reader, 2, open), OutsideResult(false));
}

TEST(ActionReachesOutsideTest, ReferenceWebFinishesWithinTheBudget) {
  // Every object refers to the next two and back to the first: a web that a naive
  // walk would explore exponentially.
  std::vector<std::string> bodies = {"<< /Type /Catalog >>", "<< /S /GoTo /C 3 0 R >>"};
  // Far more objects than the 64 references that one question may resolve. No object here names a
  // file, so the true answer below comes from a limit.
  constexpr std::uint32_t kObjects = 2000;
  for (std::uint32_t n = 3; n < 3 + kObjects; ++n) {
    bodies.push_back("<< /C [" + std::to_string(n + 1) + " 0 R " + std::to_string(n + 2) +
                     " 0 R 3 0 R] >>");
  }
  const cos::Reader reader = open_objects(bodies);
  FileWalkBudget budget;
  auto answer = action_answer(reader, 2, budget);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer);
  EXPECT_LT(budget.visits, 100'000u);
}

TEST(MovieReachesOutsideTest, MovieFile) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Subtype /Movie /Movie << /F (clip.mov) >> >>",
      "<< /Subtype /Movie /Movie 4 0 R >>",
      "<< /Aspect [10 10] >>",
  });
  FileWalkBudget budget;
  // Annotation 2 holds its movie directly and names a file. Annotation 3 reaches its movie through
  // a reference, and that dictionary has no F, so there is nothing outside to reach.
  for (auto [number, outside] : {std::pair{2u, true}, std::pair{3u, false}}) {
    auto annot = load_object_dict(reader, syntax::ObjectId{number, 0});
    ASSERT_TRUE(annot && *annot);
    EXPECT_EQ(movie_reaches_outside(reader, **annot, budget), OutsideResult(outside)) << number;
  }
}

TEST(ActionReachesOutsideTest, PendingDataEndsTheWalk) {
  const cos::Reader reader = testing::open_withholding(
      {"<< /Type /Catalog >>", "<< /S /GoToE /F 3 0 R >>", "<< /F (a.pdf) >>"}, 3);
  FileWalkBudget budget;
  auto answer = action_answer(reader, 2, budget);
  // The file specification in object 3 is withheld. The result has to be an error, not the true
  // that an exhausted limit gives, so that a caller can tell the two apart.
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind(), cos::ReadError::Kind::DataPending);
}

}  // namespace
}  // namespace osmirapdf::model
