// Field behaviours, the calculation order and tab orders through the real engine
// program over pipes, on a reportlab order form and on tagged weasyprint output:
// each save is an update that qpdf checks clean, pikepdf reads back the scripts and
// orders written, and a flattened copy gives pdftotext the total as formatted.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::form_behaviour_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::secret_text;

// The exit code is checked with EXPECT, so a failing helper script marks the test failed but its
// output still goes back to the caller. Code that uses the result must therefore cope with text
// that is not what it hoped for.
std::string behaviour_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {osmirapdf::testing::python3(), OSMIRA_FORM_BEHAVIOUR_CHECK};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = run_command(argv);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return ran.output;
}

// Parsing runs with exceptions off: output that is not JSON gives a discarded value here instead
// of a throw.
Json behaviour_json(const std::vector<std::string>& args) { return Json::parse(behaviour_tool(args), nullptr, false); }

// Asks qpdf for the field's stored value, not for what the page shows. qpdf marks a text string
// with "u:", so "u:2469" comes back as "2469", and a value that is no string is returned as its
// JSON text. The words "unreadable" and "missing" tell a failed parse from an absent field when a
// comparison fails.
std::string total_of(const fs::path& file) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  const Json json = Json::parse(listed.output, nullptr, false);
  if (!json.is_object()) return "unreadable";
  for (const Json& field : json["acroform"]["fields"]) {
    if (field["fullname"] != "total") continue;
    std::string text = field["value"].is_string() ? field["value"].get<std::string>() : field["value"].dump();
    return text.starts_with("u:") ? text.substr(2) : text;
  }
  return "missing";
}

// Flattening turns widget appearances into page content, so pdftotext sees the text a reader would
// see, formatting included. The flat copy is named after its source, which keeps copies of
// differently named files in one folder apart.
std::string shown_text(const fs::path& file, const fs::path& folder) {
  const fs::path flat = folder / ("flat-" + file.filename().string());
  const auto flattened = run_command({"qpdf", "--flatten-annotations=all", file.string(), flat.string()});
  EXPECT_LE(flattened.exit_code, 3) << flattened.output;
  return run_command({"pdftotext", "-layout", flat.string(), "-"}).output;
}

// Joins the operations as they are, with no escaping, so each must already be a complete JSON
// object. One log is one apply, and one undo takes back the whole of it.
std::string log_of(const std::vector<std::string>& ops) {
  std::string text = R"({"v":1,"ops":[)";
  for (std::size_t i = 0; i < ops.size(); ++i) text += (i == 0 ? "" : ",") + ops[i];
  return text + "]}";
}

// The arguments are pasted in raw and must be the text of a JSON object, braces included.
std::string op(std::string_view name, std::string_view args) {
  return R"({"op":")" + std::string(name) + R"(","args":)" + std::string(args) + "}";
}

// The field is given by id, such as "f12.0", not by name. The text is not escaped, so a quote or
// backslash in it would break the log.
std::string fill(std::string_view field, std::string_view text) {
  return op("setFieldValue", R"({"field":")" + std::string(field) + R"(","value":{"type":"text","value":")" +
                                 std::string(text) + R"("}})");
}

// Turns positions in the page's /Annots into widget ids. Each entry of tabs["Annots"] starts with
// an object number, so if positions 3 and 1 hold objects 12 and 9, the order {3, 1} gives
// ["a12.0","a9.0"].
std::string widget_list(const Json& tabs, const std::vector<int>& order) {
  std::string list;
  for (const int index : order) {
    const int number = tabs["Annots"][static_cast<std::size_t>(index)][0].get<int>();
    list += (list.empty() ? "\"a" : ",\"a") + std::to_string(number) + ".0\"";
  }
  return "[" + list + "]";
}

class EngineFormBehaviourTest : public testing::EngineEditSession {
 protected:
  // Makes the form afresh in the test's folder and fills numbers with the object number of each
  // field by name, from which the tests build their field ids.
  fs::path order_form(Json& numbers) {
    const fs::path form = dir.path() / "order.pdf";
    numbers = behaviour_json({"order", form.string()});
    return form;
  }
  // Only for logs that must alter the document. One that changes nothing fails here, so the
  // no-change and refusal cases go through report and refusal directly.
  void apply(protocol::DocId doc, const std::vector<std::string>& ops) {
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log_of(ops))}).changed);
  }
  fs::path write_incremental(protocol::DocId doc, const fs::path& original, const std::string& name) {
    return write_update(doc, original, name);
  }
};

TEST_F(EngineFormBehaviourTest, ACalculatedTotalIsShownInItsFormatAndEveryStepUndoes) {
  Json numbers;
  const fs::path form = order_form(numbers);
  // Ids are the object number and generation 0. The calculation below names its source fields by
  // full name instead, while the field it is set on goes by id.
  const std::string price = "f" + std::to_string(numbers["price"].get<int>()) + ".0";
  const std::string qty = "f" + std::to_string(numbers["qty"].get<int>()) + ".0";
  const std::string total = "f" + std::to_string(numbers["total"].get<int>()) + ".0";
  open(1, form);

  const records::EditReport behaviour = report(
      1, edit::Apply{secret_text(log_of({op("setFieldBehaviour",
                                            R"({"field":")" + total +
                                                R"(","calculate":{"function":"product","fields":["price","qty"]},)"
                                                R"("format":{"type":"number","decimals":2,"separator":"commaDot",)"
                                                R"("currency":"$","prepend":true}})")}))});
  EXPECT_TRUE(behaviour.changed);
  // total carries no script at first, so nothing is replaced and there is nothing to warn of.
  EXPECT_TRUE(behaviour.warnings.empty());
  // The calculation put the field in /CO already, so the order asked for is no change.
  EXPECT_FALSE(report(1, edit::Apply{secret_text(log_of({op("setCalculationOrder", R"({"fields":[")" + total + R"("]})")}))})
                   .changed);
  const fs::path scripted = write_incremental(1, form, "scripted.pdf");
  const Json scripts = behaviour_json({"scripts", scripted.string()});
  // A list of pairs that each start with a string becomes a JSON object, here keyed by trigger.
  // One format setting yields two scripts, F to display and K for keystrokes, and both must carry
  // the same arguments. The whole object is compared, so an extra trigger would fail too.
  const Json expected = {
      {"F", {"/JavaScript", R"(AFNumber_Format(2, 0, 0, 0, "$", true);)", true}},
      {"K", {"/JavaScript", R"(AFNumber_Keystroke(2, 0, 0, 0, "$", true);)", true}},
      {"C", {"/JavaScript", R"(AFSimple_Calculate("PRD", new Array ("price", "qty"));)", true}}};
  EXPECT_EQ(scripts["fields"]["total"], expected) << scripts.dump();
  EXPECT_EQ(scripts["CO"], Json::array({"total"}));

  // Only the two inputs are filled; total follows in the same step as 1234.5 * 2 = 2469. The
  // stored value stays the bare number, and just the appearance gets the currency sign, the
  // grouping comma and the two decimals.
  apply(1, {fill(price, "1234.5"), fill(qty, "2")});
  const fs::path filled = write_incremental(1, form, "filled.pdf");
  EXPECT_EQ(total_of(filled), "2469");
  EXPECT_NE(shown_text(filled, dir.path()).find("$2,469.00"), std::string::npos);

  // No value changes in this log, yet the appearance of total has to be drawn again, or the old
  // formatted text would stay on the page.
  apply(1, {op("setFieldBehaviour", R"({"field":")" + total + R"(","format":null})")});
  const fs::path plain = write_incremental(1, form, "plain.pdf");
  const std::string shown = shown_text(plain, dir.path());
  EXPECT_EQ(shown.find("$2,469.00"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2469"), std::string::npos) << shown;
  // Clearing the format takes F and K away together and leaves a single script.
  EXPECT_EQ(behaviour_json({"scripts", plain.string()})["fields"]["total"].size(), 1u);

  // One undo per log: the format comes back, then the values go, then the scripts
  // and the order; redo walks forward again.
  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_NE(shown_text(write_out(1, "undone-clear.pdf"), dir.path()).find("$2,469.00"), std::string::npos);
  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_EQ(total_of(write_out(1, "undone-fill.pdf")), "");
  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  const Json undone = behaviour_json({"scripts", write_out(1, "undone-all.pdf").string()});
  EXPECT_EQ(undone["fields"]["total"], Json::object());
  // A null here means the calculation order is gone altogether, not left behind as an empty array.
  EXPECT_EQ(undone["CO"], Json());
  // Three steps suffice because the order request that changed nothing took no undo step of its
  // own. The last redo clears the format again, hence the plain total below.
  for (int step = 0; step < 3; ++step) EXPECT_EQ(report(1, edit::Redo{}).reversal, records::Reversal::Applied);
  const fs::path redone = write_out(1, "redone.pdf");
  EXPECT_EQ(total_of(redone), "2469");
  EXPECT_EQ(shown_text(redone, dir.path()).find("$2,469.00"), std::string::npos);
}

TEST_F(EngineFormBehaviourTest, ReplacingAScriptThatIsNoHelperCallIsReported) {
  Json numbers;
  const fs::path form = order_form(numbers);
  const fs::path custom = dir.path() / "custom.pdf";
  // The ids are taken from the numbers reported for the copy, since that is the file opened.
  const Json copied = behaviour_json({"variant", form.string(), custom.string(), "custom"});
  const std::string total = "f" + std::to_string(copied["total"].get<int>()) + ".0";
  open(1, custom);
  const auto format = [&](std::string_view spec) {
    return secret_text(log_of({op("setFieldBehaviour", R"({"field":")" + total + R"(","format":)" + std::string(spec) + "}")}));
  };
  const records::EditReport replaced = report(1, edit::Apply{format(R"({"type":"special","kind":"phone"})")});
  // ASSERT stops the test here, because the next line reads the first warning.
  ASSERT_EQ(replaced.warnings.size(), 1u);
  const Json warning = Json::parse(replaced.warnings[0], nullptr, false);
  EXPECT_EQ(warning["code"], "field-script-replaced") << replaced.warnings[0];
  EXPECT_EQ(warning["data"]["scripts"], Json::parse(R"([{"field":"total","trigger":"F"}])")) << replaced.warnings[0];
  const Json scripts = behaviour_json({"scripts", write_incremental(1, custom, "replaced.pdf").string()});
  // Element 0 is the action type and element 1 the script. In Acrobat's helper the argument 2
  // stands for a phone number.
  EXPECT_EQ(scripts["fields"]["total"]["F"][1], "AFSpecial_Format(2);");
  // Its own script replaced again says nothing.
  EXPECT_TRUE(report(1, edit::Apply{format(R"({"type":"special","kind":"zip"})")}).warnings.empty());
}

TEST_F(EngineFormBehaviourTest, TabOrdersFollowTheVersionAndTheStructure) {
  Json numbers;
  const fs::path form = order_form(numbers);
  open(1, form);
  const std::string page = page_id(1);
  Json tabs = behaviour_json({"tabs", form.string()});
  // The positions used below rely on this layout: the link at 0, then price, qty, total and agree
  // at 1 to 4.
  ASSERT_EQ(tabs["Annots"].size(), 5u);
  ASSERT_EQ(tabs["Annots"][0][1], "/Link");
  // total, price, agree, qty
  apply(1, {op("setTabOrder", R"({"page":")" + page + R"(","order":{"type":"custom","widgets":)" +
                                  widget_list(tabs, {3, 1, 4, 2}) + "}}")});
  const Json custom = behaviour_json({"tabs", write_incremental(1, form, "custom.pdf").string()});
  // No /Tabs entry is written for this file; the order is carried by /Annots alone. The link keeps
  // its place and the widgets are rearranged behind it.
  EXPECT_EQ(custom["Tabs"], Json());
  EXPECT_EQ(custom["Annots"], Json::array({tabs["Annots"][0], tabs["Annots"][3], tabs["Annots"][1],
                                           tabs["Annots"][4], tabs["Annots"][2]}));
  // Position 2 is left out: a custom order has to name every widget on the page.
  EXPECT_EQ(refusal(1, log_of({op("setTabOrder", R"({"page":")" + page + R"(","order":{"type":"custom","widgets":)" +
                                                      widget_list(tabs, {3, 1, 4}) + "}}")})),
            "tab-order-invalid");
  // The refused log left no step behind, so a single undo reaches back past the custom order.
  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_EQ(behaviour_json({"tabs", write_out(1, "undone.pdf").string()})["Annots"], tabs["Annots"]);

  const fs::path pdf2 = dir.path() / "pdf2.pdf";
  behaviour_tool({"variant", form.string(), pdf2.string(), "pdf2"});
  const Json tabs2 = behaviour_json({"tabs", pdf2.string()});
  open(2, pdf2);
  // The widgets are listed in the order they already have, so the change lies in /Tabs. The value
  // /A, for the order of the annotations array, exists from PDF 2.0 on.
  apply(2, {op("setTabOrder", R"({"page":")" + page_id(2) + R"(","order":{"type":"custom","widgets":)" +
                                  widget_list(tabs2, {1, 2, 3, 4}) + "}}")});
  EXPECT_EQ(behaviour_json({"tabs", write_incremental(2, pdf2, "pdf2-custom.pdf").string()})["Tabs"], "/A");

  const fs::path ua = dir.path() / "ua.pdf";
  behaviour_tool({"variant", form.string(), ua.string(), "ua"});
  open(3, ua);
  // The ua copy refuses row order, whereas the tagged document further down accepts structure
  // order and gets /S.
  EXPECT_EQ(refusal(3, log_of({op("setTabOrder", R"({"page":")" + page_id(3) + R"(","order":{"type":"rows"}})")})),
            "tab-order-needs-structure");

  const fs::path html = dir.path() / "tagged.html";
  osmirapdf::testing::write_file(html, "<html lang=en><title>T</title><p>Tagged</p></html>");
  const fs::path printed = dir.path() / "tagged-print.pdf";
  ASSERT_EQ(run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), printed.string()}).exit_code, 0);
  const fs::path tagged = dir.path() / "tagged.pdf";
  behaviour_tool({"variant", printed.string(), tagged.string(), "rows"});
  open(4, tagged);
  apply(4, {op("setTabOrder", R"({"page":")" + page_id(4) + R"(","order":{"type":"structure"}})")});
  EXPECT_EQ(behaviour_json({"tabs", write_incremental(4, tagged, "tagged-structure.pdf").string()})["Tabs"], "/S");
}

TEST_F(EngineFormBehaviourTest, RefusedBehavioursAndOrdersWriteNothing) {
  Json numbers;
  const fs::path form = order_form(numbers);
  const std::string total = "f" + std::to_string(numbers["total"].get<int>()) + ".0";
  const std::string agree = "f" + std::to_string(numbers["agree"].get<int>()) + ".0";
  open(1, form);
  // Gives the document a script and a calculation order first, so that the comparison after the
  // refusals has something to lose.
  apply(1, {op("setFieldBehaviour", R"({"field":")" + total + R"(","calculate":{"function":"sum","fields":["price"]}})")});
  const Json before = behaviour_json({"scripts", write_out(1, "before.pdf").string()});
  const auto behaviour = [&](const std::string& field, const std::string& keys) {
    return log_of({op("setFieldBehaviour", R"({"field":")" + field + R"(",)" + keys + "}")});
  };
  // The rows cover values out of range, a minimum above the maximum, a total that sums itself, a
  // source name that matches no field, ids that do not exist, and an order that is empty or lists
  // a field twice.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {behaviour(total, R"("format":{"type":"number","decimals":21})"), "invalid-op"},
      {behaviour(total, R"("format":{"type":"date","pattern":")" + std::string(129, 'd') + R"("})"), "invalid-op"},
      {behaviour(total, R"("validate":{"min":6,"max":5})"), "invalid-op"},
      {behaviour(total, R"("calculate":{"function":"sum","fields":["total"]})"), "invalid-op"},
      {behaviour(total, R"("calculate":{"function":"sum","fields":["tot"]})"), "invalid-op"},
      {behaviour(agree, R"("format":{"type":"special","kind":"zip"})"), "invalid-op"},
      {behaviour("f999.0", R"("format":null)"), "unknown-field"},
      {log_of({op("setCalculationOrder", R"({"fields":[]})")}), "invalid-op"},
      {log_of({op("setCalculationOrder", R"({"fields":[")" + total + R"(",")" + total + R"("]})")}), "invalid-op"},
      {log_of({op("setTabOrder", R"({"page":"p999.0","order":{"type":"rows"}})")}), "unknown-page"},
  };
  for (const auto& [log, code] : rows) EXPECT_EQ(refusal(1, log), code) << log;
  EXPECT_EQ(behaviour_json({"scripts", write_out(1, "after.pdf").string()}), before);

  // A field under a parent that validates, a signature field, and a PDF/A copy.
  const fs::path tree = dir.path() / "tree.pdf";
  const Json fields = behaviour_json({"variant", form.string(), tree.string(), "tree"});
  const std::string kid = "f" + std::to_string(fields["a.b"].get<int>()) + ".0";
  const std::string sig = "f" + std::to_string(fields["sig"].get<int>()) + ".0";
  open(2, tree);
  const std::string written = behaviour_tool({"scripts", tree.string()});
  // The validation belongs to the parent, so even clearing it through the kid is refused.
  EXPECT_EQ(refusal(2, behaviour(kid, R"("validate":null)")), "invalid-op");
  // Naming a takes in a.b beneath it, so the field would be a source of its own sum.
  EXPECT_EQ(refusal(2, behaviour(kid, R"("calculate":{"function":"sum","fields":["a"]})")), "invalid-op");
  EXPECT_EQ(refusal(2, behaviour(sig, R"("format":null)")), "field-is-signature");
  EXPECT_EQ(behaviour_tool({"scripts", write_out(2, "tree-after.pdf").string()}), written);
  // The same kid accepts a calculation from price, which shows that the refusals above came from
  // what was asked and not from the field.
  EXPECT_TRUE(report(2, edit::Apply{secret_text(behaviour(kid, R"("calculate":{"function":"sum","fields":["price"]})"))})
                  .changed);

  const fs::path pdfa = dir.path() / "pdfa.pdf";
  const Json claimed = behaviour_json({"variant", form.string(), pdfa.string(), "pdfa"});
  const std::string claimed_total = "f" + std::to_string(claimed["total"].get<int>()) + ".0";
  open(3, pdfa);
  // PDF/A does not allow actions on form fields, so a format script cannot be added to a file that
  // claims it.
  EXPECT_EQ(refusal(3, behaviour(claimed_total, R"("format":{"type":"special","kind":"zip"})")), "pdfa-field-actions");
  EXPECT_FALSE(report(3, edit::Apply{secret_text(behaviour(claimed_total, R"("format":null)"))}).changed)
      << "clearing is allowed, and here there is nothing to clear";
}

}  // namespace
}  // namespace osmirapdf::engine::form_behaviour_test
