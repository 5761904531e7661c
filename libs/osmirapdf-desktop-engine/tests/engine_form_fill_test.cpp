// Filling and hiding fields through the real engine program over pipes, on the LaTeX
// forms and on forms pikepdf and reportlab make: each save is an update that qpdf
// checks clean, qpdf and pikepdf read the values back, a flattened copy gives
// pdftotext the text, pdftoppm and mutool see the page change inside the widget only,
// and a chosen button is painted dark where an unchosen one is not.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::form_fill_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::log_of;
using testing::secret_text;

const fs::path kForms = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";

std::string check_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {osmirapdf::testing::python3(), OSMIRA_FORM_FILL_CHECK};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = run_command(argv);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return ran.output.substr(0, ran.output.find_last_not_of('\n') + 1);
}

// Every field by full name: its /V, /I and its widgets' /AS and /F.
Json field_values(const fs::path& file) { return Json::parse(check_tool({"values", file.string()}), nullptr, false); }

// qpdf's own reading of the form: full name to value.
std::map<std::string, std::string> qpdf_values(const fs::path& file) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  std::map<std::string, std::string> values;
  const Json json = Json::parse(listed.output, nullptr, false);
  if (!json.is_object()) return values;
  for (const Json& field : json["acroform"]["fields"]) {
    const Json& value = field["value"];
    // qpdf marks a text string with "u:".
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.starts_with("u:")) text.erase(0, 2);
    values[field["fullname"].get<std::string>()] = text;
  }
  return values;
}

// The widget's rectangle as pikepdf reads it, lower left corner first.
std::vector<std::string> widget_rect(const fs::path& file, int number) {
  std::istringstream numbers(check_tool({"rect", file.string(), std::to_string(number)}));
  std::vector<std::string> box(4);
  for (std::string& corner : box) numbers >> corner;
  return box;
}

// Each widget's dark pixels, in widget order, as pdftoppm and mutool draw the field's page.
Json dark_widgets(const fs::path& file, std::string_view field) {
  return Json::parse(check_tool({"dark", file.string(), std::string(field)}), nullptr, false);
}

std::string flattened_text(const fs::path& file, const fs::path& folder) {
  const fs::path flat = folder / ("flat-" + file.filename().string());
  const auto flattened = run_command({"qpdf", "--flatten-annotations=all", file.string(), flat.string()});
  EXPECT_LE(flattened.exit_code, 3) << flattened.output;
  return run_command({"pdftotext", "-layout", "-f", "1", "-l", "1", flat.string(), "-"}).output;
}

std::string fill_op(std::string_view field, std::string_view value) {
  return R"({"op":"setFieldValue","args":{"field":")" + std::string(field) + R"(","value":)" + std::string(value) +
         "}}";
}

std::string hide_op(std::string_view field, bool hidden) {
  return R"({"op":"setFieldHidden","args":{"field":")" + std::string(field) + R"(","hidden":)" +
         (hidden ? "true" : "false") + "}}";
}

// Per widget, how the dark pixels went from one file to the next: "+" more, "-" fewer,
// "=" the same.
std::string darker(const Json& before, const Json& after) {
  std::string verdicts;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    verdicts += after[i] > before[i] ? '+' : after[i] < before[i] ? '-' : '=';
  return verdicts;
}

class EngineFormFillTest : public testing::EngineEditSession {
 protected:
  void apply(protocol::DocId doc, const std::vector<std::string>& ops) {
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log_of(ops))}).changed);
  }
  void undo(protocol::DocId doc) { EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied); }
  void redo(protocol::DocId doc) { EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied); }
};

TEST_F(EngineFormFillTest, ATextFieldShowsItsValueInEveryReaderAndUndoes) {
  const fs::path source = kForms / "l3pdffield-textfield.pdf";
  if (!fs::exists(source)) GTEST_SKIP() << "the LaTeX form examples are missing";
  open(1, source);
  apply(1, {fill_op("f10.0", R"({"type":"text","value":"Ada Lovelace"})")});
  const fs::path filled = write_update(1, source, "filled.pdf");
  EXPECT_EQ(qpdf_values(filled)["name"], "Ada Lovelace");
  EXPECT_NE(flattened_text(filled, dir.path()).find("Ada Lovelace"), std::string::npos);
  const std::vector<std::string> box = widget_rect(filled, 13);
  EXPECT_EQ(check_tool({"changed", source.string(), filled.string(), box[0], box[1], box[2], box[3]}),
            "inside inside");

  undo(1);
  const fs::path undone = write_out(1, "undone.pdf");
  EXPECT_EQ(field_values(undone)["name"]["V"], Json());
  EXPECT_EQ(check_tool({"changed", source.string(), undone.string(), box[0], box[1], box[2], box[3]}), "none none");
  redo(1);
  EXPECT_EQ(qpdf_values(write_out(1, "redone.pdf"))["name"], "Ada Lovelace");

  // Hidden, the filled widget is no longer painted; shown again, it is as filled.
  apply(1, {hide_op("f10.0", true)});
  const fs::path hidden = write_update(1, source, "hidden.pdf");
  EXPECT_EQ(field_values(hidden)["name"]["F"], Json::array({2}));
  EXPECT_EQ(check_tool({"changed", filled.string(), hidden.string(), box[0], box[1], box[2], box[3]}),
            "inside inside");
  apply(1, {hide_op("f10.0", false)});
  const fs::path shown = write_update(1, source, "shown.pdf");
  EXPECT_EQ(field_values(shown)["name"]["F"], Json::array({0}));
  EXPECT_EQ(check_tool({"changed", filled.string(), shown.string(), box[0], box[1], box[2], box[3]}), "none none");
}

TEST_F(EngineFormFillTest, ButtonsTakeTheirStatesOnEveryWidget) {
  const fs::path boxes = kForms / "l3pdffield-checkbox.pdf";
  const fs::path radios = kForms / "l3pdffield-radiobutton.pdf";
  if (!fs::exists(boxes) || !fs::exists(radios)) GTEST_SKIP() << "the LaTeX form examples are missing";
  open(1, boxes);
  apply(1, {fill_op("f20.0", R"({"type":"button","value":"Yes"})")});
  const fs::path on = write_update(1, boxes, "on.pdf");
  EXPECT_EQ(field_values(on)["bear"]["V"], "/Yes");
  EXPECT_EQ(field_values(on)["bear"]["AS"], Json::array({"/Yes"}));
  apply(1, {fill_op("f20.0", R"({"type":"button","value":null})")});
  const fs::path off = write_update(1, boxes, "off.pdf");
  EXPECT_EQ(field_values(off)["bear"]["AS"], Json::array({"/Off"}));
  EXPECT_EQ(testing::EngineEditSession::refusal(1, log_of({fill_op("f20.0", R"({"type":"button","value":"Off"})")})),
            "field-value-invalid");

  // pdftoppm draws none of these widgets, in the original either, so mutool alone
  // shows the box's picture change inside its rectangle.
  const std::vector<std::string> box = widget_rect(on, 23);
  EXPECT_TRUE(
      check_tool({"changed", boxes.string(), on.string(), box[0], box[1], box[2], box[3]}).ends_with(" inside"));
  EXPECT_TRUE(check_tool({"changed", boxes.string(), off.string(), box[0], box[1], box[2], box[3]}).ends_with(" none"));

  // A in unison turns on both widgets of state 2; C only its widget of state 4.
  open(2, radios);
  apply(2, {fill_op("f51.0", R"({"type":"button","value":"2"})"), fill_op("f83.0", R"({"type":"button","value":"4"})")});
  const fs::path chosen = write_update(2, radios, "radios.pdf");
  const Json values = field_values(chosen);
  EXPECT_EQ(values["A"]["V"], "/2");
  EXPECT_EQ(values["A"]["AS"], Json::array({"/Off", "/Off", "/2", "/Off", "/Off", "/2"}));
  EXPECT_EQ(values["C"]["V"], "/4");
  EXPECT_EQ(values["C"]["AS"], Json::array({"/Off", "/Off", "/Off", "/Off", "/4", "/Off"}));
  // The chosen widgets are painted, the ones left go blank and the rest stay as they were.
  EXPECT_EQ(darker(dark_widgets(radios, "A")["mutool"], dark_widgets(chosen, "A")["mutool"]), "-=+-=+");
  EXPECT_EQ(darker(dark_widgets(radios, "C")["mutool"], dark_widgets(chosen, "C")["mutool"]), "=-==+=");
}

TEST_F(EngineFormFillTest, ChosenButtonsArePaintedDarkAndUnchosenOnesNot) {
  const fs::path form = dir.path() / "buttons.pdf";
  const Json numbers = Json::parse(check_tool({"reportlab", form.string()}));
  const auto id = [&](const char* name) { return "f" + std::to_string(numbers[name].get<int>()) + ".0"; };
  const Json box = dark_widgets(form, "agree");
  const Json radios = dark_widgets(form, "size");
  open(1, form);
  apply(1, {fill_op(id("agree"), R"({"type":"button","value":"Yes"})"),
            fill_op(id("size"), R"({"type":"button","value":"m"})")});
  const fs::path chosen = write_update(1, form, "chosen.pdf");
  EXPECT_EQ(field_values(chosen)["size"]["AS"], Json::array({"/Off", "/m", "/Off"}));
  apply(1, {fill_op(id("agree"), R"({"type":"button","value":null})"),
            fill_op(id("size"), R"({"type":"button","value":"l"})")});
  const fs::path moved = write_update(1, form, "moved.pdf");
  for (const char* tool : {"pdftoppm", "mutool"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(darker(box[tool], dark_widgets(chosen, "agree")[tool]), "+");
    EXPECT_EQ(darker(radios[tool], dark_widgets(chosen, "size")[tool]), "=+=");
    EXPECT_EQ(dark_widgets(moved, "agree")[tool], box[tool]);
    EXPECT_EQ(darker(radios[tool], dark_widgets(moved, "size")[tool]), "==+");
  }
  undo(1);
  EXPECT_EQ(dark_widgets(write_out(1, "undone.pdf"), "size"), dark_widgets(chosen, "size"));
}

TEST_F(EngineFormFillTest, AReportlabFormTakesChoicesLengthsAndNumbers) {
  const fs::path form = dir.path() / "order.pdf";
  const Json numbers = Json::parse(check_tool({"reportlab", form.string()}));
  const auto id = [&](const char* name) { return "f" + std::to_string(numbers[name].get<int>()) + ".0"; };
  open(1, form);
  // The limit counts characters, not bytes, whether the file keeps them in one byte
  // each or in UTF-16: four Greek letters pass it and stop only at the standard
  // fonts, which lack them, or at a font sent with them, which widgets are not drawn in.
  const std::string font =
      add_blob(1, osmirapdf::testing::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  const auto code = [&](std::string_view text, bool with_font) {
    return log_of({R"({"op":"setFieldValue","args":{"field":")" + id("code") + R"(","value":{"type":"text","value":")" +
                   std::string(text) + "\"}" + (with_font ? R"(,"fonts":[")" + font + "\"]" : "") + "}}"});
  };
  const std::vector<std::tuple<std::string_view, bool, std::string>> rows = {
      {"ÄÖÜßé", false, "field-value-invalid"},      {"αβγδε", false, "field-value-invalid"},
      {"αβγδε", true, "field-value-invalid"},       {"αβγδ", false, "annotation-glyph-missing"},
      {"αβγδ", true, "appearance-needs-text"},
  };
  for (const auto& [text, with_font, refused] : rows) {
    EXPECT_EQ(refusal(1, code(text, with_font)), refused) << text << (with_font ? " with a font" : "");
  }
  EXPECT_EQ(refusal(1, log_of({fill_op(id("letters"), R"({"type":"choice","value":["Z"]})")})),
            "field-value-invalid");
  apply(1, {fill_op(id("colour"), R"({"type":"choice","value":["g"]})"),
            fill_op(id("letters"), R"({"type":"choice","value":["C","A"]})"),
            fill_op(id("code"), R"({"type":"text","value":"ÄÖÜß"})"),
            fill_op(id("amount"), R"({"type":"text","value":"1234,50"})")});
  const fs::path filled = write_update(1, form, "filled.pdf");
  const Json values = field_values(filled);
  EXPECT_EQ(values["colour"]["V"], "g");
  EXPECT_EQ(values["letters"]["V"], Json::array({"C", "A"}));
  EXPECT_EQ(values["letters"]["I"], Json::array({0, 2}));
  EXPECT_EQ(values["code"]["V"], "ÄÖÜß");
  EXPECT_EQ(values["amount"]["V"], "1234.5");
  // qpdf shows the four characters, kept in PDFDocEncoding, as bytes; pikepdf decodes them.
  const auto listed = qpdf_values(filled);
  EXPECT_EQ(listed.at("code"), "b:c4d6dcdf");
  EXPECT_EQ(listed.at("colour"), "g");
  EXPECT_EQ(listed.at("amount"), "1234.5");

  // What shows: the combo box's display text, the characters and the number as its
  // format writes it.
  const std::string text = flattened_text(filled, dir.path());
  EXPECT_NE(text.find("Green"), std::string::npos) << text;
  EXPECT_EQ(text.find("Red"), std::string::npos) << text;
  EXPECT_NE(text.find("ÄÖÜß"), std::string::npos) << text;
  EXPECT_NE(text.find("1.234,50"), std::string::npos) << text;

  undo(1);
  const Json undone = field_values(write_out(1, "undone.pdf"));
  EXPECT_EQ(undone["colour"]["V"], "r");
  EXPECT_EQ(undone["letters"]["V"], "B");
  EXPECT_EQ(undone["letters"]["I"], Json::array({1}));
  EXPECT_EQ(undone["code"]["V"], "");
  EXPECT_EQ(undone["amount"]["V"], "");
  redo(1);
  EXPECT_EQ(field_values(write_out(1, "redone.pdf"))["letters"]["V"], Json::array({"C", "A"}));
}

TEST_F(EngineFormFillTest, CalculatedFieldsFollowInTheSameStep) {
  const fs::path form = dir.path() / "sums.pdf";
  std::istringstream numbers(check_tool({"sums", form.string()}));
  std::string a, b, total;
  numbers >> a >> b >> total;
  open(1, form);
  apply(1, {fill_op("f" + a + ".0", R"({"type":"text","value":"1,5"})"),
            fill_op("f" + b + ".0", R"({"type":"text","value":"2.25"})")});
  EXPECT_EQ(qpdf_values(write_update(1, form, "summed.pdf"))["total"], "3.75");
  undo(1);
  const auto undone = qpdf_values(write_out(1, "sum-undone.pdf"));
  EXPECT_EQ(undone.at("total"), "0");
  EXPECT_EQ(undone.at("a"), "null");
  apply(1, {fill_op("f" + a + ".0", R"({"type":"text","value":"12 apples"})"),
            fill_op("f" + b + ".0", R"({"type":"text","value":"x"})")});
  EXPECT_EQ(qpdf_values(write_update(1, form, "apples.pdf"))["total"], "12");

  // A signed field whose lock includes total keeps total as it was.
  const fs::path locked = dir.path() / "locked.pdf";
  check_tool({"sums", locked.string(), "lock"});
  open(2, locked);
  apply(2, {fill_op("f" + a + ".0", R"({"type":"text","value":"5"})")});
  const auto kept = qpdf_values(write_update(2, locked, "locked-filled.pdf", true));
  EXPECT_EQ(kept.at("a"), "5");
  EXPECT_EQ(kept.at("total"), "0");
}

TEST_F(EngineFormFillTest, RefusedValuesWriteNothing) {
  const fs::path texts = kForms / "l3pdffield-textfield.pdf";
  if (!fs::exists(texts)) GTEST_SKIP() << "the LaTeX form examples are missing";
  open(1, texts);
  const std::string blob(64, 'a');
  EXPECT_EQ(refusal(1, log_of({R"({"op":"setFieldValue","args":{"field":"f10.0","value":{"type":"text","value":"x"},)"
                               R"("fonts":[")" + blob + R"("]}})"})),
            "unknown-blob");
  EXPECT_EQ(refusal(1, log_of({fill_op("f10.0", R"({"type":"button","value":"x"})")})), "field-value-invalid");
  EXPECT_EQ(refusal(1, log_of({fill_op("f99.0", R"({"type":"clear"})")})), "unknown-field");
  EXPECT_EQ(field_values(write_out(1, "untouched.pdf"))["name"]["V"], Json());
}

}  // namespace
}  // namespace osmirapdf::engine::form_fill_test
