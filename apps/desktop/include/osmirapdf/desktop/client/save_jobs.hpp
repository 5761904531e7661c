#pragma once

// The desktop side of the engine's save jobs. The engine produces every saved file,
// copy and attachment and keeps the output until the desktop adopts or drops it;
// the desktop pulls the output out in chunks into one of its file writers. Nothing
// here touches a file. Every operation blocks its thread until the engine answers
// (at most the request time limit) and runs on the blocking pool only.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/error/system_error.hpp"
#include "osmirapdf/desktop/files/atomic_write.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kEngineSaveLogTarget = "osmirapdf_desktop_lib::engine::save";

// The most one read of an output asks for.
inline constexpr std::uint32_t kSaveChunk = 16'777'216;

// The answer of a save job, with the frame's body (a chunk, for Bytes).
struct SaveJobReply {
  records::SaveAnswer answer;
  syntax::Bytes body;
};

// One save job of a document of the window: UnknownDocument, before any engine is
// asked, for a document that is not the window's; the request sequence's failures;
// needs-password; the engine's Error by its kind; protocol for a reply of another
// event.
[[nodiscard]] std::expected<SaveJobReply, DesktopError> save_job_request(EngineClient& engines, std::string_view window,
                                                                         protocol::DocId doc, protocol::SaveJob job);

// An answer the job does not take: the warning "unexpected answer to a save from the
// engine: " with its debug text, and protocol.
DesktopError unexpected_save_answer(const records::SaveAnswer& answer);

// The Written answer of a producing job, or unexpected_save_answer.
[[nodiscard]] std::expected<records::SaveWritten, DesktopError> written_answer(const records::SaveAnswer& answer);

[[nodiscard]] std::expected<records::PlanReport, DesktopError> request_save_plan(EngineClient& engines,
                                                                                 std::string_view window,
                                                                                 protocol::DocId doc,
                                                                                 const records::SaveRequest& options);
// A copy of the document with the log's edits applied on top, left pending. The log
// is copied into wiping storage.
[[nodiscard]] std::expected<records::SaveWritten, DesktopError> request_copy_with_log_output(
    EngineClient& engines, std::string_view window, protocol::DocId doc, std::string_view log,
    const records::SaveRequest& options);
// A further document of a merge: a document of the window and the name its part takes.
struct MergeSourceDoc {
  protocol::DocId doc = 0;
  std::string name;
};
// A new document of the first document followed by the further ones, in order, left
// pending as the first document's output. Each further document must be the window's
// (UnknownDocument before any engine is asked) and travels with its kept password.
[[nodiscard]] std::expected<records::SaveWritten, DesktopError> request_merge_output(
    EngineClient& engines, std::string_view window, protocol::DocId doc, std::string_view name,
    std::span<const MergeSourceDoc> further, protocol::MergeOutline outline, protocol::MergeFields fields);
// A new document of these pages, in the order given, left pending.
[[nodiscard]] std::expected<records::SaveWritten, DesktopError> request_pages_output(
    EngineClient& engines, std::string_view window, protocol::DocId doc, std::span<const std::string> pages);
// The bytes of the attachment of this identifier, left pending.
[[nodiscard]] std::expected<records::SaveWritten, DesktopError> request_attachment_output(EngineClient& engines,
                                                                                          std::string_view window,
                                                                                          protocol::DocId doc,
                                                                                          std::string_view attachment);

// Takes every byte handed to it, or fails.
using SaveSink = std::function<std::expected<void, SystemError>(std::string_view bytes)>;

// The document's pending output of `len` bytes into the sink, one read in flight at
// a time, each of at most kSaveChunk bytes; a short chunk is continued from where it
// ended. The sink takes each chunk, in order, on another thread while the next is
// read, so a failing sink is seen when that read has come back: the read already in
// flight is the last one asked, and the sink's failure is what the pull returns. An engine failure is a write error with the command error's text; an empty
// chunk, or one longer than asked, is "the engine sent a save's bytes out of order";
// the sink's failure is returned unchanged. Nothing is asked for a length of 0.
[[nodiscard]] std::expected<void, SystemError> pull_save_output(EngineClient& engines, std::string_view window,
                                                                protocol::DocId doc, std::uint64_t len,
                                                                const SaveSink& sink);

// The byte source the file writers are given: pull_save_output into the writer. It
// holds the engines by reference: run it while they live.
ContentProducer save_output_source(EngineClient& engines, std::string window, protocol::DocId doc, std::uint64_t len);

// Tells the engine to forget the document's pending output; a failure is only
// logged, at debug.
void drop_save_output(EngineClient& engines, std::string_view window, protocol::DocId doc);

}  // namespace osmirapdf::desktop
