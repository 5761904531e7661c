#pragma once

// One engine program over pipes for the edit tests: open a file, send a blob, apply a
// log or undo and redo, ask a query, save and fetch the written bytes, or write the document out
// whole into a file that qpdf checks; and the bytes of a save made in this process.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::testing {

// A log of one operation, its arguments given as JSON text.
inline std::string one_op_log(std::string_view op, std::string_view args) {
  return R"({"v":1,"ops":[{"op":")" + std::string(op) + R"(","args":)" + std::string(args) + "}]}";
}

// A log of operations, each given as its JSON text.
inline std::string log_of(const std::vector<std::string>& ops) {
  std::string text = R"({"v":1,"ops":[)";
  for (std::size_t i = 0; i < ops.size(); ++i) text += (i == 0 ? "" : ",") + ops[i];
  return text + "]}";
}

// qpdf --check of a file saved as an update of `original` warns of nothing: it exits 0,
// unless the original itself made qpdf warn.
inline void expect_update_checks_clean(const std::filesystem::path& saved, const std::filesystem::path& original,
                                       const std::string& password = "") {
  const auto check = [&](const std::filesystem::path& file) {
    std::vector<std::string> argv{"qpdf", "--check"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(file.string());
    return osmirapdf::testing::cached_command(argv);
  };
  const auto checked = check(saved);
  EXPECT_LE(checked.exit_code, check(original).exit_code == 0 ? 0 : 3) << saved << ": " << checked.output;
}

class EngineEditSession : public ::testing::Test {
 protected:
  void SetUp() override { engine.handshake(); }

  protocol::EngineEvent ask(const protocol::EngineRequest& message) {
    engine.send(message);
    auto event = engine.next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    return event ? std::move(*event) : protocol::EngineEvent{protocol::event::Heartbeat{}};
  }
  void open(protocol::DocId doc, const std::filesystem::path& file) {
    engine.serve_file(doc, file.string());
    const auto opened = ask(protocol::request::Open{next_req++, doc, std::filesystem::file_size(file)});
    ASSERT_TRUE(std::holds_alternative<protocol::event::Opened>(opened)) << answer_text(opened);
  }
  records::EditReport report(protocol::DocId doc, protocol::EditRequest request) {
    const auto answer = ask(protocol::request::Edit{next_req++, doc, std::move(request)});
    const auto* edited = std::get_if<protocol::event::Edited>(&answer);
    EXPECT_NE(edited, nullptr) << "answered with " << answer_text(answer);
    return edited != nullptr ? edited->report : records::EditReport{};
  }
  // Whether the save plan finds nothing to save.
  bool plan_unchanged(protocol::DocId doc) {
    const auto planned = saved(doc, protocol::save_job::Plan{{}});
    const auto* plan = std::get_if<records::answer::Planned>(&planned);
    EXPECT_NE(plan, nullptr);
    return plan != nullptr && plan->report.unchanged;
  }
  // The bytes sent with the edits to come; answers their blob ID.
  std::string add_blob(protocol::DocId doc, const std::string& bytes) {
    engine.send(protocol::request::AddBlob{next_req++, doc}, bytes);
    const auto answer = engine.next_event();
    const auto* added = answer ? std::get_if<protocol::event::BlobAdded>(&*answer) : nullptr;
    EXPECT_NE(added, nullptr);
    return added != nullptr ? added->blob : "";
  }
  // The page's ID, asked of an undo with nothing to undo.
  std::string page_id(protocol::DocId doc, std::size_t index = 0) {
    return report(doc, protocol::edit::Undo{}).pages.at(index).id;
  }
  // The refusal's message, which is its code.
  std::string refusal(protocol::DocId doc, const std::string& log) {
    const auto answer = ask(protocol::request::Edit{next_req++, doc, protocol::edit::Apply{secret_text(log)}});
    const auto* error = std::get_if<protocol::event::Error>(&answer);
    if (error == nullptr) return "not refused";
    EXPECT_EQ(error->kind, protocol::ErrorKind::EditRefused);
    return error->message;
  }
  protocol::EngineEvent save(protocol::DocId doc, protocol::SaveJob job) {
    return ask(protocol::request::Save{next_req++, doc, std::move(job)});
  }
  records::SaveAnswer saved(protocol::DocId doc, protocol::SaveJob job) {
    const auto answer = save(doc, std::move(job));
    const auto* done = std::get_if<protocol::event::Saved>(&answer);
    EXPECT_NE(done, nullptr) << "answered with " << answer_text(answer);
    return done != nullptr ? done->answer : records::SaveAnswer{};
  }
  std::optional<std::string> fetch(protocol::DocId doc, std::uint64_t offset, std::uint32_t len) {
    const auto answer = saved(doc, protocol::save_job::Fetch{offset, len});
    if (!std::holds_alternative<records::answer::Bytes>(answer)) return std::nullopt;
    return engine.last_body();
  }
  // The pending output, fetched in chunks of `chunk` bytes.
  std::string fetch_all(protocol::DocId doc, std::uint64_t len, std::uint32_t chunk) {
    std::string bytes;
    while (bytes.size() < len) {
      const auto piece = fetch(doc, bytes.size(), chunk);
      if (!piece || piece->empty()) break;
      bytes += *piece;
    }
    return bytes;
  }
  // The document written whole and fetched into the test's folder under `name`; the
  // file passes qpdf --check. The pending output is dropped, so the document stays
  // the one opened, with its history.
  // `over_signature`: the save may break the signatures it finds (a stand-in
  // signature signs nothing, so any save over one must say so).
  std::filesystem::path write_out(protocol::DocId doc, const std::string& name, bool over_signature = false) {
    records::SaveRequest request;
    request.rewrite = true;
    request.invalidate_signatures = over_signature;
    const auto answer = saved(doc, protocol::save_job::Write{request});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    const std::string bytes = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const std::filesystem::path path = dir.path() / name;
    osmirapdf::testing::write_file(path, bytes);
    const auto checked = osmirapdf::testing::cached_command({"qpdf", "--check", path.string()});
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(checked)) << name << ": " << checked.output;
    return path;
  }
  // The document saved as an update onto `original` into the test's folder under
  // `name`; qpdf checks it clean. The pending output is dropped, as in write_out. A
  // stand-in signature's bytes sign nothing, so a save over one says so first.
  std::filesystem::path write_update(protocol::DocId doc, const std::filesystem::path& original,
                                     const std::string& name, bool over_signature = false) {
    records::SaveRequest request;
    request.invalidate_signatures = over_signature;
    const auto answer = saved(doc, protocol::save_job::Write{request});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    std::string tail;
    if (written != nullptr) {
      EXPECT_EQ(written->written.mode, records::SaveMode::Incremental);
      tail = fetch_all(doc, written->written.len, 16u << 20);
    }
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const std::filesystem::path path = dir.path() / name;
    osmirapdf::testing::write_file(path, osmirapdf::testing::read_file(original) + tail);
    expect_update_checks_clean(path, original);
    return path;
  }
  nlohmann::json query_json(protocol::DocId doc, protocol::Query query) {
    const auto answer = ask(protocol::request::Query{next_req++, doc, std::move(query)});
    const auto* answered = std::get_if<protocol::event::Answer>(&answer);
    EXPECT_NE(answered, nullptr) << answer_text(answer);
    return answered != nullptr ? nlohmann::json::parse(answered->json) : nlohmann::json();
  }

  EngineProcess engine;
  protocol::ReqId next_req = 1;
  osmirapdf::testing::TempDir dir;
};

// The saved file: the base bytes and the appended section for an incremental save.
inline std::string saved_file_bytes(Document& document, const std::string& original, bool full_rewrite) {
  SaveChoices request;
  request.full_rewrite = full_rewrite;
  auto written = handle_save(document, request);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
  if (!written) return {};
  const auto save = save::written_save(*written);
  const std::string appended(save->bytes->begin(), save->bytes->end());
  return save->mode == records::SaveMode::Incremental ? original + appended : appended;
}

}  // namespace osmirapdf::engine::testing
