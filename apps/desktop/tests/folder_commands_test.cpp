// The folder commands through their rows, with the real engine, real folders, a
// scripted folder picker and save dialog: the names the rule makes, the free names
// beside taken ones, and no file written over one the program has open.

#include "osmirapdf/desktop/folders/folder_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "osmirapdf/desktop/folders/part_names.hpp"
#include "osmirapdf/json/read.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "save_services.hpp"
#include "scripted_dialogs.hpp"
#include "scripted_folders.hpp"

namespace osmirapdf::desktop {
namespace {
namespace folder_test {

namespace fs = std::filesystem;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// The directory iterator gives entries in no set order, so the names are sorted before tests
// compare them with a literal list. The order is by byte: capitals come before small letters, and
// "part (2).pdf" comes before "part.pdf" because a space sorts before a dot. Every entry is
// listed, so a temporary file left behind would show up too.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// The answer's text, or the failure as "kind: message" (an argument failure as its text).
std::string outcome(const CommandAnswer& answer) {
  if (answer) return *answer;
  if (const auto* error = std::get_if<DesktopError>(&answer.error())) {
    return std::string(command_error_kind(*error)) + ": " + app_error_text(*error);
  }
  // Whatever is not a DesktopError has to be an ArgError here; std::get would throw for anything
  // else and fail the test.
  return std::get<ArgError>(answer.error()).message;
}

// The count is in units, not bytes: 58 euro signs are 174 bytes of UTF-8. A count of zero gives an
// empty text.
std::string repeated(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// Output that does not begin with a number turns into 0, which matches none of the page counts the
// tests expect.
int page_count(const fs::path& file) {
  const auto shown = run_command({"qpdf", "--show-npages", file.string()});
  return std::atoi(shown.output.c_str());
}

// Page numbers count from 1. Giving the same number as first and last page limits the text to that
// page, and the closing "-" sends it to standard output instead of a file.
std::string page_text(const fs::path& file, int page) {
  const std::string number = std::to_string(page);
  return run_command({"pdftotext", "-f", number, "-l", number, "-layout", file.string(), "-"}).output;
}

}  // namespace folder_test

using namespace folder_test;

// Runs each wanted name through part_file_name and compares the result with the finished file
// name, or with the refusal text, so that accepted and refused names share one table.
TEST(PartFileNameTest, TheNameRule) {
  // A name is refused when nothing is left once dots, white space and a final ".pdf" are gone; no
  // substitute name is made up.
  const std::string no_name = "internal: the desktop shell failed: a part has no usable name";
  struct Case {
    std::string wanted;
    std::string made;
  };
  // A name is trimmed, loses one ".pdf" in any case, and gets ".pdf" back: "a.pdf.PDF" gives
  // "a.pdf.pdf". Each forbidden character becomes its own underscore, so runs are not shortened.
  // Device names are judged by the text before the first dot, without regard to case or a space
  // before that dot: "com1 .x" gets the prefix, while "COM10" and "lpt0" do not. " . pdf . " keeps
  // "pdf", since without its dot it is no longer an ending. The part before ".pdf" holds at most
  // 176 bytes and is cut between characters.
  const std::vector<Case> cases = {
      {"  Report.PDF  ", "Report.pdf"},
      {" Q1: notes.PDF ", "Q1_ notes.pdf"},
      {"a/b:c", "a_b_c.pdf"},
      {"a/b\\c", "a_b_c.pdf"},
      {"x*y?<z>|\"w\"", "x_y__z___w_.pdf"},
      {"...", no_name},
      {".pdf", no_name},
      {" . pdf . ", "pdf.pdf"},
      {"\u3000\u00a0", no_name},
      {"aux", "_aux.pdf"},
      {"Aux.txt", "_Aux.txt.pdf"},
      {"con", "_con.pdf"},
      {"con.backup", "_con.backup.pdf"},
      {"com1 .x", "_com1 .x.pdf"},
      {"LPT9", "_LPT9.pdf"},
      {"lpt0", "lpt0.pdf"},
      {"COM0", "COM0.pdf"},
      {"COM10", "COM10.pdf"},
      {"nul_", "nul_.pdf"},
      {"a.pdf.PDF", "a.pdf.pdf"},
      {"..hidden..", "hidden.pdf"},
      // Controls in the middle, the C1 ones included; white space at the ends goes.
      {"\n a\tb\x7f\u0085c\x01 \r", "a_b__c_.pdf"},
      {repeated("a", 300), repeated("a", 176) + ".pdf"},
      {repeated("b", 200), repeated("b", 176) + ".pdf"},
      // 1 + 58 * 3 = 175 bytes; the 59th character would end at 178.
      {"a" + repeated("\u20ac", 60), "a" + repeated("\u20ac", 58) + ".pdf"},
      {repeated("\u00e9", 100), repeated("\u00e9", 88) + ".pdf"},
      // The device prefix counts towards the 176 bytes.
      {"con." + repeated("c", 200), "_con." + repeated("c", 171) + ".pdf"},
  };
  for (const Case& c : cases) {
    const auto made = part_file_name(c.wanted);
    // The error here is a bare DesktopError and not a CommandAnswer, so the "kind: message" form
    // of outcome() is put together in place.
    EXPECT_EQ(made ? *made : std::string(command_error_kind(made.error())) + ": " + app_error_text(made.error()),
              c.made)
        << c.wanted;
  }
}

TEST(FreeFileNameTest, TakenNamesGoOnToTheFirstFreeNumber) {
  const TempDir dir;
  // Nothing is registered as open, so in this test the entries on disk alone decide which names
  // are taken.
  const OpenedFiles opened;
  write_file(dir.path() / "part.pdf", "x");
  write_file(dir.path() / "part (2).pdf", "x");
  // A folder takes a name just as a file does, even though its name ends in ".pdf".
  fs::create_directory(dir.path() / "folder.pdf");
  fs::create_symlink(dir.path() / "part.pdf", dir.path() / "link.pdf");
  // The target of this link does not exist, and a plain existence test follows links and would
  // call the name free. The link is still an entry of the folder, so the name has to count as
  // taken.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.pdf");
  // Numbering starts at 2: "part.pdf" and "part (2).pdf" are both there, so 3 is the first free
  // number.
  EXPECT_EQ(free_file_name(opened, dir.path(), "part.pdf"), "part (3).pdf");
  EXPECT_EQ(free_file_name(opened, dir.path(), "folder.pdf"), "folder (2).pdf");
  EXPECT_EQ(free_file_name(opened, dir.path(), "link.pdf"), "link (2).pdf");
  EXPECT_EQ(free_file_name(opened, dir.path(), "dangling.pdf"), "dangling (2).pdf");
  EXPECT_EQ(free_file_name(opened, dir.path(), "new.pdf"), "new.pdf");
  // Every ".pdf" at the end goes before the number.
  write_file(dir.path() / "a.pdf.pdf", "x");
  EXPECT_EQ(free_file_name(opened, dir.path(), "a.pdf.pdf"), "a (2).pdf");

  // Every numbered name taken: no file is written over.
  for (int n = 3; n <= kLastNumberedName; ++n) write_file(dir.path() / ("part (" + std::to_string(n) + ").pdf"), "");
  // With "part.pdf", number 2 and the numbers 3 to kLastNumberedName all present, no candidate is
  // left. The search has to end in a failure and not go on to higher numbers.
  const auto full = free_file_name(opened, dir.path(), "part.pdf");
  ASSERT_FALSE(full);
  EXPECT_EQ(command_error_kind(full.error()), "write-failed");
}

TEST(WriteNewFileTest, ANameTakenBeforeTheRenameMovesTheFileToTheNextFreeName) {
  const TempDir dir;
  const OpenedFiles opened;
  int produced = 0;
  // The producer counts its calls, because write_new_file may need the content more than once. A
  // producer must therefore be able to give the same content again.
  const ContentProducer content = [&produced](FileWriter& writer) {
    ++produced;
    return writer.write(std::string_view("the part"));
  };
  // Another program makes the chosen name while the part is written.
  const FinalCheck takes_the_name = [&dir] {
    // The check runs in both attempts. The guard makes the foreign file in the first one and
    // leaves it alone in the second.
    if (!fs::exists(dir.path() / "part.pdf")) write_file(dir.path() / "part.pdf", "theirs");
    return std::expected<void, SystemError>{};
  };
  // The first attempt picks "part.pdf", writes the content, and then finds the name taken by the
  // check. The second attempt searches again, gets "part (2).pdf" and writes the content anew,
  // which is why the producer has run twice.
  EXPECT_EQ(write_new_file(opened, dir.path(), "part.pdf", content, takes_the_name), "part (2).pdf");
  EXPECT_EQ(read_file(dir.path() / "part.pdf"), "theirs");
  EXPECT_EQ(read_file(dir.path() / "part (2).pdf"), "the part");
  EXPECT_EQ(produced, 2);
  // Two entries and no more: the abandoned first attempt leaves no temporary file behind.
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"part (2).pdf", "part.pdf"}));
}

// Sends commands through the same table of rows that register_folder_commands fills, so argument
// reading, window checks and the work itself are tested together. Windows are plain labels: "main"
// is the default, and tests use "other" or "doc-1" for a second one.
struct FolderCommandsTest : ::testing::Test {
  FolderCommandsTest() {
    // The commands and grant() reach this same Folders object through the registry, so a number
    // made by grant() is valid in a command's arguments.
    services.registry.manage(std::make_shared<Folders>());
    register_folder_commands(table, services.registry, dialogs, shell);
  }

  CommandAnswer call(std::string_view name, const std::string& args_text, std::string_view window = "main") {
    auto args = CommandArgs::parse(args_text);
    // ASSERT macros return from a void function and do not compile in a helper that returns a
    // value, so the helpers here use EXPECT.
    EXPECT_TRUE(args) << args_text;
    const CommandTable::Entry* entry = table.entry(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry->handler(CommandCall{window, name, *args});
  }
  // A granted folder of the window, made in the test's folder.
  std::uint32_t grant(const std::string& name, std::string_view window = "main") {
    fs::create_directories(dir.path() / name);
    // Grants directly, without the picker, so shell.picked_in() stays empty. The first grant of a
    // test gets number 1.
    return services.registry.state<Folders>().grant_folder(window, dir.path() / name);
  }
  // A copy of Versions.pdf (five pages) opened in the window's engine.
  std::pair<fs::path, protocol::DocId> open_copy(const fs::path& path, std::string_view window = "main") {
    write_file(path, source);
    auto opened = engine_test::open_in(engines, path, window);
    // The text after the expectation is evaluated only when it fails, so error() is read only when
    // there is an error.
    EXPECT_TRUE(opened.has_value()) << app_error_text(opened.error());
    // page_ids is replaced by each successful opening. ids_json() therefore speaks of the document
    // opened last, and a test that opens two has to mind the order.
    if (opened) page_ids = [&] {
      std::vector<std::string> ids;
      for (const auto& page : opened->pages) ids.push_back(page.id);
      return ids;
    }();
    return {path, opened ? opened->doc : 0};
  }
  // Takes page numbers counted from 1 and keeps their order: {3, 1} gives the third id and then
  // the first. A length above 1 means that something already follows the bracket, so a comma is
  // due; no pages give "[]". A page beyond the document makes at() throw.
  std::string ids_json(std::initializer_list<int> pages) const {
    std::string text = "[";
    for (int page : pages) text += (text.size() > 1 ? ",\"" : "\"") + page_ids.at(page - 1) + "\"";
    return text + "]";
  }

  TempDir dir;
  // The whole file is kept in memory, so that a test can show byte for byte that an open file was
  // not touched.
  std::string source = read_file(osmirapdf::testing::corpus_file("Versions.pdf"));
  engine_test::TestEngines engines{OSMIRA_ENGINE_PROGRAM};
  // Built from engines, which must stay declared above it: members are made in this order and
  // destroyed in the reverse one.
  save_test::SaveServices services{engines};
  dialog_test::ScriptedDialogs dialogs;
  dialog_test::ScriptedFolders shell;
  CommandTable table;
  std::vector<std::string> page_ids;
};

TEST_F(FolderCommandsTest, AChosenFolderIsGrantedToItsWindowAlone) {
  // With no answer scripted, the picker acts as if the user had closed it. That is a null answer,
  // not a failure.
  EXPECT_EQ(call("choose_folder", "{}"), CommandAnswer("null"));
  fs::create_directory(dir.path() / "Exports");
  shell.answer(dir.path() / "Exports");
  shell.answer(dir.path() / "Exports");
  // The root folder has no last path component, so its grant is answered with an empty name.
  shell.answer(fs::path("/"));
  shell.answer(std::unexpected(desktop_error::Internal{"the dialog chose sftp://h/x, which is not a local file"}));
  EXPECT_EQ(call("choose_folder", "{}"), CommandAnswer(R"({"id":1,"name":"Exports"})"));
  // Choosing the same folder again makes a second grant with its own number; the first one is not
  // reused.
  EXPECT_EQ(call("choose_folder", "{}"), CommandAnswer(R"({"id":2,"name":"Exports"})"));
  EXPECT_EQ(call("choose_folder", "{}", "doc-1"), CommandAnswer(R"({"id":3,"name":""})"));
  EXPECT_EQ(outcome(call("choose_folder", "{}")),
            "internal: the desktop shell failed: the dialog chose sftp://h/x, which is not a local file");
  EXPECT_EQ(shell.picked_in(), (std::vector<std::string>{"main", "main", "main", "doc-1", "main"}));

  // Another window's folder, one never granted, and the ends of the range, for every
  // command that takes one, before its other arguments are looked at.
  const std::string no_folder = "internal: the desktop shell failed: no such folder in this window";
  // 3 belongs to "doc-1", 0 is never handed out, 4 is the next number not yet granted, and
  // 4294967295 is the largest 32-bit value.
  for (const char* id : {"3", "0", "4", "4294967295"}) {
    SCOPED_TRACE(id);
    const std::string folder = std::string(R"({"folder":)") + id;
    // The name "...", document 99 and the empty page list would each be refused on their own, so
    // getting the folder's refusal shows which check comes first.
    EXPECT_EQ(outcome(call("folder_existing", folder + R"(,"names":["..."]})")), no_folder);
    EXPECT_EQ(outcome(call("folder_write", folder + R"(,"name":"...","bytes":[1]})")), no_folder);
    EXPECT_EQ(outcome(call("write_parts", folder + R"(,"doc":99,"parts":[{"name":"...","pages":[],"replace":true}]})")),
              no_folder);
    EXPECT_EQ(outcome(call("reveal_in_folder", folder + R"(,"name":"..."})")), no_folder);
  }
  // One more than the largest 32-bit value does not fit the argument's type, so it fails while the
  // arguments are read and not in the folder lookup. A find result of 0 compares just the
  // beginning of the text.
  EXPECT_EQ(outcome(call("folder_existing", R"({"folder":4294967296,"names":[]})")).find("invalid args `folder`"), 0u);
  EXPECT_TRUE(shell.shown().empty());
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"Exports"});
}

// No folder is granted and no document opened here, yet the refusals name the argument. Arguments
// are thus read before any state is looked up: folder 1 with no "names" reports the missing key,
// not an unknown folder.
TEST_F(FolderCommandsTest, EachArgumentIsReadInTheRowsOrder) {
  const auto missing = [](std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{1}` for command `{0}`: command {0} missing required key {1}", command, key);
  };
  const auto invalid = [](std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{1}` for command `{0}`: {2}", command, key, reason);
  };
  const struct {
    std::string_view command;
    std::string args;
    std::string refusal;
  } cases[] = {
      {"folder_existing", R"({"names":[]})", missing("folder_existing", "folder")},
      {"folder_existing", R"({"folder":1})", missing("folder_existing", "names")},
      {"folder_existing", R"({"folder":1,"names":"x"})",
       invalid("folder_existing", "names", R"(invalid type: string "x", expected a sequence)")},
      {"folder_write", R"({"folder":1,"bytes":[]})", missing("folder_write", "name")},
      {"folder_write", R"({"folder":1,"name":"x"})", missing("folder_write", "bytes")},
      {"write_parts", R"({"folder":1,"parts":[]})", missing("write_parts", "doc")},
      {"write_parts", R"({"doc":1,"parts":[]})", missing("write_parts", "folder")},
      {"write_parts", R"({"doc":1,"folder":1,"parts":[{"name":"a","replace":true}]})",
       invalid("write_parts", "parts", "missing field `pages`")},
      {"write_parts", R"({"doc":1,"folder":1,"parts":[{"name":"a","pages":"p","replace":true}]})",
       invalid("write_parts", "parts", R"(invalid type: string "p", expected a sequence)")},
      {"save_part", R"({"doc":1,"pages":[]})", missing("save_part", "suggested")},
      {"save_part", R"({"doc":1,"suggested":"a"})", missing("save_part", "pages")},
      {"reveal_in_folder", R"({"folder":-1,"name":"a"})",
       invalid("reveal_in_folder", "folder", "invalid value: integer `-1`, expected u32")},
      {"reveal_in_folder", R"({"folder":1})", missing("reveal_in_folder", "name")},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(call(c.command, c.args)), c.refusal) << c.command << " " << c.args;
  // The save_part rows fail in their arguments, before a save dialog comes up.
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(FolderCommandsTest, TakenNamesAreAnsweredAsTheyWereGiven) {
  const auto id = std::to_string(grant("out"));
  write_file(dir.path() / "out" / "Report.pdf", "x");
  write_file(dir.path() / "out" / "x.pdf", "x");
  fs::create_directory(dir.path() / "out" / "d.pdf");
  const std::string folder = R"({"folder":)" + id;
  // The lookup uses the name the rule makes, but the answer repeats the text as given, so the
  // caller can match it to its own list. " x " stands for x.pdf and "d" for the folder d.pdf, both
  // taken; "report.PDF" becomes report.pdf, which differs in case from Report.pdf and is free.
  EXPECT_EQ(call("folder_existing", folder + R"(,"names":["Report","report.PDF"," x ","d","new","Report.pdf"]})"),
            CommandAnswer(R"(["Report"," x ","d","Report.pdf"])"));
  EXPECT_EQ(call("folder_existing", folder + R"(,"names":[]})"), CommandAnswer("[]"));
  // One unusable name fails the whole call, even though "Report" before it is taken and could have
  // been answered.
  EXPECT_EQ(outcome(call("folder_existing", folder + R"(,"names":["Report","..."]})")),
            "internal: the desktop shell failed: a part has no usable name");
  // A document's file is taken by the file itself.
  const auto [path, doc] = open_copy(dir.path() / "out" / "open.pdf", "other");
  // Each name is judged by itself, so a repeated name is answered twice.
  EXPECT_EQ(call("folder_existing", folder + R"(,"names":["open","open"]})"), CommandAnswer(R"(["open","open"])"));
}

TEST_F(FolderCommandsTest, BytesAreWrittenOverAFileOfTheNameButNeverOverAnOpenOne) {
  const auto id = std::to_string(grant("out"));
  const fs::path folder = dir.path() / "out";
  const std::string at = R"({"folder":)" + id;
  // The bytes 0 and 255 show that the content is written raw, neither ended at a zero nor
  // converted as text.
  EXPECT_EQ(call("folder_write", at + R"(,"name":" Q1: notes.PDF ","bytes":[0,37,80,255]})"), CommandAnswer("null"));
  // The length is given because the literal begins with a zero byte; without it the expected
  // string would be empty.
  EXPECT_EQ(read_file(folder / "Q1_ notes.pdf"), std::string("\0%P\xff", 4));
  // Another spelling that the rule turns into the same file name. One byte replaces four, so
  // nothing of the longer content may remain.
  EXPECT_EQ(call("folder_write", at + R"(,"name":"Q1_ notes","bytes":[65]})"), CommandAnswer("null"));
  EXPECT_EQ(read_file(folder / "Q1_ notes.pdf"), "A");
  EXPECT_EQ(call("folder_write", at + R"(,"name":"empty","bytes":[]})"), CommandAnswer("null"));
  EXPECT_EQ(read_file(folder / "empty.pdf"), "");

  // Opened in "other" while the command comes from "main": the refusal holds across windows.
  const auto [path, doc] = open_copy(folder / "open.pdf", "other");
  EXPECT_EQ(outcome(call("folder_write", at + R"(,"name":"open.PDF","bytes":[65]})")),
            "already-open: the file is open already");
  EXPECT_EQ(read_file(path), source);
  EXPECT_EQ(outcome(call("folder_write", at + R"(,"name":"...","bytes":[65]})")),
            "internal: the desktop shell failed: a part has no usable name");
  const std::string refused = "invalid args `bytes` for command `folder_write`: ";
  // Bytes arrive as a JSON array of integers from 0 to 255. The cases are one above the range, one
  // below it, a fraction, and text in place of the array.
  for (const auto& [bytes, reason] : std::vector<std::pair<std::string, std::string>>{
           {"[256]", "invalid value: integer `256`, expected u8"},
           {"[7,-1]", "invalid value: integer `-1`, expected u8"},
           {"[1.5]", "invalid type: floating point `1.5`, expected u8"},
           {R"("AA==")", R"(invalid type: string "AA==", expected a sequence)"}}) {
    EXPECT_EQ(outcome(call("folder_write", at + R"(,"name":"b","bytes":)" + bytes + "}")), refused + reason);
  }
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"Q1_ notes.pdf", "empty.pdf", "open.pdf"}));
}

TEST_F(FolderCommandsTest, PartsAreRefusedBeforeTheEngineIsAsked) {
  const auto id = std::to_string(grant("out"));
  const fs::path folder = dir.path() / "out";
  const auto [path, doc] = open_copy(folder / "open.pdf", "other");
  // Opened last, so page_ids now belongs to this document and the ids used below are its own.
  const auto [mine, own] = open_copy(dir.path() / "mine.pdf");
  const auto parts = [&](protocol::DocId of, std::string_view list) {
    return R"({"doc":)" + std::to_string(of) + R"(,"folder":)" + id + R"(,"parts":)" + std::string(list) + "}";
  };
  EXPECT_EQ(call("write_parts", parts(own, "[]")), CommandAnswer("[]"));
  // Document 12345 does not exist, but with no parts to write the document is not looked up.
  EXPECT_EQ(call("write_parts", parts(12345, "[]")), CommandAnswer("[]"));
  const std::string first = ids_json({1});
  // Asking to replace does not help against a file that is open, here in another window.
  EXPECT_EQ(outcome(call("write_parts", parts(own, R"([{"name":"open","pages":)" + first + R"(,"replace":true}])"))),
            "already-open: the file is open already");
  EXPECT_EQ(outcome(call("write_parts", parts(own, R"([{"name":"..","pages":)" + first + R"(,"replace":false}])"))),
            "internal: the desktop shell failed: a part has no usable name");
  // The document is open, but in "other"; for "main" it counts as unknown.
  EXPECT_EQ(outcome(call("write_parts", parts(doc, R"([{"name":"a","pages":)" + first + R"(,"replace":false}])"))),
            "unknown-document: no such document in this window");
  // "replace" is left out, so the part is already refused while the arguments are read.
  EXPECT_EQ(outcome(call("write_parts", parts(own, R"([{"name":"a","pages":[]}])"))).find("invalid args `parts`"),
            0u);
  EXPECT_EQ(read_file(path), source);
  EXPECT_EQ(listing(folder), std::vector<std::string>{"open.pdf"});
}

TEST_F(FolderCommandsTest, APartIsNeverSavedOverAnOpenFile) {
  const auto [mine, own] = open_copy(dir.path() / "mine.pdf");
  const auto [theirs, other] = open_copy(dir.path() / "theirs.pdf", "other");
  const auto save = [&](protocol::DocId of) {
    return call("save_part", R"({"doc":)" + std::to_string(of) + R"(,"suggested":"a/b.pdf","pages":)" +
                                 ids_json({1}) + "}");
  };
  // No answer is scripted yet, so the save dialog counts as cancelled and the answer is null.
  EXPECT_EQ(save(own), CommandAnswer("null"));
  // The first path reaches mine.pdf through a "." component, so comparing path texts would miss
  // it. The second file is open in the other window.
  for (const fs::path& open : {dir.path() / "." / "mine.pdf", dir.path() / "theirs.pdf"}) {
    dialogs.answer(dialog_test::Paths{open});
    EXPECT_EQ(outcome(save(own)), "already-open: the file is open already") << open;
  }
  EXPECT_EQ(read_file(mine), source);
  EXPECT_EQ(read_file(theirs), source);
  // Another window's document is refused before any dialog.
  const auto shown = dialogs.shown().size();
  EXPECT_EQ(outcome(save(other)), "unknown-document: no such document in this window");
  EXPECT_EQ(dialogs.shown().size(), shown);
  // The suggested name reaches the dialog unchanged, slash included; the name rule is not applied
  // to it.
  EXPECT_EQ(dialogs.shown().front(), (dialog_test::ScriptedDialogs::Shown{"main", "save a/b.pdf"}));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"mine.pdf", "theirs.pdf"}));
}

TEST_F(FolderCommandsTest, TheFileManagerIsAskedForThePartFileName) {
  const auto id = std::to_string(grant("out"));
  EXPECT_EQ(call("reveal_in_folder", R"({"folder":)" + id + R"(,"name":" a:b.PDF "})"), CommandAnswer("null"));
  // No a_b.pdf exists in the folder, so the command passes the path on without requiring the file
  // to be there.
  EXPECT_EQ(shell.shown(), std::vector<fs::path>{dir.path() / "out" / "a_b.pdf"});
  shell.refuse_showing("The name org.freedesktop.FileManager1 was not provided by any .service files");
  EXPECT_EQ(outcome(call("reveal_in_folder", R"({"folder":)" + id + R"(,"name":"a"})")),
            "internal: the desktop shell failed: "
            "The name org.freedesktop.FileManager1 was not provided by any .service files");
  EXPECT_EQ(outcome(call("reveal_in_folder", R"({"folder":)" + id + R"(,"name":"."})")),
            "internal: the desktop shell failed: a part has no usable name");
  // The refused showing is recorded as well; the unusable name never got as far as the shell.
  EXPECT_EQ(shell.shown().size(), 2u);
}

// The stand-in engine's documents 1 to 7 of its "saves" scenario, each over a small
// file; its document 6 dies after the first chunk of an output.
struct StandInPartsTest : ::testing::Test {
  StandInPartsTest() {
    write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
    // The document number picks the scripted behaviour, so the same file is registered until the
    // numbers 1 to 7 exist, and each number is checked as it is made.
    for (protocol::DocId doc = 1; doc <= 7; ++doc) {
      auto registered = engines.opened().register_file(dir.path() / "a.pdf", "main");
      EXPECT_TRUE(registered && registered->doc == doc);
    }
    fs::create_directory(dir.path() / "out");
    folder = folders.grant_folder("main", dir.path() / "out");
  }
  TempDir dir;
  engine_test::TestEngines engines{OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"saves"}};
  Folders folders;
  std::uint32_t folder = 0;
};

TEST_F(StandInPartsTest, AnOutputFailingHalfWayLeavesNoFileAndTheTargetAsItWas) {
  write_file(dir.path() / "out" / "kept.pdf", "older");
  // Each part is a name, its page ids and whether an existing file may be replaced.
  const std::vector<PartFile> parts = {{"fresh", {"p1"}, false}, {"kept", {"p1"}, true}};
  const auto written = write_parts(folders, engines.engines(), "main", 1, folder, parts);
  ASSERT_TRUE(written) << app_error_text(written.error());
  EXPECT_EQ(*written, (std::vector<std::string>{"fresh.pdf", "kept.pdf"}));
  const std::string kept = read_file(dir.path() / "out" / "kept.pdf");
  // The size shows that the five bytes of "older" were replaced by a full output. These new bytes
  // are what the failing call must leave alone.
  EXPECT_EQ(kept.size(), 3'000'000u);

  // The engine dies between the chunks of the part that replaces kept.pdf.
  const auto failed = write_parts(folders, engines.engines(), "main", 6, folder, std::span(&parts[1], 1));
  ASSERT_FALSE(failed);
  EXPECT_EQ(command_error_kind(failed.error()), "write-failed");
  EXPECT_EQ(listing(dir.path() / "out"), (std::vector<std::string>{"fresh.pdf", "kept.pdf"}));
  // The chunk that arrived before the engine died never reached kept.pdf, so an output takes over
  // its target only once it is complete.
  EXPECT_EQ(read_file(dir.path() / "out" / "kept.pdf"), kept);
}

// The parts the engine makes of a document's pages.
struct FolderPartsTest : FolderCommandsTest {};

TEST_F(FolderPartsTest, PartsAreWrittenBesideTakenNamesOrOverThemWhenAsked) {
  const auto id = std::to_string(grant("out"));
  const fs::path folder = dir.path() / "out";
  write_file(folder / "part.pdf", "older");
  write_file(folder / "part (2).pdf", "older");
  write_file(folder / "kept.pdf", "older");
  const auto [mine, own] = open_copy(dir.path() / "mine.pdf");
  const std::string parts = R"([{"name":"part","pages":)" + ids_json({1, 2}) + R"(,"replace":false},)" +
                            R"({"name":"kept","pages":)" + ids_json({3}) + R"(,"replace":true},)" +
                            R"({"name":"part.pdf","pages":)" + ids_json({4, 5}) + R"(,"replace":false}])";
  const auto written =
      call("write_parts", R"({"doc":)" + std::to_string(own) + R"(,"folder":)" + id + R"(,"parts":)" + parts + "}");
  // Names are searched part by part. "part" finds the plain name and number 2 taken and gets 3;
  // the third part, also part.pdf, then meets the file just written and gets 4. "kept" may
  // replace, so it keeps its name.
  ASSERT_EQ(outcome(written), R"(["part (3).pdf","kept.pdf","part (4).pdf"])");
  EXPECT_EQ(read_file(folder / "part.pdf"), "older");
  for (const auto& [name, pages] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"part (3).pdf", {1, 2}}, {"kept.pdf", {3}}, {"part (4).pdf", {4, 5}}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(save_test::qpdf_checks(folder / name));
    ASSERT_EQ(page_count(folder / name), static_cast<int>(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // Page i + 1 of the new file must carry the text of source page pages[i], which checks both
      // the choice and the order of pages.
      EXPECT_EQ(page_text(folder / name, static_cast<int>(i) + 1), page_text(mine, pages[i]));
    }
  }
  EXPECT_TRUE(save_test::temporaries(folder).empty());

  // The first failing part ends the call; the parts before it stay.
  const std::string failing = R"([{"name":"first","pages":)" + ids_json({1}) + R"(,"replace":false},)" +
                              R"({"name":"...","pages":)" + ids_json({2}) + R"(,"replace":false}])";
  EXPECT_EQ(outcome(call("write_parts", R"({"doc":)" + std::to_string(own) + R"(,"folder":)" + id +
                                            R"(,"parts":)" + failing + "}")),
            "internal: the desktop shell failed: a part has no usable name");
  EXPECT_EQ(page_count(folder / "first.pdf"), 1);
}

TEST_F(FolderPartsTest, ASavedPartHoldsItsPagesInTheOrderGiven) {
  const auto [mine, own] = open_copy(dir.path() / "mine.pdf");
  const fs::path target = dir.path() / "pages.pdf";
  dialogs.answer(dialog_test::Paths{target});
  // A saved part is answered with the file's name as a JSON string, hence the inner quotes. The
  // pages are asked for as 3 and then 1, so sorting them would fail the text comparisons below.
  EXPECT_EQ(outcome(call("save_part", R"({"doc":)" + std::to_string(own) + R"(,"suggested":"pages","pages":)" +
                                          ids_json({3, 1}) + "}")),
            R"("pages.pdf")");
  EXPECT_TRUE(save_test::qpdf_checks(target));
  ASSERT_EQ(page_count(target), 2);
  EXPECT_EQ(page_text(target, 1), page_text(mine, 3));
  EXPECT_EQ(page_text(target, 2), page_text(mine, 1));
  EXPECT_EQ(read_file(mine), source);
}

}  // namespace
}  // namespace osmirapdf::desktop
