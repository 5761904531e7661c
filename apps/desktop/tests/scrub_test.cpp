/*
 * Holds the scrubber to a second implementation: the rules in kScrubRules are run over the same
 * texts by Python's re module, and both results must match, beside written-out answers for most
 * texts. The other tests cover what that comparison cannot show, namely reuse of the caller's
 * string, input that is not UTF-8, the time taken on hostile shapes and cuts inside a character.
 * The last two pin down which module and script names a report may carry.
 */
#include "osmirapdf/desktop/crash/scrub.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::desktop {
namespace {

// The texts with Python's re.sub of the same rules, in order, replacements literal.
std::vector<std::string> python_scrubbed(const std::vector<std::string>& texts) {
  testing::TempDir dir;
  std::string rules;
  // Patterns and replacements alternate in one NUL-separated list, which Python reads back in
  // pairs as r[i] and r[i+1].
  for (const auto& rule : kScrubRules) {
    rules.append(rule.pattern).push_back('\0');
    rules.append(rule.replacement).push_back('\0');
  }
  // A trailing NUL would give Python's split one more, empty item. Two rules would then make five
  // items, and reading the partner of the fifth would run past the end.
  rules.pop_back();
  std::string joined;
  for (const auto& text : texts) joined.append(text).push_back('\0');
  // The same holds for the texts, where an extra item would come back as an extra result. The list
  // must hold at least one text, as there is otherwise no NUL to remove.
  joined.pop_back();
  testing::write_file(dir.path() / "rules", rules);
  testing::write_file(dir.path() / "texts", joined);
  // The lambda returns the replacement as it stands. Passed as a plain string, re.sub would expand
  // backslashes and group references in it.
  const auto result = testing::run_command(
      {testing::python3(), "-c",
       "import re,sys\n"
       "r=open(sys.argv[1],encoding='utf-8').read().split('\\0')\n"
       "rules=[(re.compile(r[i]),r[i+1]) for i in range(0,len(r),2)]\n"
       "out=[]\n"
       "for t in open(sys.argv[2],encoding='utf-8').read().split('\\0'):\n"
       "  for p,s in rules: t=p.sub(lambda m:s,t)\n"
       "  out.append(t)\n"
       "open(sys.argv[3],'w',encoding='utf-8').write('\\0'.join(out))\n",
       (dir.path() / "rules").string(), (dir.path() / "texts").string(), (dir.path() / "out").string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> out;
  std::string current;
  for (const char c : testing::read_file(dir.path() / "out")) {
    if (c == '\0') {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The output has no closing NUL, so the last text is added after the loop: two NULs make three
  // texts.
  out.push_back(std::move(current));
  return out;
}

TEST(ScrubTest, TextsScrubAsPythonsReDoesWithTheSameRules) {
  struct Case {
    std::string text;
    std::string expected;  // empty: Python's answer is the only check
  };
  // The pairs mark where rules stop. A path takes the rest of its line, as names may hold spaces,
  // but not the next line and not a closing quote. Five digits stay and six go, in Arabic digits
  // as well, unless a letter is glued to them.
  const std::vector<Case> cases = {
      {"could not open /home/ada/My Documents/report 2.pdf: permission denied\nnext line",
       "could not open <path>\nnext line"},
      {"lost /home/ada/notes.txt", "lost <path>"},
      {R"(locked C:\Users\Ada\Desktop\plan.txt by another program)", "locked <path>"},
      {"see d:/data/x", "see <path>"},
      {"from file:///home/ada/a%20b.pdf", "from <path>"},
      {"FILE://host/share", "<path>"},
      {R"(on \\server\share\budget.pdf today)", "on <path>"},
      {"in ~/Documents", "in <path>"},
      {R"(in ~\Documents)", "in <path>"},
      {"opened Report.PDF today", "opened <file> today"},
      {"opened /tmp/x/Report.PDF today", "opened <path>"},
      {"forms.fdf, notes.XFDF and draft.pdfx", "<file>, <file> and draft.pdfx"},
      {"write to ada.lovelace+pdf@example.co.uk please", "write to <email> please"},
      {"a@b.c stays", "a@b.c stays"},
      {"12345 and 123456 and 1234567", "12345 and <number> and <number>"},
      {"x1234567 stays glued", "x1234567 stays glued"},
      {"either/or stays", "either/or stays"},
      {"a/b/c goes", "<path>"},
      {R"(quoted "/a/b/c" ends at the quote)", R"(quoted "<path>" ends at the quote)"},
      {"رقم ١٢٣٤٥٦٧ وأيضا ١٢٣٤٥", "رقم <number> وأيضا ١٢٣٤٥"},
      {"Größe überschritten: ñandú", "Größe überschritten: ñandú"},
      {"ошибка в /дом/пользователь/файл", "ошибка в <path>"},
      {"错误 用户/文件/报告 严重", ""},
      {"at f (osmira-app://localhost/assets/app.js:1:2)", ""},
      {"mail <ada@example.org> and \"x@y.zz\"", ""},
      {"C:relative and ab:/x and 9:/y", ""},
      {"tab\tseparated /a\tb/c", ""},
      {"ＣＯＤＥ ١٢٣٤٥٦ ۱۲۳۴۵۶۷ ߀߁߂߃߄߅", ""},
      {"nothing to see here", "nothing to see here"},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.text);
  const auto python = python_scrubbed(texts);
  // Checked before the loop, which indexes both lists with the same number.
  ASSERT_EQ(python.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    const std::string ours = scrub(cases[i].text);
    EXPECT_EQ(ours, python[i]);
    if (!cases[i].expected.empty()) {
      EXPECT_EQ(ours, cases[i].expected);
    }
  }
}

TEST(ScrubTest, AnUnchangedTextIsTheStringPassedIn) {
  // Long enough to live on the heap, where a move hands over the same block. A short string is
  // kept inside the object itself, so its address would change even without a copy by the
  // scrubber.
  std::string text(200, 'w');
  const char* before = text.data();
  const std::string out = scrub(std::move(text));
  EXPECT_EQ(out.data(), before);
  EXPECT_EQ(out, std::string(200, 'w'));
}

TEST(ScrubTest, BytesThatAreNotUtf8ComeOutAsReplacementCharacters) {
  // The two stray bytes each become one replacement character. Those within the path disappear
  // with it, so the path is still recognised around them.
  const std::string out = scrub("bad \xff\xfe byte in /home/\xe9t\xe9/x");
  EXPECT_TRUE(syntax::is_valid_utf8(out));
  EXPECT_EQ(out, "bad \uFFFD\uFFFD byte in <path>");
}

TEST(ScrubTest, LongRunsOfSeparatorsScrubQuickly) {
  // Each unit begins or nearly begins a match at many positions. A scan that started over at each
  // of 65,536 characters would need some four billion steps, far beyond the limit below.
  for (const std::string_view unit : {"/", "a/", "~/", "\\", "a.", "1"}) {
    std::string text;
    while (text.size() < 64 * 1024) text += unit;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = scrub(text);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(50)) << unit;
    // Which of these outcomes a unit gets is left open; what matters is that no half-scrubbed
    // mixture comes out.
    EXPECT_TRUE(out == text || out == "<path>" || out == "<number>" || out == kScrubbedWhole) << unit;
  }
}

TEST(ScrubTest, CutsFallOnCharacterBoundaries) {
  // 1,022 ASCII bytes and a three-byte character across byte 1,024.
  std::string reason(1022, 'r');
  reason += "\u20ac";
  reason += "tails";
  ASSERT_EQ(reason.size(), 1030u);
  // The limit falls after two of the character's three bytes, so the whole character goes and
  // 1,022 bytes remain.
  EXPECT_EQ(cut_text(reason, kReportReasonLimit), std::string(1022, 'r'));
  EXPECT_EQ(cut_text("short", kReportReasonLimit), "short");
  EXPECT_EQ(scrub_cut(std::string(300, 'f')), std::string(256, 'f'));
  // A two-byte character at bytes 256 and 257 goes whole.
  EXPECT_EQ(scrub_cut(std::string(255, 'f') + "\u00e9"), std::string(255, 'f'));
  EXPECT_EQ(scrub_cut("load /usr/src/osmira/libs/a.cpp"), "load <path>");
}

TEST(ScrubTest, ModuleNamesFitANarrowAlphabet) {
  EXPECT_EQ(report_module_name("libc.so.6"), "libc.so.6");
  EXPECT_EQ(report_module_name("libstdc++.so.6"), "libstdc++.so.6");
  EXPECT_EQ(report_module_name(std::string(64, 'm')), std::string(64, 'm'));
  // One name for each way to fail: a character too many, empty, a slash, a space and a letter
  // outside ASCII. The result is the fixed unknown name, not a shortened or cleaned one.
  for (const std::string& name : {std::string(65, 'm'), std::string(), std::string("/usr/lib/libc.so.6"),
                                  std::string("my module"), std::string("caf\u00e9.so")}) {
    EXPECT_EQ(report_module_name(name), kUnknownModule) << name;
  }
}

TEST(ScrubTest, OnlyScriptsDirectlyUnderAssetsMayBeNamed) {
  EXPECT_TRUE(is_report_script_file("assets/index-4f2a9c.js"));
  EXPECT_TRUE(is_report_script_file("assets/vendor_1.2.mjs"));
  // Each path misses on one point or more, such as a subfolder, another extension, nothing before
  // the dot, a space, a query or a folder ahead of assets.
  for (const std::string_view path : {"assets/sub/a.js", "assets/a.css", "assets/.js", "a.js", "assets/a b.js",
                                      "assets/a.js?v=1", "other/assets/a.js", "assets/a.jsx"}) {
    EXPECT_FALSE(is_report_script_file(path)) << path;
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
