// Form operations through the real engine program over pipes, on a real LaTeX form
// that pikepdf gives an XFA part: the document saved as an update passes qpdf
// --check, and qpdf shows what the operation left in the catalog and the form.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::forms_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::secret_text;

const fs::path kTextFields = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase/l3pdffield-textfield.pdf";

// The objects qpdf reads from the file, by "obj:N G R".
Json qpdf_objects(const fs::path& file) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(listed)) << listed.output;
  const Json json = Json::parse(listed.output, nullptr, false);
  return json.is_object() ? json["qpdf"][1] : Json::object();
}

// What qpdf finds of the XFA part: the catalog's /NeedsRendering, the form's /XFA,
// and whether the packet stream is still in the file.
struct XfaState {
  bool needs_rendering = false;
  bool xfa = false;
  bool packet = false;
};

XfaState xfa_state(const fs::path& file, const std::string& packet) {
  const Json objects = qpdf_objects(file);
  XfaState state;
  const Json& trailer = objects["trailer"]["value"];
  const Json& catalog = objects["obj:" + trailer["/Root"].get<std::string>()]["value"];
  state.needs_rendering = catalog.contains("/NeedsRendering");
  const Json& entry = catalog["/AcroForm"];
  const Json& form = entry.is_string() ? objects["obj:" + entry.get<std::string>()]["value"] : entry;
  state.xfa = form.contains("/XFA");
  state.packet = objects.contains("obj:" + packet);
  return state;
}

class EngineFormsTest : public testing::EngineEditSession {
 protected:
  // The LaTeX form with an XFA packet and /NeedsRendering true, its form dictionary
  // direct in the catalog or an object of its own. Gives the packet's reference.
  std::string xfa_variant(const fs::path& out, bool direct) {
    const std::string script =
        "import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "entries = {k: pdf.Root.AcroForm[k] for k in pdf.Root.AcroForm.keys()}\n"
        "form = pikepdf.Dictionary(entries)\n"
        "packet = pdf.make_stream(b'<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>')\n"
        "form.XFA = pikepdf.Array([pikepdf.String('xdp:xdp'), packet])\n"
        "pdf.Root.AcroForm = form if sys.argv[3] == 'direct' else pdf.make_indirect(form)\n"
        "pdf.Root.NeedsRendering = True\n"
        "pdf.save(sys.argv[2])\n"
        "saved = pikepdf.open(sys.argv[2]).Root.AcroForm.XFA[1].objgen\n"
        "print(f'{saved[0]} {saved[1]} R')\n";
    const auto made = run_command({osmirapdf::testing::python3(), "-c", script, kTextFields.string(), out.string(),
                                   direct ? "direct" : "object"});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return made.output.substr(0, made.output.find('\n'));
  }

};

TEST_F(EngineFormsTest, RemoveXfaTakesThePartAndUndoBringsItBack) {
  if (!fs::exists(kTextFields)) GTEST_SKIP() << "the LaTeX form examples are missing";
  protocol::DocId doc = 1;
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct form" : "form of its own");
    const fs::path source = dir.path() / (direct ? "direct.pdf" : "object.pdf");
    const std::string packet = xfa_variant(source, direct);
    const XfaState before = xfa_state(source, packet);
    ASSERT_TRUE(before.xfa && before.needs_rendering && before.packet);

    open(doc, source);
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(testing::one_op_log("removeXfa", "{}"))}).changed);
    const fs::path updated = write_update(doc, source, "updated-" + source.filename().string());
    const XfaState removed = xfa_state(updated, packet);
    EXPECT_FALSE(removed.xfa);
    EXPECT_FALSE(removed.needs_rendering);
    EXPECT_TRUE(removed.packet);

    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    const XfaState undone = xfa_state(write_out(doc, "undone.pdf"), packet);
    EXPECT_TRUE(undone.xfa && undone.needs_rendering);
    EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied);
    const XfaState redone = xfa_state(write_out(doc, "redone.pdf"), packet);
    EXPECT_FALSE(redone.xfa || redone.needs_rendering);

    // Taken once, there is nothing left to take.
    EXPECT_EQ(refusal(doc, testing::one_op_log("removeXfa", "{}")), "invalid-op");
    ++doc;
  }
}

}  // namespace
}  // namespace osmirapdf::engine::forms_test
