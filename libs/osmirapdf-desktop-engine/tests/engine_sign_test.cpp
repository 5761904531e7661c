// Signing requests through the real engine program over pipes, on a pikepdf form whose
// signature field the engine gave a lock and seed values, on a copy pdfsig signed and
// on copies whose usage rights or lock only pikepdf wrote: a request that fits is held
// without writing an object, and keeps the save from being a no-op; one that does not
// is refused with nothing held. A field made for the signing is saved signed as an
// update qpdf checks clean, and leaves with its undo.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine::sign_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using osmirapdf::testing::run_command;
using testing::log_of;
using testing::secret_text;

std::vector<int> made_numbers(const std::vector<std::string>& args) {
  const fs::path script = fs::path(OSMIRA_FORM_FILL_CHECK).parent_path() / "field_definition_check.py";
  std::vector<std::string> argv = {osmirapdf::testing::python3(), script.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = run_command(argv);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  std::vector<int> numbers;
  std::istringstream in(ran.output);
  for (int number = 0; in >> number;) numbers.push_back(number);
  return numbers;
}

// pikepdf's copy of the file with one change made by the given Python statement over
// `pdf`.
fs::path pikepdf_copy(const fs::path& from, const fs::path& to, const std::string& statement) {
  const std::string script = "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n" + statement + "\npdf.save(sys.argv[2])\n";
  const auto ran = run_command({osmirapdf::testing::python3(), "-c", script, from.string(), to.string()});
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return to;
}

// The object number of the top-level field of that name, as pikepdf reads the file:
// pikepdf's copies may number their objects anew.
int field_number(const fs::path& file, const std::string& name) {
  const auto ran = run_command({osmirapdf::testing::python3(), "-c",
                                "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\n"
                                "print([f for f in pdf.Root.AcroForm.Fields if str(f.T)==sys.argv[2]][0].objgen[0])",
                                file.string(), name});
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return ran.exit_code == 0 ? std::stoi(ran.output) : 0;
}

std::string sign_op(int field, std::string_view params = "") {
  return R"({"op":"sign","args":{"target":{"kind":"field","field":"f)" + std::to_string(field) +
         R"(.0"},"params":{"claimedTime":"D:20260101120000Z")" + (params.empty() ? "" : ",") + std::string(params) +
         "}}}";
}

class EngineSignTest : public testing::EngineEditSession {
 protected:
  void expect_nothing_to_undo(protocol::DocId doc) {
    EXPECT_NE(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
  }
  // The held signing completed as an update of `original`, which is then dropped, so
  // that the document keeps its history and the signing.
  fs::path write_signed_update(protocol::DocId doc, const fs::path& original, const std::string& name,
                               const osmirapdf::testing::Signer& signer) {
    const auto answer = saved(doc, protocol::save_job::WriteSigned{
                                       {}, secret_text(osmirapdf::testing::read_file(signer.dir() / "id.p12")),
                                       secret_text("pw")});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    const std::string tail = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const fs::path path = dir.path() / name;
    osmirapdf::testing::write_file(path, osmirapdf::testing::read_file(original) + tail);
    testing::expect_update_checks_clean(path, original);
    return path;
  }
};

TEST_F(EngineSignTest, ASigningThatFitsItsFieldIsHeldWithoutWritingAnObject) {
  const fs::path form = dir.path() / "signatures.pdf";
  const auto numbers = made_numbers({"signatures", form.string()});
  ASSERT_EQ(numbers.size(), 4u);
  const int approve = numbers[0];
  const int a = field_number(form, "a");
  const std::string lock = R"("lock":{"action":"include","fields":["a"],"permission":2})";

  // The engine gives the field its lock and seed values; the signing then names them.
  open(1, form);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({R"({"op":"updateFieldDef","args":{"field":"f)" +
                                                       std::to_string(approve) + R"(.0",)" + lock +
                                                       R"(,"seed":{"mdp":2}}})"}))})
                  .changed);
  const fs::path locked = write_update(1, form, "locked.pdf");

  open(2, locked);
  EXPECT_TRUE(plan_unchanged(2));
  const records::EditReport signing = report(2, edit::Apply{secret_text(log_of({sign_op(approve, lock + R"(,"certify":"formFill")")}))});
  EXPECT_FALSE(signing.changed);
  EXPECT_FALSE(plan_unchanged(2));

  // A later edit undone keeps the request; the save still has it to complete.
  EXPECT_TRUE(report(2, edit::Apply{secret_text(log_of({R"({"op":"setFieldHidden","args":{"field":"f)" +
                                                       std::to_string(a) + R"(.0","hidden":true}})"}))})
                  .changed);
  EXPECT_EQ(report(2, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_FALSE(plan_unchanged(2));

  // Refusals, each with nothing held beside the request already there: the field's
  // lock and seed values, the document, the field.
  struct Row {
    std::string what;
    int field;
    std::string params;
    std::string code;
  };
  const std::vector<Row> rows = {
      {"a reserve past 1 MiB", approve, R"("reserve":1048577,"certify":"formFill")", "invalid-op"},
      {"no PAdES with the default sub-filter", approve, R"("level":"none","certify":"formFill")", "invalid-op"},
      {"a text field", a, "", "invalid-op"},
      {"a different lock", approve, R"("lock":{"action":"all"},"certify":"formFill")", "invalid-op"},
      {"another certification than the seed's", approve, R"("certify":"annotate")", "invalid-op"},
      {"no certification though the seed asks", approve, "", "invalid-op"},
      {"an unknown field", 999, "", "unknown-field"},
  };
  open(3, locked);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(refusal(3, log_of({sign_op(row.field, row.params)})), row.code);
  }
  expect_nothing_to_undo(3);
  EXPECT_TRUE(plan_unchanged(3));

  // An approval seed takes no certification.
  const fs::path approval = pikepdf_copy(locked, dir.path() / "approval.pdf",
                                        "f=[x for x in pdf.Root.AcroForm.Fields if str(x.T)=='approve'][0]\nf.SV.MDP.P=0");
  open(4, approval);
  EXPECT_EQ(refusal(4, log_of({sign_op(field_number(approval, "approve"), R"("certify":"noChanges")")})), "invalid-op");
  EXPECT_FALSE(report(4, edit::Apply{secret_text(log_of({sign_op(field_number(approval, "approve"))}))}).changed);
  EXPECT_FALSE(plan_unchanged(4));

  // A lock the form reader cannot take is never replaced.
  const fs::path bad_lock = pikepdf_copy(form, dir.path() / "badlock.pdf",
                                        "f=[x for x in pdf.Root.AcroForm.Fields if str(x.T)=='approve'][0]\nf.Lock=5");
  open(5, bad_lock);
  const int unreadable = field_number(bad_lock, "approve");
  EXPECT_EQ(refusal(5, log_of({sign_op(unreadable)})), "invalid-op");
  EXPECT_EQ(refusal(5, log_of({sign_op(unreadable, R"("lock":{"action":"all"})")})), "invalid-op");
  EXPECT_TRUE(plan_unchanged(5));
}

TEST_F(EngineSignTest, AFileSignedOrGivenUsageRightsTakesNoCertification) {
  const fs::path form = dir.path() / "signatures.pdf";
  ASSERT_EQ(made_numbers({"signatures", form.string()}).size(), 4u);

  const fs::path rights = pikepdf_copy(form, dir.path() / "rights.pdf",
                                      "pdf.Root.Perms=pikepdf.Dictionary({'/UR3':pdf.make_indirect(pikepdf.Dictionary("
                                      "{'/Type':pikepdf.Name.Sig}))})");
  open(1, rights);
  EXPECT_EQ(refusal(1, log_of({sign_op(field_number(rights, "approve"), R"("certify":"formFill")")})),
            "sign-certify-not-first");
  EXPECT_FALSE(report(1, edit::Apply{secret_text(log_of({sign_op(field_number(rights, "approve"))}))}).changed);

  osmirapdf::testing::Signer signer;
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  const fs::path signed_copy = dir.path() / "signed.pdf";
  ASSERT_TRUE(signer.sign(form, signed_copy, "seal"));
  open(2, signed_copy);
  const int approve = field_number(signed_copy, "approve");
  EXPECT_EQ(refusal(2, log_of({sign_op(approve, R"("certify":"noChanges")")})), "sign-certify-not-first");
  EXPECT_EQ(refusal(2, log_of({sign_op(field_number(signed_copy, "seal"), R"("lock":{"action":"all"})")})),
            "sign-field-signed");
  EXPECT_TRUE(plan_unchanged(2));
  // An approval beside the signature is still taken.
  EXPECT_FALSE(report(2, edit::Apply{secret_text(log_of({sign_op(approve)}))}).changed);
  EXPECT_FALSE(plan_unchanged(2));
}

// The field's entries and its widget's flags and the form's /SigFlags, as pikepdf reads them.
std::string new_field_entries(const fs::path& file, const std::string& name) {
  const auto ran = run_command({osmirapdf::testing::python3(), "-c",
                                "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1])\nform=pdf.Root.AcroForm\n"
                                "f=[x for x in form.Fields if str(x.get('/T',''))==sys.argv[2]]\n"
                                "print(len(f), f[0].FT if f else '', int(f[0].F) if f else '', int(form.SigFlags))",
                                file.string(), name});
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return ran.output.substr(0, ran.output.find_last_not_of('\n') + 1);
}

TEST_F(EngineSignTest, ANewFieldMadeForTheSigningLeavesWithItsUndo) {
  osmirapdf::testing::Signer signer;
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  const fs::path form = dir.path() / "signatures.pdf";
  ASSERT_EQ(made_numbers({"signatures", form.string()}).size(), 4u);
  open(1, form);
  const std::string page = page_id(1);
  const auto new_field = [&](const std::string& name) {
    return R"({"op":"sign","args":{"target":{"kind":"newField","page":")" + page +
           R"(","rect":[30,30,30,30],"name":")" + name + R"("},"params":{"claimedTime":"D:20260101120000Z"}}})";
  };
  // Two signings in one log: both fields are made, the second is the one held.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({new_field("first"), new_field("seal")}))}).changed);
  EXPECT_FALSE(plan_unchanged(1));
  const fs::path made = write_signed_update(1, form, "new-field.pdf", signer);
  EXPECT_EQ(new_field_entries(made, "seal"), "1 /Sig 132 3");

  EXPECT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_TRUE(plan_unchanged(1));
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=acroform", write_out(1, "undone.pdf").string()});
  EXPECT_EQ(listed.output.find("\"seal\""), std::string::npos) << listed.output;
  EXPECT_EQ(report(1, edit::Redo{}).reversal, records::Reversal::Applied);
  EXPECT_EQ(new_field_entries(write_update(1, form, "redone.pdf"), "seal"), "1 /Sig 132 1");
}

}  // namespace
}  // namespace osmirapdf::engine::sign_test
