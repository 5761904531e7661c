#pragma once

// The thread "engine-worker": it alone owns the open documents, takes one job at a
// time from the queue, runs it to its end and answers it with events. Page texts
// asked one after another are the exception: it takes them together and reads them
// with its helper threads, each from a copy of the document's reading state.

#include <array>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/loop/read_registry.hpp"
#include "osmirapdf/engine/queries/document_info.hpp"
#include "osmirapdf/engine/worker/failure.hpp"
#include "osmirapdf/engine/worker/job_queue.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::save {
struct WrittenSave;
}  // namespace osmirapdf::save

namespace osmirapdf::engine {

// Filled in by the family that reads files; only pointers are held here.
class RemoteSource;

using osmirapdf::BlobId;

// What the worker keeps of an open document.
struct OpenDocument {
  // Set by the open; read through `source`. The blobs and the other documents' files
  // an edit refers to are its edit inputs.
  std::shared_ptr<Document> document;
  // None when rendering is off, the renderer could not open the file, or neither the
  // page list nor a drawing was asked for yet: the renderer's open is taken after the
  // first of them is answered.
  std::unique_ptr<render::RenderDocument> renderer;
  // Set by the open, cleared once the renderer's open was taken.
  bool renderer_pending = false;
  // The renderer's own open, run on a thread of its own from the moment the file
  // opened, so that its second reading of the cross-reference data overlaps the page
  // count and the page list instead of delaying the first tile.
  std::future<std::expected<std::unique_ptr<render::RenderDocument>, render::RendererError>>
      renderer_opening;
  // What the document was opened with, for that later open; wiped on release.
  std::optional<syntax::SecretBytes> open_password;
  // Passwords that opened the document or that its applied encryptions named, each
  // once; they reopen the renderer after an encrypting save.
  std::vector<syntax::SecretBytes> kept_passwords;
  // The applied logs that set or removed encryption, oldest first, at most 64.
  std::vector<syntax::SecretBytes> protection_history;
  // The logs withdrawn from that list, newest last, waiting to be redone.
  std::vector<syntax::SecretBytes> protection_redo;
  // Whether the present bytes need a password to open: asked once, then kept.
  std::optional<bool> needs_password;
  std::shared_ptr<RemoteSource> source;
  std::uint32_t page_count = 0;
  // The output of the last save job, until it is adopted or dropped, or an edit job
  // makes it stale.
  std::shared_ptr<const save::WrittenSave> pending_output;
  // That output is the document's own save: the session carries its saved-not-rebased
  // mark, and no edit starts until the output is adopted or dropped.
  bool pending_is_save = false;
  // The record of the last description, until an edit or an adopted save changes
  // what it describes.
  std::optional<DocumentInfo> metadata_scan;
  // The largest attachment the reader decodes: the Hello's stream limit at the open.
  std::uint64_t attachment_limit = 0;
  bool encrypted = false;
  bool repaired = false;
  bool diverged = false;
};

// A document that waits for its password: only its byte source, so that an unlock
// opens it again without reading the file anew.
struct LockedDocument {
  std::shared_ptr<RemoteSource> source;
};

using DocumentSlot = std::variant<LockedDocument, std::unique_ptr<OpenDocument>>;

// Keyed by the desktop program's ids; the engine never makes one.
using DocumentTable = std::map<protocol::DocId, DocumentSlot>;

struct WorkerContext {
  std::shared_ptr<protocol::FrameSink> events;
  std::shared_ptr<ReadRegistry> reads;
  std::shared_ptr<const protocol::HelloLimits> limits;
  std::shared_ptr<const render::RenderBackend> renderer;  // none when rendering is off
  DocumentTable documents;
};

inline constexpr std::string_view kNoSuchDocument = "no such document";

void report_error(WorkerContext& context, protocol::ReqId request, protocol::ErrorKind kind,
                  std::string message);

// An Error whose kind comes from the failure and whose message is its name.
void report_failure(WorkerContext& context, protocol::ReqId request, const EngineFailure& failure);

// The lookup common to the jobs on an open document: answers "no such document" or
// NeedsPassword itself and then gives none.
[[nodiscard]] OpenDocument* open_document_or_answer(WorkerContext& context,
                                                    protocol::ReqId request, protocol::DocId doc);

// Runs one job to its end.
void run_job(WorkerContext& context, TakenJob& job);

// The body of the thread "engine-worker": returns once the queue is closed, and the
// documents go with the context.
void worker_loop(WorkerContext context, JobQueue& jobs);

}  // namespace osmirapdf::engine
