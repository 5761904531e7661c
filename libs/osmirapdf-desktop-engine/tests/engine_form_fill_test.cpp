// Filling and hiding fields through the real engine program over pipes, on the LaTeX
// forms and on forms pikepdf makes: each save is an update that qpdf checks clean,
// qpdf and pikepdf read the values back, a flattened copy gives pdftotext the text,
// and pdftoppm and mutool see the page change inside the widget only.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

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

class EngineFormFillTest : public testing::EngineEditSession {
 protected:
  void apply(protocol::DocId doc, const std::vector<std::string>& ops) {
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log_of(ops))}).changed);
  }
};

TEST_F(EngineFormFillTest, ATextFieldShowsItsValueInEveryReaderAndUndoes) {
  const fs::path source = kForms / "l3pdffield-textfield.pdf";
  if (!fs::exists(source)) GTEST_SKIP() << "the LaTeX form examples are missing";
  open(1, source);
  apply(1, {fill_op("f10.0", R"({"type":"text","value":"Ada Lovelace"})")});
  const fs::path filled = write_update(1, source, "filled.pdf");
  EXPECT_EQ(qpdf_values(filled)["name"], "Ada Lovelace");
  EXPECT_NE(flattened_text(filled, dir.path()).find("Ada Lovelace"), std::string::npos);
  // The widget's rectangle, as pikepdf reads it.
  const std::string rect = check_tool({"rect", filled.string(), "13"});
  std::istringstream numbers(rect);
  std::vector<std::string> box(4);
  for (std::string& number : box) numbers >> number;
  EXPECT_EQ(check_tool({"changed", source.string(), filled.string(), box[0], box[1], box[2], box[3]}),
            "inside inside");

  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  const fs::path undone = write_out(1, "undone.pdf");
  EXPECT_EQ(field_values(undone)["name"]["V"], Json());
  EXPECT_EQ(check_tool({"changed", source.string(), undone.string(), box[0], box[1], box[2], box[3]}), "none none");
  EXPECT_EQ(report(1, edit::Redo{}).reversal, records::Reversal::Applied);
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

  // A in unison turns on both widgets of state 2; C only its widget of state 4.
  open(2, radios);
  apply(2, {fill_op("f51.0", R"({"type":"button","value":"2"})"), fill_op("f83.0", R"({"type":"button","value":"4"})")});
  const Json values = field_values(write_update(2, radios, "radios.pdf"));
  EXPECT_EQ(values["A"]["V"], "/2");
  EXPECT_EQ(values["A"]["AS"], Json::array({"/Off", "/Off", "/2", "/Off", "/Off", "/2"}));
  EXPECT_EQ(values["C"]["V"], "/4");
  EXPECT_EQ(values["C"]["AS"], Json::array({"/Off", "/Off", "/Off", "/Off", "/4", "/Off"}));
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
  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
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
