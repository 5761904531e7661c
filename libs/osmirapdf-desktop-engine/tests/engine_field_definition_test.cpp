// Changing fields' definitions through the real engine program over pipes, on forms
// reportlab, LaTeX and pikepdf make: each save is an update that qpdf checks clean,
// pikepdf and qpdf read the entries back, a flattened copy gives pdffonts and
// pdftotext what was drawn, pdftoppm shows the new look, and undo and redo bring
// back each state. A refused change leaves nothing to undo.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::field_definition_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::log_of;
using testing::secret_text;

// Read by the push-button test alone, which skips itself when its form is not installed there; the
// other tests in this namespace make their own forms.
const fs::path kForms = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";

// Runs field_definition_check.py, which lives beside the script OSMIRA_FORM_FILL_CHECK names, and
// returns what it printed. A non-zero exit is recorded as a failure but does not stop the caller,
// so callers that index into the answer check its size first.
std::string check_tool(const std::vector<std::string>& args) {
  const fs::path script = fs::path(OSMIRA_FORM_FILL_CHECK).parent_path() / "field_definition_check.py";
  std::vector<std::string> argv = {osmirapdf::testing::python3(), script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = run_command(argv);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  // Cuts the closing newlines so that answers compare as plain text: "0 0 0\n" has its last other
  // character at index 4 and is cut to 5 characters. For empty output find_last_not_of gives npos,
  // and npos + 1 wraps to 0, which yields an empty string.
  return ran.output.substr(0, ran.output.find_last_not_of('\n') + 1);
}

// Splits at white space, so the object numbers the tool prints on a line become separate entries.
// Empty text gives an empty vector.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Every field by full name, as pikepdf reads it; the form's fonts under "".
Json fields_of(const fs::path& file) { return Json::parse(check_tool({"fields", file.string()}), nullptr, false); }

// qpdf's own reading of the form: each field's entry by full name.
Json qpdf_fields(const fs::path& file) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  const Json json = Json::parse(listed.output, nullptr, false);
  Json fields = Json::object();
  // Parsing is told not to throw, so output that is not JSON arrives here as a discarded value.
  // The empty result makes a later lookup by name give null, which fails the caller's comparison
  // instead of ending the test program.
  if (!json.is_object()) return fields;
  for (const Json& field : json["acroform"]["fields"]) fields[field["fullname"].get<std::string>()] = field;
  return fields;
}

// One object as qpdf reads it.
Json qpdf_object(const fs::path& file, int number) {
  const auto listed = run_command(
      {"qpdf", "--json=2", "--json-key=qpdf", "--json-object=" + std::to_string(number), file.string()});
  const Json json = Json::parse(listed.output, nullptr, false);
  // In qpdf's version 2 JSON the "qpdf" array holds a header at index 0 and the map of objects at
  // index 1, hence the size check. The key below is built for generation 0, as the field ids are.
  if (!json.is_object() || json["qpdf"].size() < 2) return Json();
  return json["qpdf"][1]["obj:" + std::to_string(number) + " 0 R"]["value"];
}

// Pastes args into the JSON as it stands, so it has to be a list of members without braces: 12 and
// "caption":null give {"op":"updateFieldDef","args":{"field":"f12.0","caption":null}}. Nothing is
// parsed or escaped here, which lets a test send a number such as 1e999 through to the engine.
std::string define_op(int field, std::string_view args) {
  std::string op = R"({"op":"updateFieldDef","args":{"field":"f)" + std::to_string(field) + R"(.0")";
  if (!args.empty()) op += "," + std::string(args);
  return op + "}}";
}

class EngineFieldDefinitionTest : public testing::EngineEditSession {
 protected:
  // Sends the ops as one log, which makes them one step: a single undo takes them back together,
  // however many fields they touch. An accepted log that changed nothing fails here.
  void apply(protocol::DocId doc, const std::vector<std::string>& ops) {
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log_of(ops))}).changed);
  }
  void undo(protocol::DocId doc) { EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied); }
  void redo(protocol::DocId doc) { EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied); }
  // A refusal leaves no step behind it to undo.
  void expect_nothing_to_undo(protocol::DocId doc) {
    // This sends a real undo, so it proves something only while the document has had no accepted
    // change. The tests call it after their refusals and before the first apply on that document.
    EXPECT_NE(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
  }
  // Turns the widgets' appearances into page content in a copy with its own name, so the saved
  // file stays as it was for the checks that follow.
  fs::path flattened(const fs::path& file) {
    const fs::path flat = dir.path() / ("flat-" + file.filename().string());
    const auto done = run_command({"qpdf", "--flatten-annotations=all", file.string(), flat.string()});
    EXPECT_LE(done.exit_code, 3) << done.output;
    return flat;
  }
};

// Two documents are opened from the same form: the first takes the style through undo and redo,
// the second takes the refusals and then the options, so neither's undo history mixes with the
// other's.
TEST_F(EngineFieldDefinitionTest, AReportlabTextFieldTakesANewLookAndListOptionsTheirIndices) {
  const fs::path form = dir.path() / "reportlab.pdf";
  const auto numbers = words(check_tool({"reportlab", form.string()}));
  ASSERT_EQ(numbers.size(), 2u);
  const int name = std::stoi(numbers[0]);
  const int colours = std::stoi(numbers[1]);
  const Json original = fields_of(form);
  const std::vector<std::string> box = {"20", "240", "220", "270"};
  // No red before the change, so the red found in this box later can come from nothing but the new
  // style.
  ASSERT_EQ(check_tool({"red", form.string(), box[0], box[1], box[2], box[3]}), "0 0 0");

  open(1, form);
  // The parts of the style end up in different entries: family, size and colour form the /DA
  // string, where [1,0,0] turns into "1 0 0 rg", while right alignment becomes /Q 2 (0 is left, 1
  // centre).
  apply(1, {define_op(name, R"("textStyle":{"family":"courier","size":14,"color":[1,0,0],"align":"right"})")});
  const fs::path styled = write_update(1, form, "styled.pdf");
  Json fields = fields_of(styled);
  // reportlab makes the field its own widget, so the field's /DA is the widget's.
  EXPECT_EQ(fields["name"]["DA"], "/Cour 14 Tf 1 0 0 rg");
  EXPECT_EQ(fields["name"]["Q"], 2);
  EXPECT_EQ(fields["name"]["widgets"][0]["DA"], "/Cour 14 Tf 1 0 0 rg");
  // The name used in /DA has to resolve in the form's own font resources, so /Cour must be added
  // there, and without pushing out the /Helv entry.
  EXPECT_EQ(fields[""]["/Cour"], "/Courier");
  EXPECT_EQ(fields[""]["/Helv"], "/Helvetica");
  EXPECT_EQ(qpdf_fields(styled)["name"]["quadding"], 2);
  EXPECT_NE(run_command({"pdffonts", flattened(styled).string()}).output.find("Courier"), std::string::npos);
  // Red, and against the right edge: "abcd" in 14-point Courier is some 34 points wide.
  const auto red = words(check_tool({"red", styled.string(), box[0], box[1], box[2], box[3]}));
  ASSERT_EQ(red.size(), 3u);
  // Four Courier glyphs of 0.6 em make 4 x 0.6 x 14 = 33.6 points. Text ending near the box's
  // right side at 220 starts near 186, so the limits 170 and 205 leave room for padding, while
  // text at the left side misses both.
  EXPECT_GT(std::stoi(red[0]), 50);
  EXPECT_GT(std::stod(red[1]), 170);
  EXPECT_GT(std::stod(red[2]), 205);

  undo(1);
  const fs::path undone = write_out(1, "style-undone.pdf");
  EXPECT_EQ(fields_of(undone)["name"]["DA"], original["name"]["DA"]);
  // Undo has to take the key out again; a /Q left at its default of 0 would look the same on the
  // page but fail here.
  EXPECT_FALSE(fields_of(undone)["name"].contains("Q"));
  EXPECT_EQ(check_tool({"red", undone.string(), box[0], box[1], box[2], box[3]}), "0 0 0");
  redo(1);
  EXPECT_EQ(fields_of(write_out(1, "style-redone.pdf"))["name"]["DA"], "/Cour 14 Tf 1 0 0 rg");

  // A length the value no longer fits, options without the chosen one.
  open(2, form);
  // "abcd" has four characters against a limit of 3, and the list's value Green is missing from
  // Red and Blue. Both are refused; the engine does not shorten or drop a value to make a
  // definition fit.
  EXPECT_EQ(refusal(2, log_of({define_op(name, R"("maxLen":3)")})), "field-value-invalid");
  EXPECT_EQ(refusal(2, log_of({define_op(colours, R"("options":[{"export":"Red"},{"export":"Blue"}])")})),
            "field-value-invalid");
  expect_nothing_to_undo(2);
  // Green moves to index 2 behind Yellow and Red, so /I has to go from 1 to 2 although /V stays
  // the same. Blue's display text differs from its export value, so it is written as the pair
  // ["Blue","Sky"], the others as plain strings.
  apply(2, {define_op(colours, R"("options":[{"export":"Yellow"},{"export":"Red"},{"export":"Green"},)"
                               R"({"export":"Blue","display":"Sky"}])")});
  const fs::path listed = write_update(2, form, "options.pdf");
  fields = fields_of(listed);
  EXPECT_EQ(fields["colours"]["Opt"], Json::parse(R"(["Yellow","Red","Green",["Blue","Sky"]])"));
  EXPECT_EQ(fields["colours"]["I"], Json::array({2}));
  EXPECT_EQ(fields["colours"]["V"], "Green");
  // qpdf lists only the options written as plain strings.
  EXPECT_EQ(qpdf_fields(listed)["colours"]["choices"], Json::parse(R"(["Yellow","Red","Green"])"));
  undo(2);
  fields = fields_of(write_out(2, "options-undone.pdf"));
  EXPECT_EQ(fields["colours"]["Opt"], original["colours"]["Opt"]);
  EXPECT_EQ(fields["colours"]["I"], Json::array({1}));
  redo(2);
  EXPECT_EQ(fields_of(write_out(2, "options-redone.pdf"))["colours"]["I"], Json::array({2}));
}

TEST_F(EngineFieldDefinitionTest, LatexPushButtonsTakeACaptionAndASubmitAction) {
  const fs::path source = kForms / "l3pdffield-pushbutton.pdf";
  if (!fs::exists(source)) GTEST_SKIP() << "the LaTeX form examples are missing";
  // bear's widget has no /MK; my/go's has a caption and a rollover text of its own.
  const Json original = fields_of(source);
  // Pins the starting state of the installed form. If bear had a /MK already, the check at the end
  // that undo removes the one made for its caption would mean nothing.
  ASSERT_FALSE(original["bear"]["widgets"][0].contains("MK"));
  ASSERT_EQ(original["my/go"]["widgets"][0]["MK"]["/CA"], "GO TO LAST PAGE");
  const std::string send =
      R"("caption":"Send","action":{"type":"submitForm","url":"https://example.org/forms/in","format":"pdf"})";
  // The address is written as a URL file specification, not a bare string, and the format "pdf"
  // becomes 256, the SubmitPDF flag at bit position 9 (1 << 8).
  const Json submit = Json::parse(
      R"({"/S":"/SubmitForm","/F":{"/Type":"/Filespec","/FS":"/URL","/F":"https://example.org/forms/in"},"/Flags":256})");

  open(1, source);
  // 12 and 23 are the object numbers of the two buttons' fields in the installed file. Both ops
  // travel in one log, so one undo below reverts both buttons.
  apply(1, {define_op(12, send), define_op(23, send)});
  const fs::path sent = write_update(1, source, "send.pdf");
  const Json fields = fields_of(sent);
  for (const std::string field : {"bear", "my/go"}) {
    SCOPED_TRACE(field);
    const Json& widget = fields[field]["widgets"][0];
    EXPECT_EQ(widget["MK"]["/CA"], "Send");
    EXPECT_EQ(widget["A"], submit);
    const Json read = qpdf_object(sent, widget["obj"].get<int>());
    EXPECT_EQ(read["/A"]["/S"], "/SubmitForm");
    EXPECT_EQ(read["/A"]["/Flags"], 256);
  }
  // A new caption replaces /CA alone; the other entries of an existing /MK have to survive it.
  EXPECT_EQ(fields["my/go"]["widgets"][0]["MK"]["/RC"], "click me!");
  const std::string text = run_command({"pdftotext", flattened(sent).string(), "-"}).output;
  EXPECT_NE(text.find("Send"), std::string::npos) << text;

  // Null takes both away again.
  apply(1, {define_op(12, R"("caption":null,"action":null)"), define_op(23, R"("caption":null,"action":null)")});
  // The save is again checked against the source, not against send.pdf, so it carries both steps
  // as one update.
  const Json cleared = fields_of(write_update(1, source, "cleared.pdf"));
  for (const std::string field : {"bear", "my/go"}) {
    const Json& widget = cleared[field]["widgets"][0];
    EXPECT_FALSE(widget.contains("A")) << field;
    // Passes for a widget without /MK as well as for one whose /MK has lost its /CA, since bear
    // had no /MK to begin with.
    EXPECT_FALSE(widget.value("MK", Json::object()).contains("/CA")) << field;
  }
  EXPECT_EQ(cleared["my/go"]["widgets"][0]["MK"]["/RC"], "click me!");

  // Steps come back in reverse order: the first undo restores the submit action, the second
  // restores what the source had, including my/go's own action and caption, and removes the /MK
  // that bear was given.
  undo(1);
  EXPECT_EQ(fields_of(write_out(1, "clear-undone.pdf"))["my/go"]["widgets"][0]["A"], submit);
  undo(1);
  const Json back = fields_of(write_out(1, "send-undone.pdf"));
  EXPECT_EQ(back["my/go"]["widgets"][0]["A"], original["my/go"]["widgets"][0]["A"]);
  EXPECT_EQ(back["my/go"]["widgets"][0]["MK"]["/CA"], "GO TO LAST PAGE");
  EXPECT_FALSE(back["bear"]["widgets"][0].contains("MK"));
  redo(1);
  redo(1);
  EXPECT_FALSE(fields_of(write_out(1, "clear-redone.pdf"))["bear"]["widgets"][0].contains("A"));
}

TEST_F(EngineFieldDefinitionTest, SignatureFieldsKeepTheirLocksAndSeedsInObjectsOfTheirOwn) {
  const fs::path form = dir.path() / "signatures.pdf";
  const auto numbers = words(check_tool({"signatures", form.string()}));
  ASSERT_EQ(numbers.size(), 4u);
  const int approve = std::stoi(numbers[0]);
  const int witness = std::stoi(numbers[1]);
  // The object number of the lock that witness and audit both refer to at the start.
  const int shared = std::stoi(numbers[3]);

  open(1, form);
  apply(1, {define_op(approve, R"("lock":{"action":"include","fields":["a","b"],"permission":2},)"
                               R"("seed":{"mdp":2,"required":["reasons"],"reasons":["ok"]})")});
  const fs::path locked = write_update(1, form, "locked.pdf");
  Json fields = fields_of(locked);
  Json lock = fields["approve"]["Lock"];
  Json seed = fields["approve"]["SV"];
  ASSERT_TRUE(lock.contains("obj") && seed.contains("obj")) << fields["approve"];
  const int lock_object = lock["obj"].get<int>();
  const int seed_object = seed["obj"].get<int>();
  // "obj" is the tool's note that the dictionary is an object of its own, with its number; it is
  // no entry of the dictionary, so it goes before the exact comparison below.
  lock.erase("obj");
  seed.erase("obj");
  EXPECT_EQ(lock, Json::parse(R"({"/Type":"/SigFieldLock","/Action":"/Include","/Fields":["a","b"],"/P":2})"));
  // "required" becomes a bit field: reasons stand at bit position 4, so requiring them alone gives
  // 1 << 3 = 8.
  EXPECT_EQ(seed, Json::parse(R"({"/Type":"/SV","/V":2,"/Reasons":["ok"],"/MDP":{"/P":2},"/Ff":8})"));
  EXPECT_EQ(qpdf_object(locked, lock_object)["/Action"], "/Include");
  EXPECT_EQ(qpdf_object(locked, seed_object)["/MDP"]["/P"], 2);
  EXPECT_EQ(qpdf_fields(locked)["approve"]["fieldtype"], "/Sig");

  // A second change rewrites the same objects; a lock the other field shares stays.
  apply(1, {define_op(approve, R"("lock":{"action":"exclude","fields":["a"]},"seed":{"reasons":["fine"]})"),
            define_op(witness, R"("lock":{"action":"include","fields":["b"]})")});
  fields = fields_of(write_update(1, form, "relocked.pdf"));
  EXPECT_EQ(fields["approve"]["Lock"]["obj"], lock_object);
  EXPECT_EQ(fields["approve"]["Lock"]["/Action"], "/Exclude");
  EXPECT_EQ(fields["approve"]["SV"]["obj"], seed_object);
  EXPECT_EQ(fields["approve"]["SV"]["/Reasons"], Json::array({"fine"}));
  // Writing witness's new lock into the shared object would change audit's lock too, so witness
  // must get an object of its own while audit keeps the old one with /All.
  EXPECT_NE(fields["witness"]["Lock"]["obj"], shared);
  EXPECT_EQ(fields["witness"]["Lock"]["/Fields"], Json::array({"b"}));
  EXPECT_EQ(fields["audit"]["Lock"]["obj"], shared);
  EXPECT_EQ(fields["audit"]["Lock"]["/Action"], "/All");

  undo(1);
  fields = fields_of(write_out(1, "relock-undone.pdf"));
  EXPECT_EQ(fields["approve"]["Lock"]["/Action"], "/Include");
  EXPECT_EQ(fields["witness"]["Lock"]["/Action"], "/All");
  undo(1);
  fields = fields_of(write_out(1, "lock-undone.pdf"));
  EXPECT_FALSE(fields["approve"].contains("Lock") || fields["approve"].contains("SV")) << fields["approve"];
  redo(1);
  // One redo after two undos reaches the first change, so the reasons read "ok" and not the later
  // "fine".
  EXPECT_EQ(fields_of(write_out(1, "lock-redone.pdf"))["approve"]["SV"]["/Reasons"], Json::array({"ok"}));

  // A copy pdfsig signed takes no certification seed; an ordinary one it does.
  osmirapdf::testing::Signer signer;
  // Placed last because the skip ends the test here; the checks above have already run by then.
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  const fs::path signed_copy = dir.path() / "signed.pdf";
  ASSERT_TRUE(signer.sign(form, signed_copy, "seal"));
  open(2, signed_copy);
  // A certifying signature has to be the first in a document, so a seed with mdp 1 cannot be met
  // once "seal" has signed. With mdp 0 the seed asks for an ordinary signature, which may still
  // follow.
  EXPECT_EQ(refusal(2, log_of({define_op(approve, R"("seed":{"mdp":1})")})), "invalid-op");
  expect_nothing_to_undo(2);
  apply(2, {define_op(approve, R"("seed":{"mdp":0,"reasons":["ok"]})")});
}

// Every refusal over the wire, each leaving nothing written.
TEST_F(EngineFieldDefinitionTest, RefusedDefinitionsWriteNothing) {
  const fs::path form = dir.path() / "refusals.pdf";
  const auto numbers = words(check_tool({"signatures", form.string(), "group"}));
  ASSERT_EQ(numbers.size(), 5u);
  const int approve = std::stoi(numbers[0]);
  const int grouped = std::stoi(numbers[4]);
  const fs::path rl = dir.path() / "reportlab.pdf";
  const auto made = words(check_tool({"reportlab", rl.string()}));
  ASSERT_EQ(made.size(), 2u);
  const int text = std::stoi(made[0]);
  const int list = std::stoi(made[1]);
  // doc has to match the open calls below: 1 is the reportlab form, 2 the signature form. args
  // goes to define_op unchanged.
  struct Row {
    std::string what;
    protocol::DocId doc;
    int field;
    std::string args;
    std::string code;
  };
  // The flag values are sums of bits: 16781312 is comb, 16777216, plus multi-line, 4096. Comb
  // needs a maximum length and excludes multi-line, hence a row for each. The grouped field's null
  // length is refused because removing its own value would let the enclosing field's take over.
  const std::vector<Row> rows = {
      {"options on a text field", 1, text, R"("options":[])", "invalid-op"},
      {"a radio bit", 1, text, R"("flags":32768)", "invalid-op"},
      {"multi-line on a list box", 1, list, R"("flags":4096)", "invalid-op"},
      {"comb and multi-line", 1, text, R"("flags":16781312)", "invalid-op"},
      {"comb without a length", 1, text, R"("flags":16777216,"maxLen":null)", "invalid-op"},
      {"a negative size", 1, text, R"("textStyle":{"size":-1})", "invalid-op"},
      // JSON has no such number: the log itself is refused.
      {"an infinite size", 1, text, R"("textStyle":{"size":1e999})", "invalid-op-log"},
      {"a caption on a list box", 1, list, R"("caption":"x")", "invalid-op"},
      {"a lock on a text field", 1, text, R"("lock":null)", "invalid-op"},
      {"a mail address to submit to", 1, text, R"("action":{"type":"submitForm","url":"mailto:a@b"})", "invalid-op"},
      {"an unknown field", 1, 999, R"("tooltip":"x")", "unknown-field"},
      {"a length an enclosing field would give", 2, grouped, R"("maxLen":null)", "invalid-op"},
      {"flags on a signature field", 2, approve, R"("flags":0)", "field-is-signature"},
      {"a style on a signature field", 2, approve, R"("textStyle":{})", "field-is-signature"},
      {"a lock on every field naming one", 2, approve, R"("lock":{"action":"all","fields":["a"]})", "invalid-op"},
      {"a lock naming an empty part", 2, approve, R"("lock":{"action":"include","fields":["a..b"]})", "invalid-op"},
      {"a lock's permission", 2, approve, R"("lock":{"action":"all","permission":4})", "invalid-op"},
      {"a seed's mdp", 2, approve, R"("seed":{"mdp":4})", "invalid-op"},
      {"a required seed without a value", 2, approve, R"("seed":{"required":["filter"]})", "invalid-op"},
  };
  open(1, rl);
  open(2, form);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(refusal(row.doc, log_of({define_op(row.field, row.args)})), row.code);
  }
  // One undo per document covers its rows: had any refused row left a step behind, this undo would
  // be applied.
  expect_nothing_to_undo(1);
  expect_nothing_to_undo(2);

  // A PDF/A copy takes no reset action, which the standard forbids, but a submit one.
  const fs::path archival = dir.path() / "archival.pdf";
  const auto button = words(check_tool({"pdfa", archival.string()}));
  ASSERT_EQ(button.size(), 1u);
  open(3, archival);
  const int pushed = std::stoi(button[0]);
  EXPECT_EQ(refusal(3, log_of({define_op(pushed, R"("action":{"type":"resetForm"})")})), "pdfa-field-actions");
  expect_nothing_to_undo(3);
  // The same button accepts a submit action, which shows that the refusal above was about the kind
  // of action, not the field.
  apply(3, {define_op(pushed, R"("action":{"type":"submitForm","url":"https://example.org/in"})")});
}

}  // namespace
}  // namespace osmirapdf::engine::field_definition_test
