// Flattening form fields through the real engine program over pipes, on the LaTeX
// form manuals, on a hyperref form that asks every reader to draw its fields (and a
// pikepdf copy of it with an XFA part and a calculation order), and on a copy signed
// by pdfsig: every saved update passes qpdf --check, pdftoppm and mutool draw the
// pages as before, qpdf finds no widget and no field left, pdftotext finds the
// values, and undo gives the form back object for object.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::form_flattening_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;
using kit::run_command;
using testing::secret_text;

const fs::path kManuals = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";

Json qpdf_json(const fs::path& file, const std::string& key) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=" + key, file.string()});
  EXPECT_TRUE(kit::qpdf_succeeded(listed)) << listed.output;
  const Json json = Json::parse(listed.output, nullptr, false);
  return json.is_object() ? json[key] : Json::object();
}

struct FormField {
  int object = 0;
  std::string name;
  std::string type;
};

using WidgetRects = std::map<int, std::vector<std::vector<double>>>;  // by page, as written

// qpdf's terminal fields, each once. qpdf names the widget where the field is its
// parent and the widget carries no name of its own.
std::vector<FormField> fields_of(const fs::path& file) {
  std::vector<FormField> fields;
  std::set<int> seen;
  const Json form = qpdf_json(file, "acroform");
  const Json objects = qpdf_json(file, "qpdf")[1];
  for (const Json& entry : form["fields"]) {
    std::string holder = entry["object"];
    const Json& dict = objects["obj:" + holder]["value"];
    if (!dict.contains("/T") && entry["parent"].is_string()) holder = entry["parent"];
    const int object = std::stoi(holder);
    if (!seen.insert(object).second) continue;
    fields.push_back({object, entry["fullname"], entry["fieldtype"]});
  }
  return fields;
}

WidgetRects widget_rects(const fs::path& file) {
  WidgetRects rects;
  const Json form = qpdf_json(file, "acroform");
  const Json objects = qpdf_json(file, "qpdf")[1];
  for (const Json& entry : form["fields"]) {
    std::vector<double> rect;
    for (const Json& side : objects["obj:" + entry["annotation"]["object"].get<std::string>()]["value"]["/Rect"])
      rect.push_back(side.is_number() ? side.get<double>() : 0.0);
    rects[entry["pageposfrom1"].get<int>()].push_back(rect);
  }
  return rects;
}

// The objects qpdf finds that are widgets.
std::size_t widget_count(const fs::path& file) {
  std::size_t count = 0;
  const Json objects = qpdf_json(file, "qpdf")[1];
  for (const auto& [key, object] : objects.items()) {
    const Json& value = object.contains("value") ? object["value"] : object["stream"]["dict"];
    if (value.is_object() && value.value("/Subtype", "") == "/Widget") ++count;
  }
  return count;
}

// The form dictionary's entries as qpdf reads them.
Json acroform_of(const fs::path& file) {
  const Json objects = qpdf_json(file, "qpdf")[1];
  const Json& root = objects["obj:" + objects["trailer"]["value"]["/Root"].get<std::string>()]["value"];
  const Json& entry = root["/AcroForm"];
  return entry.is_string() ? objects["obj:" + entry.get<std::string>()]["value"] : entry;
}

// qpdf's objects without the trailer, whose ID a rewrite makes afresh.
Json objects_of(const fs::path& file) {
  Json objects = qpdf_json(file, "qpdf")[1];
  objects.erase("trailer");
  return objects;
}

std::string flatten_op(const std::vector<int>& objects, const std::string& intent) {
  Json fields = Json::array();
  for (const int object : objects) fields.push_back("f" + std::to_string(object) + ".0");
  return Json{{"op", "flattenForm"}, {"args", {{"fields", fields}, {"intent", intent}}}}.dump();
}

std::vector<std::string> warning_codes(const records::EditReport& report) {
  std::vector<std::string> codes;
  for (const std::string& text : report.warnings) codes.push_back(Json::parse(text)["code"]);
  return codes;
}

// mutool draws every page as before. pdftoppm does too outside the widgets: the
// manuals' button widgets are ones it never drew, and flattened they are page
// content that it does draw, as mutool always did.
void expect_same_pages(const fs::path& before, const fs::path& after, const WidgetRects& rects) {
  for (const auto& [page, widgets] : rects) {
    for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
      SCOPED_TRACE((renderer == kit::Renderer::Pdftoppm ? "pdftoppm page " : "mutool page ") + std::to_string(page));
      const auto was = kit::render_page(renderer, before, page);
      const auto now = kit::render_page(renderer, after, page);
      ASSERT_TRUE(was && now);
      ASSERT_EQ(was->width, now->width);
      ASSERT_EQ(was->height, now->height);
      std::vector<kit::PixelRect> allowed;
      if (renderer == kit::Renderer::Pdftoppm) {
        for (const std::vector<double>& r : widgets) {
          if (r.size() != 4) continue;
          const auto at = [](double side) { return static_cast<int>(side); };
          allowed.push_back({at(std::min(r[0], r[2])) - 2, was->height - at(std::max(r[1], r[3])) - 2,
                             at(std::max(r[0], r[2])) + 3, was->height - at(std::min(r[1], r[3])) + 3});
        }
      }
      EXPECT_EQ(kit::changed_pixels_outside(*was, *now, allowed), 0u);
    }
  }
}

std::string page_text(const fs::path& file) { return run_command({"pdftotext", file.string(), "-"}).output; }

class EngineFormFlatteningTest : public testing::EngineEditSession {
 protected:
  void apply(protocol::DocId doc, const std::vector<std::string>& ops) {
    last = report(doc, edit::Apply{secret_text(testing::log_of(ops))});
    EXPECT_TRUE(last.changed);
  }

  // A hyperref form made here: two text fields, a check box, a combo box and a push
  // button, under NeedAppearances true; none of the fields but the check box carries
  // an appearance.
  fs::path hyperref_form() {
    const fs::path folder = dir.path() / "latex";
    fs::create_directories(folder);
    std::ofstream(folder / "form.tex") << "\\documentclass{article}\n\\usepackage{hyperref}\n"
                                          "\\begin{document}\n\\begin{Form}\n"
                                          "\\TextField[name=first,width=4cm,value=Alpha]{First}\\par\n"
                                          "\\TextField[name=second,width=4cm,value=Beta]{Second}\\par\n"
                                          "\\CheckBox[name=tick,checked=true]{Tick}\\par\n"
                                          "\\ChoiceMenu[name=pick,combo,default=Two]{Pick}{One,Two,Three}\\par\n"
                                          "\\PushButton[name=push]{Press}\n"
                                          "\\end{Form}\n\\end{document}\n";
    // Run in its folder: TeX writes the fonts it misses into the working folder.
    const auto made = run_command({"sh", "-c", "cd \"$1\" && pdflatex -interaction=nonstopmode form.tex", "sh",
                                   folder.string()});
    EXPECT_TRUE(fs::exists(folder / "form.pdf")) << made.output;
    return folder / "form.pdf";
  }

  records::EditReport last;
};

TEST_F(EngineFormFlatteningTest, TheLatexManualsFlattenForViewingAndPrinting) {
  if (!fs::exists(kManuals / "l3pdffield-textfield.pdf")) GTEST_SKIP() << "the LaTeX form examples are missing";
  protocol::DocId doc = 1;
  for (const std::string name : {"textfield", "checkbox", "radiobutton", "pushbutton", "action"}) {
    SCOPED_TRACE(name);
    const fs::path source = kManuals / ("l3pdffield-" + name + ".pdf");
    const std::vector<FormField> fields = fields_of(source);
    ASSERT_FALSE(fields.empty());
    std::vector<int> objects;
    std::vector<std::string> fills;
    for (const FormField& field : fields) {
      objects.push_back(field.object);
      if (field.type == "/Tx") {
        const std::string value = "Osmira" + std::to_string(fills.size() + 1);
        fills.push_back(Json{{"op", "setFieldValue"},
                             {"args", {{"field", "f" + std::to_string(field.object) + ".0"},
                                       {"value", {{"type", "text"}, {"value", value}}}}}}
                            .dump());
      }
    }

    // For viewing: what the filled form showed stays on its pages.
    open(doc, source);
    fs::path shown = source;
    if (!fills.empty()) {
      apply(doc, fills);
      shown = write_update(doc, source, name + "-filled.pdf");
    }
    apply(doc, {flatten_op(objects, "view")});
    const fs::path viewed = write_update(doc, source, name + "-view.pdf");
    EXPECT_EQ(widget_count(viewed), 0u);
    EXPECT_TRUE(fields_of(viewed).empty());
    expect_same_pages(shown, viewed, widget_rects(source));
    const std::string text = page_text(viewed);
    for (std::size_t i = 1; i <= fills.size(); ++i)
      EXPECT_NE(text.find("Osmira" + std::to_string(i)), std::string::npos) << text;

    ++doc;

    // For printing: the manuals' widgets lack the Print flag, so they go unpainted.
    // Undone, the form is back object for object.
    open(doc, source);
    const fs::path whole = write_out(doc, name + "-whole.pdf");
    apply(doc, {flatten_op(objects, "print")});
    const fs::path printed = write_update(doc, source, name + "-print.pdf");
    EXPECT_EQ(widget_count(printed), 0u);
    const Json source_pages = qpdf_json(source, "pages");
    const Json printed_pages = qpdf_json(printed, "pages");
    ASSERT_EQ(source_pages.size(), printed_pages.size());
    for (std::size_t i = 0; i < source_pages.size(); ++i)
      EXPECT_EQ(source_pages[i]["contents"], printed_pages[i]["contents"]) << "page " << i + 1;
    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    EXPECT_EQ(objects_of(write_out(doc, name + "-undone.pdf")), objects_of(whole));
    EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied);
    EXPECT_EQ(widget_count(write_out(doc, name + "-redone.pdf")), 0u);
    ++doc;
  }
}

TEST_F(EngineFormFlatteningTest, AFormEveryReaderDrawsIsDrawnFirstAndTidiedAfter) {
  const fs::path form = hyperref_form();
  const std::vector<FormField> fields = fields_of(form);
  std::map<std::string, int> by_name;
  for (const FormField& field : fields) by_name[field.name] = field.object;
  ASSERT_TRUE(by_name.contains("first") && by_name.contains("second") && by_name.contains("push"));
  ASSERT_TRUE(acroform_of(form).value("/NeedAppearances", false));

  // hyperref writes the combo box's default as a broken UTF-16 text (poppler calls it
  // a bad unicode string): it has no glyphs to draw it with, so flattening it is
  // refused and nothing changes.
  open(1, form);
  EXPECT_EQ(refusal(1, testing::log_of({flatten_op({by_name["first"], by_name["pick"]}, "view")})),
            "annotation-glyph-missing");
  // Every other field at once: the values reach the page; the push button has no
  // appearance to paint and stays, named in the warning.
  std::vector<int> all;
  for (const FormField& field : fields)
    if (field.name != "pick") all.push_back(field.object);
  apply(1, {flatten_op(all, "view")});
  EXPECT_EQ(warning_codes(last), std::vector<std::string>{"flatten-no-appearance"});
  const fs::path flat = write_update(1, form, "hyperref-flat.pdf");
  const std::string text = page_text(flat);
  for (const std::string value : {"Alpha", "Beta"}) EXPECT_NE(text.find(value), std::string::npos) << text;
  std::vector<std::string> left;
  for (const FormField& field : fields_of(flat)) left.push_back(field.name);
  EXPECT_EQ(left, (std::vector<std::string>{"pick", "push"}));

  // A copy holding only the two text fields, with an XFA part and a calculation order.
  const fs::path xfa = dir.path() / "hyperref-xfa.pdf";
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "form = pdf.Root.AcroForm\n"
      "texts = [f for f in form.Fields if f.get('/FT') == '/Tx']\n"
      "form.Fields = pikepdf.Array(texts)\n"
      "form.CO = pikepdf.Array(texts)\n"
      "form.XFA = pikepdf.Array([pikepdf.String('xdp:xdp'), pdf.make_stream(b'<xdp:xdp/>')])\n"
      "for page in pdf.pages:\n"
      "    page.Annots = pikepdf.Array([a for a in page.Annots if a.get('/Subtype') != '/Widget' or "
      "a.get('/FT') == '/Tx'])\n"
      "pdf.save(sys.argv[2])\n";
  const auto made = run_command({kit::python3(), "-c", script, form.string(), xfa.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  for (const FormField& field : fields_of(xfa)) by_name[field.name] = field.object;  // pikepdf renumbers
  open(2, xfa);
  apply(2, {flatten_op({by_name["first"]}, "view")});
  EXPECT_EQ(warning_codes(last), std::vector<std::string>{"xfa-removed"});
  Json acroform = acroform_of(write_update(2, xfa, "xfa-one.pdf"));
  EXPECT_FALSE(acroform.contains("/XFA"));
  EXPECT_TRUE(acroform.value("/NeedAppearances", false));
  EXPECT_EQ(acroform["/CO"].size(), 1u) << acroform;

  apply(2, {flatten_op({by_name["second"]}, "view")});
  EXPECT_TRUE(warning_codes(last).empty());
  const fs::path both = write_update(2, xfa, "xfa-both.pdf");
  acroform = acroform_of(both);
  for (const std::string key : {"/XFA", "/NeedAppearances", "/CO"}) EXPECT_FALSE(acroform.contains(key)) << acroform;
  EXPECT_TRUE(fields_of(both).empty());
  const std::string values = page_text(both);
  for (const std::string value : {"Alpha", "Beta"}) EXPECT_NE(values.find(value), std::string::npos) << values;
}

TEST_F(EngineFormFlatteningTest, ASignedRevisionStaysVerifiedAndItsFieldIsRefused) {
  const fs::path source = kManuals / "l3pdffield-textfield.pdf";
  if (!fs::exists(source)) GTEST_SKIP() << "the LaTeX form examples are missing";
  kit::Signer signer;
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  // pdfsig leaves its new field out of a Fields array that is an object of its own,
  // as the manual's is; a copy with the form written out direct takes it.
  const fs::path direct = dir.path() / "direct.pdf";
  const std::string script =
      "import sys, pikepdf\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "form = pdf.Root.AcroForm\n"
      "pdf.Root.AcroForm = pikepdf.Dictionary({k: form[k] for k in form.keys()})\n"
      "pdf.Root.AcroForm.Fields = pikepdf.Array(list(form.Fields))\n"
      "pdf.save(sys.argv[2])\n";
  const auto made = run_command({kit::python3(), "-c", script, source.string(), direct.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path signed_copy = dir.path() / "signed.pdf";
  ASSERT_TRUE(signer.sign(direct, signed_copy, "seal"));
  std::vector<int> others;
  int seal = 0;
  for (const FormField& field : fields_of(signed_copy)) {
    if (field.type == "/Sig")
      seal = field.object;
    else
      others.push_back(field.object);
  }
  ASSERT_NE(seal, 0);
  ASSERT_FALSE(others.empty());

  open(1, signed_copy);
  EXPECT_EQ(refusal(1, testing::log_of({flatten_op({others[0], seal}, "view")})), "field-is-signature");
  apply(1, {flatten_op(others, "view")});
  const fs::path updated = write_update(1, signed_copy, "signed-flat.pdf");
  const auto verified = run_command({"pdfsig", "-nssdir", "sql:" + (signer.dir() / "nss").string(), updated.string()});
  EXPECT_NE(verified.output.find("Signature is Valid"), std::string::npos) << verified.output;
  const std::vector<FormField> left = fields_of(updated);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].type, "/Sig");
}

}  // namespace
}  // namespace osmirapdf::engine::form_flattening_test
