// Certifications and field locks written with their signature, through the real engine
// over pipes on a reportlab form with the text fields a and b and the unsigned
// signature fields approve and second: qpdf's JSON shows the transforms, /Perms and the
// locked fields' ReadOnly flag; pdfsig calls each signature valid; and the Plan job
// refuses the later saves a signature does not allow, while those it allows are
// appended and keep pdfsig's verdict.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/form_checks.hpp"

namespace osmirapdf::engine::certify_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace save_job = protocol::save_job;
using osmirapdf::testing::read_file;
using testing::form_check;
using testing::secret_text;

constexpr std::string_view kValid = "Signature is Valid.";
constexpr std::string_view kTotal = "Total document signed";

struct Form {
  fs::path file;
  int a = 0;
  int b = 0;
  int approve = 0;
  int second = 0;
};

std::string field_id(int number) { return "f" + std::to_string(number) + ".0"; }

std::string sign_op(int field, std::string_view params = "") {
  return R"({"op":"sign","args":{"target":{"kind":"field","field":")" + field_id(field) +
         R"("},"params":{"claimedTime":"D:20260101120000Z")" + (params.empty() ? "" : ",") + std::string(params) +
         "}}}";
}
std::string fill_op(int field, std::string_view value) {
  return R"({"op":"setFieldValue","args":{"field":")" + field_id(field) + R"(","value":{"type":"text","value":")" +
         std::string(value) + R"("}}})";
}
std::string hide_op(int field) {
  return R"({"op":"setFieldHidden","args":{"field":")" + field_id(field) + R"(","hidden":true}})";
}
std::string create_op(const std::string& page) {
  return R"({"op":"createField","args":{"name":"c","kind":{"type":"text"},"widgets":[{"page":")" + page +
         R"(","rect":[20,160,220,190]}]}})";
}

std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

class EngineCertifyTest : public testing::EngineFormSession {
 protected:
  void SetUp() override {
    EngineFormSession::SetUp();
    if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  }

  // The form, its approve field given a /Lock of `lock_args` (action and names) when any.
  Form make_form(const std::string& name, std::vector<std::string> lock_args = {}) {
    Form form{dir.path() / name};
    std::vector<std::string> args = {"form", form.file.string()};
    args.insert(args.end(), lock_args.begin(), lock_args.end());
    const auto numbers = testing::numbers_in(form_check("certify_check.py", args));
    EXPECT_EQ(numbers.size(), 4u);
    if (numbers.size() == 4) {
      form.a = numbers[0];
      form.b = numbers[1];
      form.approve = numbers[2];
      form.second = numbers[3];
    }
    return form;
  }

  // The held signing completed and adopted: the file of `base` and the signed update.
  fs::path signed_file(protocol::DocId doc, const fs::path& base, const std::string& name) {
    const auto answer = saved(doc, save_job::WriteSigned{{}, secret_text(read_file(signer.dir() / "id.p12")),
                                                         secret_text("pw")});
    return adopted(doc, answer, base, name);
  }
  // The document saved as an update of `base` and adopted.
  fs::path saved_update(protocol::DocId doc, const fs::path& base, const std::string& name) {
    return adopted(doc, saved(doc, save_job::Write{{}}), base, name);
  }
  fs::path adopted(protocol::DocId doc, const records::SaveAnswer& answer, const fs::path& base,
                   const std::string& name) {
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    const std::string tail = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Adopted>(saved(doc, save_job::Adopt{})));
    const fs::path path = dir.path() / name;
    osmirapdf::testing::write_file(path, read_file(base) + tail);
    testing::expect_update_checks_clean(path, base);
    return path;
  }

  // The Plan job's refusal of the document's next save, or "" when it would append
  // without invalidating a signature.
  std::string plan_refusal(protocol::DocId doc) {
    const auto planned = saved(doc, save_job::Plan{{}});
    const auto* plan = std::get_if<records::answer::Planned>(&planned);
    EXPECT_NE(plan, nullptr);
    if (plan == nullptr) return "no plan";
    if (plan->report.refusal) return *plan->report.refusal;
    EXPECT_TRUE(plan->report.would_invalidate.empty());
    EXPECT_EQ(plan->report.mode, records::SaveMode::Incremental);
    return "";
  }

  std::string signed_state(const fs::path& file) { return form_check("certify_check.py", {"signed", file.string()}); }

  osmirapdf::testing::Signer signer;
};

// At each level a certification writes its DocMDP transform and /Perms; a later fill
// passes from formFill up, a hidden field only under annotate, a new field never, and
// what passes is appended with the certification still valid. A document certified
// once takes no second certification.
TEST_F(EngineCertifyTest, ACertificationHoldsEveryLaterSaveToItsLevel) {
  const Form form = make_form("form.pdf");
  struct Row {
    std::string level;
    int p;
    bool fill;
    bool hide;
  };
  const std::vector<Row> rows = {
      {"noChanges", 1, false, false},
      {"formFill", 2, true, false},
      {"annotate", 3, true, true},
  };
  protocol::DocId doc = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    open(doc, form.file);
    const std::string page = page_id(doc);
    EXPECT_FALSE(report(doc, edit::Apply{secret_text(testing::log_of(
                                 {sign_op(form.approve, R"("certify":")" + row.level + R"(")")}))})
                     .changed);
    const fs::path certified = signed_file(doc, form.file, row.level + ".pdf");
    EXPECT_EQ(signed_state(certified), "perms approve\na\nb\napprove DocMDP/P" + std::to_string(row.p) + "\nsecond");
    const std::string verdict = signer.check(certified);
    EXPECT_NE(verdict.find(kValid), std::string::npos) << verdict;
    EXPECT_NE(verdict.find(kTotal), std::string::npos) << verdict;

    struct Change {
      std::string what;
      std::string op;
      bool allowed;
    };
    const std::vector<Change> changes = {
        {"a fill", fill_op(form.a, "Grace"), row.fill},
        {"a hidden field", hide_op(form.a), row.hide},
        {"a new field", create_op(page), false},
    };
    for (const Change& change : changes) {
      SCOPED_TRACE(change.what);
      apply(doc, {change.op});
      EXPECT_EQ(plan_refusal(doc), change.allowed ? "" : "would-invalidate-signatures");
      if (change.allowed) {
        const fs::path later = write_update(doc, certified, row.level + "-later.pdf");
        const std::string kept = signer.check(later);
        EXPECT_NE(kept.find(kValid), std::string::npos) << kept;
        EXPECT_EQ(kept.find(kTotal), std::string::npos) << kept;
      }
      undo(doc);
    }
    EXPECT_EQ(refusal(doc, testing::log_of({sign_op(form.second, R"("certify":"annotate")")})),
              "sign-certify-not-first");
    ++doc;
  }
}

// A lock on a of the signing's own: a becomes read-only and its fill is refused, b is
// filled and appended, and a second approval over both keeps the first one's bytes.
TEST_F(EngineCertifyTest, ALockedFieldIsReadOnlyAndASecondApprovalKeepsTheFirst) {
  const Form form = make_form("form.pdf");
  open(1, form.file);
  EXPECT_FALSE(report(1, edit::Apply{secret_text(testing::log_of(
                             {sign_op(form.approve, R"("lock":{"action":"include","fields":["a"]})")}))})
                   .changed);
  const fs::path locked = signed_file(1, form.file, "locked.pdf");
  EXPECT_EQ(signed_state(locked), "perms -\na ro\nb\napprove FieldMDP/Include[a]\nsecond");

  apply(1, {fill_op(form.a, "Grace")});
  EXPECT_EQ(plan_refusal(1), "would-invalidate-signatures");
  undo(1);
  apply(1, {fill_op(form.b, "Ada")});
  EXPECT_EQ(plan_refusal(1), "");
  const fs::path filled = saved_update(1, locked, "filled.pdf");
  const std::string kept = signer.check(filled);
  EXPECT_NE(kept.find(kValid), std::string::npos) << kept;
  EXPECT_EQ(kept.find(kTotal), std::string::npos) << kept;

  EXPECT_FALSE(report(1, edit::Apply{secret_text(testing::log_of({sign_op(form.second)}))}).changed);
  EXPECT_EQ(plan_refusal(1), "");
  const fs::path both = signed_file(1, filled, "both.pdf");
  const std::string verdict = signer.check(both);
  EXPECT_EQ(count_of(verdict, kValid), 2u) << verdict;
  EXPECT_EQ(count_of(verdict, kTotal), 1u) << verdict;
  const auto signatures = signer.report(both);
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(signatures[0].field, "approve");
  EXPECT_LT(signatures[0].signed_end, signatures[1].signed_end);
  EXPECT_EQ(read_file(both).substr(0, signatures[0].signed_end), read_file(locked).substr(0, signatures[0].signed_end));
  EXPECT_EQ(signed_state(both), "perms -\na ro\nb\napprove FieldMDP/Include[a]\nsecond");
}

// A lock naming only fields the form lacks locks none and is written as given; the
// field's own /Lock, Exclude over none, locks every other field; a lock of all
// fields makes the second signature field read-only, and its signing is refused.
TEST_F(EngineCertifyTest, LocksOfNamesTheFormLacksOfTheFieldItselfAndOfAll) {
  const Form form = make_form("form.pdf");
  open(1, form.file);
  EXPECT_FALSE(report(1, edit::Apply{secret_text(testing::log_of(
                             {sign_op(form.approve, R"("lock":{"action":"include","fields":["nobody"]})")}))})
                   .changed);
  EXPECT_EQ(signed_state(signed_file(1, form.file, "nobody.pdf")),
            "perms -\na\nb\napprove FieldMDP/Include[nobody]\nsecond");

  const Form own = make_form("own.pdf", {"Exclude"});
  open(2, own.file);
  EXPECT_FALSE(report(2, edit::Apply{secret_text(testing::log_of({sign_op(own.approve)}))}).changed);
  EXPECT_EQ(signed_state(signed_file(2, own.file, "own-signed.pdf")),
            "perms -\na ro\nb ro\napprove FieldMDP/Exclude[]\nsecond ro");

  open(3, form.file);
  EXPECT_FALSE(
      report(3, edit::Apply{secret_text(testing::log_of({sign_op(form.approve, R"("lock":{"action":"all"})")}))})
          .changed);
  const fs::path all = signed_file(3, form.file, "all.pdf");
  EXPECT_EQ(signed_state(all), "perms -\na ro\nb ro\napprove FieldMDP/All\nsecond ro");
  EXPECT_FALSE(report(3, edit::Apply{secret_text(testing::log_of({sign_op(form.second)}))}).changed);
  EXPECT_EQ(plan_refusal(3), "would-invalidate-signatures");
}

}  // namespace
}  // namespace osmirapdf::engine::certify_test
