// Edit requests through the real engine program over pipes: the refusals made before
// anything runs, the requests that need no operation, and the security report of
// files qpdf protected, against what qpdf says of them.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/pdfinfo.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace edit = protocol::edit;
using Kind = protocol::ErrorKind;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using testing::EngineProcess;
using testing::qpdf_encryption;
using testing::secret_text;

class EngineEditsTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.handshake(); }

  protocol::EngineEvent ask(const protocol::EngineRequest& message) {
    engine.send(message);
    auto event = engine.next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    return event ? std::move(*event) : protocol::EngineEvent{event::Heartbeat{}};
  }
  protocol::EngineEvent open(protocol::DocId doc, const fs::path& file) {
    engine.serve_file(doc, file.string());
    return ask(request::Open{next_req++, doc, fs::file_size(file)});
  }
  protocol::EngineEvent edit_request(protocol::DocId doc, protocol::EditRequest request) {
    return ask(request::Edit{next_req++, doc, std::move(request)});
  }
  // The Error a refused edit answers: its kind and message.
  std::pair<Kind, std::string> refusal(protocol::DocId doc, protocol::EditRequest request) {
    const auto answer = edit_request(doc, std::move(request));
    const auto* error = std::get_if<event::Error>(&answer);
    if (error == nullptr) return {Kind::Invalid, "not an error"};
    return {error->kind, error->message};
  }
  // The report of an edit that must succeed.
  records::EditReport report(protocol::DocId doc, protocol::EditRequest request) {
    const auto answer = edit_request(doc, std::move(request));
    const auto* edited = std::get_if<event::Edited>(&answer);
    EXPECT_NE(edited, nullptr) << "answered with " << testing::answer_text(answer);
    return edited != nullptr ? edited->report : records::EditReport{};
  }
  Json security(protocol::DocId doc) {
    const auto answered = report(doc, edit::Security{});
    EXPECT_TRUE(answered.security.has_value());
    return Json::parse(answered.security.value_or("null"));
  }

  EngineProcess engine;
  protocol::ReqId next_req = 1;
  TempDir dir;
};

fs::path two_page_file(const fs::path& folder) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100.3 200.7] /Rotate 270 >>");
  pdf.table("/Size 5 /Root 1 0 R");
  const fs::path file = folder / "two-pages.pdf";
  osmirapdf::testing::write_file(file, pdf.bytes());
  return file;
}

TEST_F(EngineEditsTest, LogsAreRefusedBeforeAnythingRuns) {
  ASSERT_TRUE(std::holds_alternative<event::Opened>(open(1, two_page_file(dir.path()))));
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "invalid-op-log"},
      {R"({"ops":null})", "invalid-op-log"},
      {R"({"ops":[{"op":"a","op":"b"}]})", "invalid-op-log"},
      {R"({"ops":[]} x)", "invalid-op-log"},
      {R"({"ops":[{"op":"setEncryption","args":{"user":"u","owner":"o"}},{"op":"setInfo"}]})",
       "invalid-op"},
      {R"({"ops":[{"op":"removeEncryption"},{"op":"setEncryption"}]})", "invalid-op"},
  };
  for (const auto& [log, code] : cases) {
    EXPECT_EQ(refusal(1, edit::Apply{secret_text(log)}),
              std::make_pair(Kind::EditRefused, std::string(code)))
        << log;
  }
  EXPECT_EQ(refusal(1, edit::RedoProtection{}),
            std::make_pair(Kind::EditRefused, std::string("nothing-to-redo")));
  for (const std::string_view categories :
       {"", "{}", R"(["history","everything"])", R"([1])", R"(["history"] x)"}) {
    EXPECT_EQ(refusal(1, edit::PreviewSanitise{std::string(categories)}),
              std::make_pair(Kind::EditRefused, std::string("invalid-argument")))
        << categories;
  }
  EXPECT_EQ(refusal(9, edit::Security{}),
            std::make_pair(Kind::UnknownDocument, std::string("no such document")));
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineEditsTest, RequestsWithNothingToDoAnswerEveryPage) {
  ASSERT_TRUE(std::holds_alternative<event::Opened>(open(1, two_page_file(dir.path()))));
  const std::vector<records::EditedPage> pages{
      {"p:3 0", {612, 792, 0}},
      {"p:4 0", {200.7f, 100.3f, 270}},
  };
  for (protocol::EditRequest request :
       {protocol::EditRequest{edit::Undo{}}, protocol::EditRequest{edit::Redo{}},
        protocol::EditRequest{edit::CancelRewrite{}}}) {
    const auto answered = report(1, std::move(request));
    EXPECT_FALSE(answered.changed);
    EXPECT_FALSE(answered.reversal.has_value());
    EXPECT_FALSE(answered.security.has_value());
    ASSERT_EQ(answered.pages.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_FALSE(answered.pages[i].id.empty());
      EXPECT_EQ(answered.pages[i].size, pages[i].size);
    }
  }
  const std::string unprotected =
      R"({"forbidden":[],"info":null,"needsPassword":false,"pending":null,"pendingProtection":null})";
  EXPECT_EQ(report(1, edit::Security{}).security, unprotected);
  EXPECT_EQ(report(1, edit::CancelEncryption{}).security, unprotected);
  EXPECT_EQ(refusal(1, edit::AuthenticateOwner{secret_text("anything")}),
            std::make_pair(Kind::EditRefused, std::string("not-encrypted")));
  EXPECT_TRUE(engine.wait().lines.empty());
}

// The report decoded from the engine's Edited frame is the one record both programs
// share: every field as the engine filled it, the pages as the page list and pdfinfo
// give them.
TEST_F(EngineEditsTest, EditedReportOfACorpusFileCarriesEveryPage) {
  const fs::path file = osmirapdf::testing::corpus_file("clsguide.pdf");
  ASSERT_TRUE(std::holds_alternative<event::Opened>(open(1, file)));
  const auto described = ask(request::DescribePages{next_req++, 1});
  const auto* info = std::get_if<event::PageInfo>(&described);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->ids.size(), info->sizes.size());
  records::EditReport expected;
  for (std::size_t i = 0; i < info->ids.size(); ++i)
    expected.pages.push_back(records::EditedPage{info->ids[i], info->sizes[i]});
  EXPECT_EQ(report(1, edit::Undo{}), expected);

  const auto tool = osmirapdf::testing::pdfinfo_pages(file, expected.pages.size());
  ASSERT_EQ(tool.size(), expected.pages.size());
  for (std::size_t i = 0; i < expected.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const auto& page = tool.at(static_cast<int>(i + 1));
    const auto shown = osmirapdf::testing::shown_size(page);
    const records::PageDimensions& size = expected.pages[i].size;
    EXPECT_EQ(size.rotate, page.rotation);
    // Two decimals per coordinate as printed.
    EXPECT_NEAR(size.width, shown.width, 0.0101);
    EXPECT_NEAR(size.height, shown.height, 0.0101);
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineEditsTest, AWaitingDocumentAnswersNeedsPassword) {
  const fs::path file = dir.path() / "locked.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      run_command({"qpdf", "--encrypt", "u", "o", "256", "--", two_page_file(dir.path()).string(),
                   file.string()})));
  ASSERT_TRUE(std::holds_alternative<event::Opened>(open(1, file)));
  const auto req = next_req;
  EXPECT_EQ(edit_request(1, edit::Security{}),
            (protocol::EngineEvent{event::NeedsPassword{req, 1}}));
  EXPECT_TRUE(engine.wait().lines.empty());
}

std::string cipher_of(const std::map<std::string, std::string>& qpdf, const std::string& key) {
  const auto found = qpdf.find(key);
  // Revision 2 names no method: RC4 throughout.
  if (found == qpdf.end() || found->second == "RC4") return "rc4";
  if (found->second == "AESv2") return "aes-128";
  if (found->second == "AESv3") return "aes-256";
  return "identity";
}

TEST_F(EngineEditsTest, SecurityReportAgreesWithQpdf) {
  const fs::path source = osmirapdf::testing::corpus_file("README.pdf");
  struct Variant {
    std::vector<std::string> encryption;
    std::string user;
  };
  const Variant variants[] = {
      {{"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--print=n", "--modify=n",
        "--extract=n", "--annotate=n", "--"},
       "u"},
      {{"--encrypt", "u", "o", "128", "--use-aes=y", "--assemble=n", "--annotate=n", "--form=n",
        "--"},
       "u"},
      {{"--encrypt", "u", "o", "256", "--print=none", "--"}, "u"},
      {{"--encrypt", "", "o", "256", "--"}, ""},
  };
  // The report's flags by qpdf's names for them.
  const std::pair<std::string, std::string> flags[] = {
      {"print", "print low resolution"},
      {"printHighQuality", "print high resolution"},
      {"modify", "modify other"},
      {"copy", "extract for any purpose"},
      {"annotate", "modify annotations"},
      {"fillForms", "modify forms"},
      {"accessibility", "extract for accessibility"},
      {"assemble", "modify document assembly"},
  };
  protocol::DocId doc = 1;
  for (const auto& variant : variants) {
    const fs::path file = dir.path() / ("v" + std::to_string(doc) + ".pdf");
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), variant.encryption.begin(), variant.encryption.end());
    argv.insert(argv.end(), {source.string(), file.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(argv)));
    SCOPED_TRACE(fmt::format("{}", fmt::join(variant.encryption, " ")));
    const auto qpdf = qpdf_encryption(file, variant.user);

    const auto opened = open(doc, file);
    ASSERT_TRUE(std::holds_alternative<event::Opened>(opened));
    if (!variant.user.empty()) {
      ASSERT_TRUE(std::holds_alternative<event::Unlocked>(
          ask(request::Unlock{next_req++, doc, secret_text(variant.user)})));
    }
    const Json described = security(doc);
    const Json& info = described.at("info");
    EXPECT_EQ(info.at("permissionBits").get<std::uint64_t>(),
              static_cast<std::uint32_t>(std::stoi(qpdf.at("P"))));
    EXPECT_EQ(info.at("revision").get<int>(), std::stoi(qpdf.at("R")));
    EXPECT_EQ(info.at("streamCipher"), cipher_of(qpdf, "stream encryption method"));
    EXPECT_EQ(info.at("stringCipher"), cipher_of(qpdf, "string encryption method"));
    EXPECT_EQ(info.at("openedWith"), "user");
    EXPECT_EQ(info.at("handler"), "Standard");
    Json forbidden = Json::array();
    for (const auto& [flag, line] : flags) {
      EXPECT_EQ(info.at("permissions").at(flag).get<bool>(), qpdf.at(line) == "allowed") << flag;
    }
    const std::pair<std::string, std::string> categories[] = {{"comment", "annotate"},
                                                              {"edit", "modify"},
                                                              {"organise", "assemble"},
                                                              {"fill", "fillForms"}};
    for (const auto& [category, flag] : categories) {
      if (!info.at("permissions").at(flag).get<bool>()) forbidden.push_back(category);
    }
    EXPECT_EQ(described.at("forbidden"), forbidden);
    EXPECT_EQ(described.at("needsPassword"), !variant.user.empty());
    EXPECT_EQ(described.at("pending"), nullptr);
    EXPECT_EQ(described.at("pendingProtection"), nullptr);

    // The user password is not the owner's; the owner's lifts every restriction.
    const auto wrong = refusal(doc, edit::AuthenticateOwner{secret_text("u")});
    EXPECT_EQ(wrong.first, Kind::EditRefused);
    EXPECT_EQ(wrong.second, "wrong-password");
    const auto owner = report(doc, edit::AuthenticateOwner{secret_text("o")});
    ASSERT_TRUE(owner.security.has_value());
    const Json authenticated = Json::parse(*owner.security);
    EXPECT_EQ(authenticated.at("forbidden"), Json::array());
    EXPECT_EQ(authenticated.at("info").at("openedWith"), "owner");
    EXPECT_EQ(authenticated.at("needsPassword"), !variant.user.empty());
    ++doc;
  }
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineEditsTest, AForbiddenCategoryRefusesTheWholeLog) {
  const fs::path file = dir.path() / "no-assembly.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      run_command({"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--assemble=n", "--",
                   two_page_file(dir.path()).string(), file.string()})));
  ASSERT_TRUE(std::holds_alternative<event::Opened>(open(1, file)));
  ASSERT_TRUE(std::holds_alternative<event::Unlocked>(
      ask(request::Unlock{next_req++, 1, secret_text("u")})));
  EXPECT_EQ(security(1).at("forbidden"), Json::array({"organise"}));
  EXPECT_EQ(refusal(1, edit::Apply{secret_text(
                           R"({"v":1,"ops":[{"op":"setInfo"},{"op":"rotatePage","args":{}}]})")}),
            std::make_pair(Kind::EditRefused, std::string("edit-forbidden")));
  // The owner password lifts the restriction: the log gets past the check.
  ASSERT_FALSE(report(1, edit::AuthenticateOwner{secret_text("o")}).changed);
  EXPECT_NE(refusal(1, edit::Apply{secret_text(R"({"v":1,"ops":[{"op":"rotatePage"}]})")}).second,
            "edit-forbidden");
  EXPECT_TRUE(engine.wait().lines.empty());
}

}  // namespace
}  // namespace osmirapdf::engine
