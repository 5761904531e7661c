#pragma once

// The requests the desktop program sends to a window's engine. Each names the
// window by its label and the document by its DocId, blocks its thread until the
// reply, the time limit or the loss of the engine, and gives the result or the
// command error Engine with its code. Run them on blocking threads only.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/engine_answers.hpp"
#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

// The command error of an engine's Error event: its code, and a message of the
// desktop's own but for refused edits and saves, which keep the engine's.
DesktopError engine_error(const protocol::event::Error& error);

// The document needs its password first.
DesktopError needs_password_error();
// The engine answered with an event the request does not accept.
DesktopError misbehaved_error();
// The same, with the warning that names the event logged first.
DesktopError unexpected_reply(const protocol::EngineEvent& event);

// Opens a document the caller has just registered for the window; the page list
// follows unless the document needs its password.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> request_open(Engines& engines, std::string_view window,
                                                                       protocol::DocId doc, std::uint64_t file_len);
// Unlocks it; the password is kept for reopening once it worked.
[[nodiscard]] std::expected<OpenedDocument, DesktopError> request_unlock(Engines& engines, std::string_view window,
                                                                         protocol::DocId doc,
                                                                         std::string_view password);
[[nodiscard]] std::expected<std::vector<PageSize>, DesktopError> request_page_info(Engines& engines,
                                                                                   std::string_view window,
                                                                                   protocol::DocId doc);
// The engine's JSON, passed on unread.
[[nodiscard]] std::expected<std::string, DesktopError> request_properties(Engines& engines, std::string_view window,
                                                                          protocol::DocId doc);
[[nodiscard]] std::expected<std::string, DesktopError> request_query(Engines& engines, std::string_view window,
                                                                     protocol::DocId doc, protocol::Query query);
// Makes another document of the same window a source of pages, with its kept
// password.
[[nodiscard]] std::expected<AddedSource, DesktopError> request_add_source(Engines& engines, std::string_view window,
                                                                          protocol::DocId doc,
                                                                          protocol::DocId source);
// The blob's id. A blob that would not fit in one frame is refused as too-large
// before anything is sent.
[[nodiscard]] std::expected<std::string, DesktopError> request_add_blob(Engines& engines, std::string_view window,
                                                                        protocol::DocId doc, syntax::BytesView bytes);
// Forgets the document and tells the engine, without waiting.
void request_close(Engines& engines, std::string_view window, protocol::DocId doc);

// The largest blob one add-blob frame carries, whatever its request number.
std::size_t max_blob_size();

}  // namespace osmirapdf::desktop
