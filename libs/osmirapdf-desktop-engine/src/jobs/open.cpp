/*
 * Turns a document id into an entry of context.documents, either an open document or a locked one
 * that waits for its password. Opening reads through a remote source tied to the id; if a password
 * is needed, the source is kept in the entry so that unlocking can try again with it. Both jobs
 * visit the same three outcomes of open_worker_document and answer each with one event.
 */
#include <utility>

#include "osmirapdf/engine/session/worker_document.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "worker/jobs.hpp"

namespace osmirapdf::engine::jobs {

namespace event = protocol::event;

void open(WorkerContext& context, const protocol::request::Open& request) {
  auto source = std::make_shared<RemoteSource>(context.reads, request.size, request.doc);
  // The source is passed as a copy of the pointer, since the branch for a needed password still
  // stores it.
  auto outcome = open_worker_document(context, source, nullptr);
  std::visit(syntax::Overloaded{
                 [&](std::unique_ptr<OpenDocument>& document) {
                   // Sent before the document is moved into the map, because the event reads its
                   // fields through the pointer.
                   protocol::send_event(*context.events,
                                        event::Opened{request.req, request.doc,
                                                      document->page_count, document->encrypted,
                                                      false, document->repaired});
                   context.documents.insert_or_assign(request.doc, std::move(document));
                 },
                 [&](PasswordNeeded) {
                   // Replaces whatever stood under the id. The page count is answered as 0, as the
                   // pages cannot be read yet.
                   context.documents.insert_or_assign(request.doc,
                                                      LockedDocument{std::move(source)});
                   protocol::send_event(*context.events,
                                        event::Opened{request.req, request.doc, 0, true, true,
                                                      false});
                 },
                 [&](const OpenFailed& failed) {
                   // An earlier document under the id goes: the desktop program
                   // has let go of it.
                   context.documents.erase(request.doc);
                   report_failure(context, request.req, failed.code);
                 },
             },
             outcome);
}

void unlock(WorkerContext& context, protocol::request::Unlock& request) {
  // Wiped when the job ends, whichever way it ends.
  const syntax::SecretBytes password = std::move(request.password);
  const auto slot = context.documents.find(request.doc);
  if (slot == context.documents.end()) {
    report_error(context, request.req, protocol::ErrorKind::UnknownDocument,
                 std::string(kNoSuchDocument));
    return;
  }
  // A document already open is answered as unlocked again, without looking at the password.
  if (auto* open = std::get_if<std::unique_ptr<OpenDocument>>(&slot->second)) {
    protocol::send_event(*context.events, event::Unlocked{request.req, request.doc,
                                                          (*open)->page_count, (*open)->repaired});
    return;
  }
  // A copy, so the entry keeps its own source. After a wrong password or a failure the entry is
  // still locked and a further unlock can follow.
  auto source = std::get<LockedDocument>(slot->second).source;
  auto outcome = open_worker_document(context, std::move(source), &password);
  std::visit(syntax::Overloaded{
                 [&](std::unique_ptr<OpenDocument>& document) {
                   protocol::send_event(*context.events,
                                        event::Unlocked{request.req, request.doc,
                                                        document->page_count,
                                                        document->repaired});
                   // Overwrites the locked entry in place, which lets go of the source it held;
                   // the event above had to read the document first.
                   slot->second = std::move(document);
                 },
                 [&](PasswordNeeded) {
                   report_failure(context, request.req, ErrorCode::WrongPassword);
                 },
                 [&](const OpenFailed& failed) {
                   report_failure(context, request.req, failed.code);
                 },
             },
             outcome);
}

}  // namespace osmirapdf::engine::jobs
