#pragma once

// The requests the desktop program sends to a window's engine. Each names the
// window by its label and the document by its DocId, blocks its thread until the
// reply, the time limit or the loss of the engine, and gives the result or the
// command error Engine with its code. Run them on blocking threads only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

// The command error of an engine's Error event: its code, and a message of the
// desktop's own but for refused edits and saves, which keep the engine's. A file that
// is no PDF, or whose list of pages is missing, keeps the engine's code for it.
DesktopError engine_error(const protocol::event::Error& error);

// The document needs its password first.
DesktopError needs_password_error();
// The engine answered with an event the request does not accept.
DesktopError misbehaved_error();
// The same, with the warning that names the event logged first.
DesktopError unexpected_reply(const protocol::EngineEvent& event);

// Whether a request's answer may be the engine's NeedsPassword: for a document that
// may still be locked.
enum class PasswordAnswer : bool { refused, accepted };

// The answer to a request of this kind, taken out of the engine's reply (its body
// stays): the request's Reply event; an Error by its kind; NeedsPassword, where it is
// accepted, as the password's error; anything else a misbehaving engine.
template <class Request>
std::expected<typename Request::Reply, DesktopError> answer_to(EventReply& reply,
                                                               PasswordAnswer password = PasswordAnswer::accepted) {
  if (auto* answer = std::get_if<typename Request::Reply>(&reply.event)) return std::move(*answer);
  if (const auto* error = std::get_if<protocol::event::Error>(&reply.event)) {
    return std::unexpected(engine_error(*error));
  }
  if (password == PasswordAnswer::accepted && std::holds_alternative<protocol::event::NeedsPassword>(reply.event)) {
    return std::unexpected(needs_password_error());
  }
  return std::unexpected(unexpected_reply(reply.event));
}

// Opens a document the caller has just registered for the window; the page list
// follows unless the document needs its password.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> request_open(EngineClient& engines, std::string_view window,
                                                                       protocol::DocId doc, std::uint64_t file_len);
// Unlocks it; the password is kept for reopening once it worked.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> request_unlock(EngineClient& engines, std::string_view window,
                                                                         protocol::DocId doc,
                                                                         std::string_view password);
[[nodiscard]] std::expected<std::vector<PageSize>, DesktopError> request_page_info(EngineClient& engines,
                                                                                   std::string_view window,
                                                                                   protocol::DocId doc);
// The engine's JSON, passed on unread.
[[nodiscard]] std::expected<std::string, DesktopError> request_properties(EngineClient& engines,
                                                                          std::string_view window, protocol::DocId doc);
[[nodiscard]] std::expected<std::string, DesktopError> request_query(EngineClient& engines, std::string_view window,
                                                                     protocol::DocId doc, protocol::Query query);
// Makes another document of the same window a source of pages, with its kept
// password.
[[nodiscard]] std::expected<AddedSource, DesktopError> request_add_source(EngineClient& engines,
                                                                          std::string_view window, protocol::DocId doc,
                                                                          protocol::DocId source);
// The blob's id. A blob that would not fit in one frame is refused as too-large
// before anything is sent.
[[nodiscard]] std::expected<std::string, DesktopError> request_add_blob(EngineClient& engines, std::string_view window,
                                                                        protocol::DocId doc, syntax::BytesView bytes);
// Forgets the document and tells the engine, without waiting. UnknownDocument when
// the document was not the window's: then nothing is sent.
[[nodiscard]] std::expected<void, DesktopError> close_engine_document(EngineClient& engines, std::string_view window,
                                                                      protocol::DocId doc);
// The same, answering only whether the document was the window's.
bool request_close(EngineClient& engines, std::string_view window, protocol::DocId doc);

// The document's file changed on disk: its new content opens as a new document of
// the window, unlocked with the old one's kept password, and the old document is
// closed only once the new one is ready. On any failure the old document stays as it
// was and the new one is gone.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> reopen_document(EngineClient& engines,
                                                                          std::string_view window,
                                                                          protocol::DocId old_doc,
                                                                          const std::filesystem::path& path);
// Hands the document, under the same DocId, to another window's engine (unlocked
// there with its kept password) and closes it in the source's. No window closes
// meanwhile; a window already closed, or a target that is the source itself, is
// UnknownWindow. When the target cannot open it, the document stays the source's,
// still open in its engine.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> move_document(EngineClient& engines, protocol::DocId doc,
                                                                        std::string_view source,
                                                                        std::string_view target);

// One edit, or one step through the edit history, of a document of the window, and
// the engine's report of it. A document the window does not own is refused before
// anything is sent; an owner password in the request is wiped either way.
[[nodiscard]] std::expected<records::EditReport, DesktopError> edit_request(EngineClient& engines,
                                                                            std::string_view window,
                                                                            protocol::DocId doc,
                                                                            protocol::EditRequest edit);

// The largest blob one add-blob frame carries, whatever its request number.
std::size_t max_blob_size();

}  // namespace osmirapdf::desktop
