// Stripping active content through the real engine program over pipes, saved by the
// full rewrite the strip asks for and read back by the trusted tools: poppler finds no
// script, a walk of every object finds no script, additional action, XFA part or
// action that runs or reaches outside, and the links that move inside the document,
// the pages and their text are as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine::strip_active_content_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

// The log that stripped() applies in each test below: a single op with an empty args object, so
// the tests differ in their input files and not in what they ask for.
const std::string kStripLog = testing::one_op_log("stripActiveContent", "{}");

// Every object reachable from the trailer, each once: the watched keys it holds, the
// action types (/S names) outside additional actions, which go whole, and what the
// document opens with.
constexpr std::string_view kWalk =
    "import sys, json, pikepdf\n"
    "from collections import Counter\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "types, keys, seen = Counter(), Counter(), set()\n"
    "watched = {'/JS', '/JavaScript', '/AA', '/XFA', '/NeedsRendering'}\n"
    "def walk(o, depth=0):\n"
    "    if depth > 200: return\n"
    "    if isinstance(o, pikepdf.Object) and o.is_indirect:\n"
    "        if o.objgen in seen: return\n"
    "        seen.add(o.objgen)\n"
    "    if isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):\n"
    "        for k in o.keys():\n"
    "            if k in watched: keys[k] += 1\n"
    "            v = o.get(k)\n"
    "            if k == '/S' and isinstance(v, pikepdf.Name): types[str(v)[1:]] += 1\n"
    "            if k != '/AA': walk(v, depth + 1)\n"
    "    elif isinstance(o, pikepdf.Array):\n"
    "        for v in o: walk(v, depth + 1)\n"
    "walk(pdf.trailer)\n"
    "oa = pdf.Root.get('/OpenAction')\n"
    "opener = str(oa.get('/S'))[1:] if isinstance(oa, pikepdf.Dictionary) else\\\n"
    "    ('destination' if isinstance(oa, pikepdf.Array) else None)\n"
    "print(json.dumps({'types': types, 'keys': keys, 'opener': opener}))\n";

// The script's JSON has "types" and "keys" as counts by name without zero entries, and "opener" as
// a name or null. A failed run gives a null Json after the recorded failure; a caller's at() then
// throws, so a broken walk cannot pass for an empty one.
Json walk_of(const fs::path& file) {
  const auto walked = kit::run_command({kit::python3(), "-c", std::string(kWalk), file.string()});
  EXPECT_EQ(walked.exit_code, 0) << walked.output;
  return walked.exit_code == 0 ? Json::parse(walked.output) : Json();
}

// Nothing that runs or reaches outside is left.
void expect_nothing_active(const Json& walk, const fs::path& file) {
  // A key enters the count when it is first met, so an empty object means that none of the watched
  // keys was found.
  EXPECT_TRUE(walk.at("keys").empty()) << file << ": " << walk.dump();
  // "types" cannot be required to be empty: GoTo may stay, and /S also names things that are not
  // actions, such as a /Transparency group. So the unwanted types are asked for by name.
  for (const std::string type : {"URI", "Launch", "SubmitForm", "JavaScript", "GoToR", "ImportData"})
    EXPECT_FALSE(walk.at("types").contains(type)) << file << ": " << type;
  // Poppler reads the file independently of the pikepdf walk. The run of spaces is pdfinfo's
  // column padding and has to match exactly.
  const auto js = kit::run_command({"pdfinfo", file.string()});
  EXPECT_NE(js.output.find("JavaScript:      no"), std::string::npos) << js.output;
  EXPECT_EQ(kit::run_command({"pdfinfo", "-js", file.string()}).output, "") << file;
}

// The "-" sends the text to standard output, and -layout keeps its placement on the page, so words
// that moved show up as a difference as well as words that were lost.
std::string text_of(const fs::path& file) {
  return kit::run_command({"pdftotext", "-layout", file.string(), "-"}).output;
}

// A test opens a document, calls stripped() on it and then write_saved(), in that order: the strip
// is what turns the plain save into a full rewrite, which write_saved() expects.
class EngineStripActiveContentTest : public testing::EngineEditSession {
 protected:
  Json stripped(protocol::DocId doc) {
    // The local variable hides the fixture's method of the same name from its own initialiser
    // onwards, so the call needs this->.
    const records::EditReport report = this->report(doc, edit::Apply{testing::secret_text(kStripLog)});
    // The sanitising report is optional JSON text. If it is absent the check fails without
    // stopping the test, so the next line must test it again before dereferencing it.
    EXPECT_TRUE(report.sanitised.has_value());
    return report.sanitised ? Json::parse(*report.sanitised) : Json();
  }
  // Saved as the desktop program saves, no mode asked for: the strip makes it a full
  // rewrite.
  fs::path write_saved(protocol::DocId doc, const std::string& name) {
    const auto answer = saved(doc, protocol::save_job::Write{records::SaveRequest{}});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    // The mode matters for what follows: the fetched bytes are written out alone as the file. An
    // update would be just a tail that has to be appended to the source.
    if (written != nullptr) { EXPECT_EQ(written->written.mode, records::SaveMode::FullRewrite); }
    // The bytes are fetched before the Drop below, which discards the pending output.
    const std::string bytes = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const fs::path path = dir.path() / name;
    kit::write_file(path, bytes);
    // qpdf exits with 3 when it has only warnings, so asking for 0 refuses a file with warnings as
    // well as a broken one.
    const auto checked = kit::run_command({"qpdf", "--check", path.string()});
    EXPECT_EQ(checked.exit_code, 0) << name << ": " << checked.output;
    return path;
  }
};

// (kind, trigger, subtype) of every item, and the objects of the action items.
std::multiset<std::string> item_keys(const Json& items) {
  // A multiset ignores the order of the items but keeps their number, so an item reported twice
  // differs from one reported once.
  std::multiset<std::string> keys;
  for (const Json& item : items) {
    // A missing trigger or subtype becomes an empty string while both separators stay:
    // {"kind":"xfa"} gives "xfa" and two spaces, and an action with no trigger gives "action", two
    // spaces and its subtype.
    keys.insert(item.at("kind").get<std::string>() + " " + item.value("trigger", "") + " " +
                item.value("subtype", ""));
  }
  return keys;
}

TEST_F(EngineStripActiveContentTest, ScriptsActionsXfaAndOutsideFilesGoAndInsideLinksStay) {
  const fs::path source = dir.path() / "active.pdf";
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Name, Dictionary, Array, String\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(200, 200))\n"
       "page = pdf.pages[0].obj\n"
       "page.Resources = Dictionary(Font=Dictionary(F1=Dictionary(Type=Name.Font, Subtype=Name.Type1,\n"
       "                                                          BaseFont=Name.Helvetica)))\n"
       "page.Contents = pdf.make_stream(b'BT /F1 12 Tf 20 100 Td (Active content) Tj ET')\n"
       "def js(code): return Dictionary(S=Name.JavaScript, JS=String(code))\n"
       "def annot(subtype, rect, **kw):\n"
       "    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=subtype, Rect=rect, **kw))\n"
       "pdf.Root.Names = Dictionary(JavaScript=Dictionary(Names=Array([String('init'),\n"
       "                                                             pdf.make_indirect(js('app.alert(1)'))])))\n"
       "pdf.Root.OpenAction = js('this.print()')\n"
       "page.AA = Dictionary(O=js('app.beep(0)'))\n"
       "flat = Array([0, 0, 0])\n"
       "uri = annot(Name.Link, [10, 10, 50, 30], Border=flat,\n"
       "            A=Dictionary(S=Name.URI, URI=String('https://example.com/')))\n"
       "inside = annot(Name.Link, [60, 10, 100, 30], Border=flat,\n"
       "               A=Dictionary(S=Name.GoTo, D=Array([page, Name.Fit])))\n"
       "prints = annot(Name.Link, [110, 10, 150, 30], Border=flat,\n"
       "               A=Dictionary(S=Name.GoTo, D=Array([page, Name.Fit]), Next=Dictionary(S=Name.Named,\n"
       "                                                                                   N=Name.Print)))\n"
       "note = annot(Name.Text, [10, 150, 30, 170], Contents=String('n'),\n"
       "             A=Dictionary(S=Name.Launch, F=String('calc')))\n"
       "button = annot(Name.Widget, [10, 50, 60, 70], FT=Name.Btn, Ff=65536, T=String('send'), P=page,\n"
       "               A=Dictionary(S=Name.SubmitForm, F=Dictionary(FS=Name.URL,\n"
       "                                                           F=String('https://example.com/f'))))\n"
       "field = annot(Name.Widget, [70, 50, 150, 70], FT=Name.Tx, T=String('amount'), P=page,\n"
       "              AA=Dictionary(K=js('AFNumber_Keystroke(2)'), F=js('AFNumber_Format(2)')))\n"
       "page.Annots = Array([uri, inside, prints, note, button, field])\n"
       "xfa = Array([String('template'), pdf.make_stream(b'<template/>'),\n"
       "             String('datasets'), pdf.make_stream(b'<datasets/>')])\n"
       "pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([button, field]), XFA=xfa))\n"
       "pdf.Root.NeedsRendering = True\n"
       "page.Outside = pdf.make_stream(b'', F=String('outside.dat'))\n"
       "pdf.save(sys.argv[1])\n"
       "out = pikepdf.open(sys.argv[1])\n"
       "print(out.pages[0].Annots[5].objgen[0])\n",
       source.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // The script reopens the file it saved and prints the object number of annotation 5, the
  // "amount" text field, because saving may number the objects anew.
  const std::uint32_t field = static_cast<std::uint32_t>(std::stoul(made.output));
  // Poppler must see a script in the source first, or its "no" for the stripped copy would prove
  // nothing.
  ASSERT_NE(kit::run_command({"pdfinfo", source.string()}).output.find("JavaScript:      yes"), std::string::npos);

  open(1, source);
  const Json report = stripped(1);
  EXPECT_EQ(report.at("categories"), Json::parse(R"(["history","active-content"])"));
  // The fixture has two GoTo links but one is expected here: the one whose /Next runs a Named
  // print action, listed as "trigger A GoTo" and "action A Named". The plain link is not active
  // content. The two xfa-packet entries match the template and datasets streams, and the external
  // reference is the page's stream with /F.
  const std::multiset<std::string> expected{
      "trigger JavaScript JavaScript", "xfa  ",
      "xfa-packet  ",                  "xfa-packet  ",
      "trigger OpenAction JavaScript", "trigger AA/O JavaScript",
      "trigger A URI",                 "trigger A GoTo",
      "action A Named",                "trigger A Launch",
      "trigger A SubmitForm",          "trigger AA/K JavaScript",
      "trigger AA/F JavaScript",       "action  JavaScript",
      "external-reference  F",
  };
  EXPECT_EQ(item_keys(report.at("activeContent")), expected) << report.dump();
  // An action item without a trigger does not say where it hangs, so it has to name its object. Of
  // the expected items this concerns the last JavaScript one; the Named action has trigger A.
  for (const Json& item : report.at("activeContent")) {
    if (item.at("kind") == "action" && !item.contains("trigger")) { EXPECT_TRUE(item.contains("object")); }
  }
  // The field with keystroke and format scripts is the one listed, by its number in the source
  // file. The "send" button has a plain /A action and is not in the list.
  EXPECT_EQ(report.at("warnings"), Json::parse(R"([{"code":"field-formatting-removed","fields":[)" +
                                               std::to_string(field) + "]}]"));

  const fs::path saved = write_saved(1, "stripped.pdf");
  const Json walk = walk_of(saved);
  expect_nothing_active(walk, saved);
  // Two GoTo actions went in. The one left belongs to the plain link; the one chained to the print
  // action is gone.
  EXPECT_EQ(walk.at("types").value("GoTo", 0), 1) << "the link inside the document keeps its action";
  const auto before = kit::render_page(kit::Renderer::Pdftoppm, source, 1);
  const auto after = kit::render_page(kit::Renderer::Pdftoppm, saved, 1);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u);
}

// Without fields, the form was XFA alone, and the user is told it is gone.
TEST_F(EngineStripActiveContentTest, AFormOfXfaAloneIsReported) {
  // Here /XFA is a single stream and not an array of named parts, so one xfa-packet is expected
  // below, and the form has no /Fields at all.
  const fs::path source = dir.path() / "xfa-only.pdf";
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Dictionary\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(100, 100))\n"
       "pdf.Root.AcroForm = Dictionary(XFA=pdf.make_stream(b'<xdp:xdp/>'))\n"
       "pdf.save(sys.argv[1])\n",
       source.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  open(1, source);
  const Json report = stripped(1);
  // The parentheses around the multiset keep the preprocessor from splitting the macro's arguments
  // at the comma inside the braces.
  EXPECT_EQ(item_keys(report.at("activeContent")), (std::multiset<std::string>{"xfa  ", "xfa-packet  "}));
  EXPECT_EQ(report.at("warnings"), Json::parse(R"([{"code":"xfa-only-content-removed"}])"));
  EXPECT_TRUE(walk_of(write_saved(1, "stripped.pdf")).at("keys").empty());
}

// Real documents with links to the web and to other files, a form's actions, layer
// switches and a widget's additional actions: what moves inside the document stays,
// and every page draws and reads as before.
TEST_F(EngineStripActiveContentTest, RealDocumentsKeepTheirInsideActionsAndLookTheSame) {
  const fs::path docs = "/usr/share/doc/texlive-doc/latex";
  const fs::path files[] = {docs / "hyperref/hyperref-doc.pdf", docs / "hyperref/slides.pdf",
                            docs / "pdfmanagement-testphase/l3pdffield-action.pdf", docs / "microtype/microtype.pdf"};
  // Every file gets its own document number, since the earlier ones are not closed in the loop.
  protocol::DocId doc = 1;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // The source is walked as well, to give the opener and the action counts that the stripped
    // copy is compared with.
    const Json original = walk_of(file);
    open(doc, file);
    stripped(doc);
    const fs::path saved = write_saved(doc, file.stem().string() + "-stripped.pdf");
    ++doc;
    const Json walk = walk_of(saved);
    expect_nothing_active(walk, saved);
    // Equality holds for a file that opens with a destination, an inside action or nothing. A file
    // opening with a script would not fit this list.
    EXPECT_EQ(walk.at("opener"), original.at("opener"));
    // Both are actions inside the document. A type found in neither file counts as 0 on both sides
    // and passes.
    for (const std::string type : {"SetOCGState", "ResetForm"})
      EXPECT_EQ(walk.at("types").value(type, 0), original.at("types").value(type, 0)) << type;
    EXPECT_EQ(text_of(saved), text_of(file));
    // The count is taken from the source, so the loop below renders every page the reader had
    // before.
    const int pages = kit::qpdf_page_count(file);
    EXPECT_EQ(kit::qpdf_page_count(saved), pages);
    for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
      for (int page = 1; page <= pages; ++page) {
        const auto before = kit::render_page(renderer, file, page);
        const auto after = kit::render_page(renderer, saved, page);
        // An ASSERT and not an EXPECT, because the next line dereferences both renderings.
        ASSERT_TRUE(before && after) << page;
        EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u) << page;
      }
    }
  }
}

}  // namespace
}  // namespace osmirapdf::engine::strip_active_content_test
