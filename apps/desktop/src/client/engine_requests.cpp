/*
 * Turns each engine operation on a document into one request to the window's engine and one typed
 * answer, with engine failures mapped to command errors. A document id is first checked against
 * the table of opened files, which says which window owns it; that table also supplies names,
 * lengths and kept passwords. Opening and unlocking end by asking for the page sizes, so a
 * readable document comes back complete. Reopening and moving are built from these steps and undo
 * the new side when one fails. An id must therefore be registered to the window before anything is
 * asked about it.
 */
#include "osmirapdf/desktop/client/engine_requests.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/client/secret_buffer.hpp"
#include "osmirapdf/desktop/process/engine_debug.hpp"
#include "osmirapdf/protocol/frame.hpp"

namespace osmirapdf::desktop {
namespace {

// Both views point at string literals, so the tables can be constexpr and no text is owned here.
struct ErrorText {
  std::string_view code;
  std::string_view message;  // empty: the engine's own
};

// By ErrorKind, in wire order.
constexpr std::array<ErrorText, 15> kErrorTexts{{
    {"io", "the file could not be read"},
    {"timeout", "reading the file took too long"},
    {"wrong-password", "the password doesn't open this document"},
    {"invalid", "this file isn't a PDF Osmira PDF can read"},
    {"limit", "this document is too large or complex to open"},
    {"unknown-document", "no such document"},
    {"page-out-of-range", "no such page"},
    {"too-large", "the tile is too large"},
    {"cancelled", "cancelled"},
    {"edit-refused", ""},
    {"save-refused", ""},
    {"edit-diverged", "an edit failed and couldn't be undone: open the document again"},
    {"render-unavailable", "rendering isn't available"},
    {"render-failed", "the page could not be drawn"},
    {"protocol", "the document process misbehaved"},
}};

// An add-blob header at its longest: the kind, a ten-byte request number and a
// five-byte document number.
constexpr std::size_t kMaxAddBlobHeader = 16;

// The request sequence up to the answer: the window's engine, the one request `make`
// builds for its number, and the event the request's kind names. Failures of the
// engine become their command errors.
template <class Make, class Request = std::invoke_result_t<Make, protocol::ReqId>>
std::expected<typename Request::Reply, DesktopError> request(EngineClient& engines, std::string_view window,
                                                             const Make& make, PasswordAnswer password,
                                                             syntax::BytesView body = {}) {
  // The error is passed on as it is, and `make` isn't called when the window has no engine.
  auto engine = engines.engine_for(window);
  if (!engine) return std::unexpected(std::move(engine).error());
  // `make` returns its own request type, which fixes Request::Reply at compile time; the lambda's
  // return type wraps that value in the EngineRequest variant that exchange takes.
  auto reply = (*engine)->exchange([&](protocol::ReqId req) -> protocol::EngineRequest { return make(req); }, body);
  if (!reply) return std::unexpected(reply.error().error());
  // The event must still be matched to the request's reply type. Open and unlock pass
  // PasswordAnswer::refused here, the other requests PasswordAnswer::accepted.
  return answer_to<Request>(*reply, password);
}

// Gives a document of another window the same error as an id that doesn't exist, so a window
// learns nothing about documents it doesn't own.
std::expected<void, DesktopError> registered(EngineClient& engines, std::string_view window, protocol::DocId doc) {
  if (!engines.opened().belongs_to(doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
  return {};
}

}  // namespace

// Files the engine cannot read as such, told apart from damage it could not mend:
// the front end words each of them its own way.
constexpr std::array<ErrorText, 2> kUnreadableAs{{
    {"not-pdf", "this file isn't a PDF"},
    {"missing-root", "the document's list of pages is missing"},
}};

// Picks the code and text for an engine failure by using its kind as an index into kErrorTexts, so
// that table must keep the order of the enum. An empty message in the table lets the engine's own
// text through: index 9 gives "edit-refused" with error.message.
DesktopError engine_error(const protocol::event::Error& error) {
  if (error.kind == protocol::ErrorKind::Invalid) {
    // For Invalid the engine's message may itself be a code. "not-pdf" becomes "this file isn't a
    // PDF"; a message that matches neither entry falls through to the general "invalid" text.
    for (const ErrorText& text : kUnreadableAs) {
      if (error.message == text.code) return desktop_error::Engine{text.code, std::string(text.message)};
    }
  }
  const auto index = static_cast<std::size_t>(error.kind);
  // A kind beyond the table counts as a protocol failure: with 15 entries, index 20 reads entry
  // 14, "protocol".
  const ErrorText& text = kErrorTexts[index < kErrorTexts.size() ? index : kErrorTexts.size() - 1];
  return desktop_error::Engine{text.code, text.message.empty() ? error.message : std::string(text.message)};
}

// Has no entry in kErrorTexts, because it isn't looked up by an ErrorKind.
DesktopError needs_password_error() {
  return desktop_error::Engine{"needs-password", "this document needs its password"};
}

// Uses the same code and text as the last entry of kErrorTexts, so both ways of reporting a
// protocol failure read alike. Change them together.
DesktopError misbehaved_error() { return desktop_error::Engine{"protocol", "the document process misbehaved"}; }

// The event goes to the log only; the caller gets the general protocol error without its details.
DesktopError unexpected_reply(const protocol::EngineEvent& event) {
  logger(kEngineClientLogTarget)->warn("unexpected reply from the engine: {}", debug_text(event));
  return misbehaved_error();
}

// What remains of a frame once 6 bytes and the longest add-blob header are taken off, 22 bytes in
// all. Using the longest header keeps the limit the same for every request and document number.
std::size_t max_blob_size() { return protocol::kMaxFrameLen - 6 - kMaxAddBlobHeader; }

// Expects the document to be registered to this window already. There is no check up front, but
// name_of gives an empty name for an unknown id, and the page request that follows fails with
// UnknownDocument.
std::expected<OpenedDocument, DesktopError> request_open(EngineClient& engines, std::string_view window,
                                                         protocol::DocId doc, std::uint64_t file_len) {
  auto opened = request(
      engines, window,
      [&](protocol::ReqId req) {
        return protocol::request::Open{req, doc, file_len};
      },
      PasswordAnswer::refused);
  if (!opened) return std::unexpected(std::move(opened).error());
  OpenedDocument document{.doc = doc,
                          .name = engines.opened().name_of(doc),
                          .size = file_len,
                          .page_count = opened->page_count,
                          .encrypted = opened->encrypted,
                          .needs_password = opened->needs_password,
                          .repaired = opened->repaired,
                          .pages = {}};
  // A locked document is still a success: it returns with needs_password set and no pages, and
  // request_unlock fills them in later. If the page sizes can't be had, the whole open fails,
  // though the registration stays for the caller to remove.
  if (!document.needs_password) {
    auto pages = request_page_info(engines, window, doc);
    if (!pages) return std::unexpected(std::move(pages).error());
    document.pages = std::move(*pages);
  }
  return document;
}

// Sends the password to the engine and, once it is accepted, keeps it with the document, so that
// reopening, moving or adding the document as a source needs no new prompt.
std::expected<OpenedDocument, DesktopError> request_unlock(EngineClient& engines, std::string_view window,
                                                           protocol::DocId doc, std::string_view password) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  // Prepared before the request but stored only after it succeeds, so a wrong password never
  // replaces one kept earlier.
  SecretBuffer kept(password);
  auto unlocked = request(
      engines, window,
      [&](protocol::ReqId req) {
        return protocol::request::Unlock{req, doc, syntax::SecretBytes(syntax::BytesView(password))};
      },
      PasswordAnswer::refused);
  if (!unlocked) return std::unexpected(std::move(unlocked).error());
  // Comes before the page request: if that one fails, the accepted password is still kept.
  engines.opened().keep_password(doc, std::move(kept));
  OpenedDocument document{.doc = doc,
                          .name = engines.opened().name_of(doc),
                          .size = engines.opened().len_of(doc).value_or(0),
                          .page_count = unlocked->page_count,
                          .encrypted = true,
                          .needs_password = false,
                          .repaired = unlocked->repaired,
                          .pages = {}};
  auto pages = request_page_info(engines, window, doc);
  if (!pages) return std::unexpected(std::move(pages).error());
  document.pages = std::move(*pages);
  return document;
}

// Also the last step of open and unlock, so its ownership check applies to them as well. The
// document has to belong to the window by the time they get here.
std::expected<std::vector<PageSize>, DesktopError> request_page_info(EngineClient& engines, std::string_view window,
                                                                     protocol::DocId doc) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  auto info = request(
      engines, window,
      [&](protocol::ReqId req) {
        return protocol::request::DescribePages{req, doc};
      },
      PasswordAnswer::accepted);
  if (!info) return std::unexpected(std::move(info).error());
  return page_sizes(*info);
}

std::expected<std::string, DesktopError> request_properties(EngineClient& engines, std::string_view window,
                                                            protocol::DocId doc) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  auto properties = request(
      engines, window,
      [&](protocol::ReqId req) {
        return protocol::request::DescribeDocument{req, doc};
      },
      PasswordAnswer::accepted);
  if (!properties) return std::unexpected(std::move(properties).error());
  return std::move(properties->json);
}

// The query is moved into the request when the lambda runs, so the lambda can build it only once;
// a second call would send a moved-from query.
std::expected<std::string, DesktopError> request_query(EngineClient& engines, std::string_view window,
                                                       protocol::DocId doc, protocol::Query query) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  auto answer = request(
      engines, window, [&](protocol::ReqId req) { return protocol::request::Query{req, doc, std::move(query)}; },
      PasswordAnswer::accepted);
  if (!answer) return std::unexpected(std::move(answer).error());
  return std::move(answer->json);
}

// Lets one document draw on another. Both must belong to the same window, since the request goes
// to that window's engine alone.
std::expected<AddedSource, DesktopError> request_add_source(EngineClient& engines, std::string_view window,
                                                            protocol::DocId doc, protocol::DocId source) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  // A document can't be its own source. That case gets the same UnknownDocument as a source owned
  // by another window.
  if (source == doc || !engines.opened().belongs_to(source, window)) {
    return std::unexpected(desktop_error::UnknownDocument{});
  }
  auto added = request(
      engines, window,
      [&](protocol::ReqId req) {
        // The source may be encrypted, so its password travels along, not that of the receiving
        // document; it is empty when none was kept.
        return protocol::request::AddSource{req, doc, source, engines.opened().kept_password(source)};
      },
      PasswordAnswer::accepted);
  if (!added) return std::unexpected(std::move(added).error());
  return added_source(*added);
}

// The bytes travel as the frame's body, beside a request that holds only the two numbers. AddBlob
// is one of the kinds request_carries_body lists.
std::expected<std::string, DesktopError> request_add_blob(EngineClient& engines, std::string_view window,
                                                          protocol::DocId doc, syntax::BytesView bytes) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  // Checked before anything is sent, so an oversized file costs no exchange with the engine. A
  // file of exactly max_blob_size() bytes still passes.
  if (bytes.size() > max_blob_size()) {
    return std::unexpected(
        desktop_error::Engine{"too-large", "the file is too large to hand to the document process (64 MiB at most)"});
  }
  auto added = request(
      engines, window,
      [&](protocol::ReqId req) {
        return protocol::request::AddBlob{req, doc};
      },
      PasswordAnswer::accepted, bytes);
  if (!added) return std::unexpected(std::move(added).error());
  return std::move(added->blob);
}

std::expected<void, DesktopError> close_engine_document(EngineClient& engines, std::string_view window,
                                                        protocol::DocId doc) {
  if (!engines.opened().belongs_to(doc, window)) return std::unexpected(desktop_error::UnknownDocument{});
  // The entry goes first, so read_range already refuses the document by the time the engine hears
  // of the close. Success means the entry was removed; what becomes of the Close message isn't
  // reported.
  engines.opened().remove(doc);
  engines.send_to(window, protocol::request::Close{doc});
  return {};
}

// False means that the window doesn't own the document, the one failure a close reports.
bool request_close(EngineClient& engines, std::string_view window, protocol::DocId doc) {
  return close_engine_document(engines, window, doc).has_value();
}

// Opens the file at `path` under a new id and closes the old document only when the new one is
// ready. With old id 3 and new id 7, a failure on the way removes 7 and leaves 3 open. The path
// needn't be the one the old document came from.
std::expected<OpenedDocument, DesktopError> reopen_document(EngineClient& engines, std::string_view window,
                                                            protocol::DocId old_doc,
                                                            const std::filesystem::path& path) {
  if (auto known = registered(engines, window, old_doc); !known) return std::unexpected(known.error());
  // The old entry holds the password and disappears at the end, so a copy is taken for the new id.
  const std::optional<syntax::SecretBytes> password = engines.opened().kept_password(old_doc);
  const auto fresh = engines.opened().register_file(path, window);
  if (!fresh) return std::unexpected(desktop_error::Io{fresh.error()});
  // The engine forgets a document it never opened without a word, so the new one is
  // closed whatever stage it failed at.
  const auto abandon = [&](DesktopError error) {
    request_close(engines, window, fresh->doc);
    return std::unexpected(std::move(error));
  };
  auto document = request_open(engines, window, fresh->doc, fresh->len);
  if (!document) return abandon(std::move(document).error());
  // Without a kept password the locked document is returned as it is, with no pages, and the old
  // one is still closed. A kept password that no longer fits fails the reopen.
  if (document->needs_password && password) {
    auto unlocked = request_unlock(engines, window, fresh->doc, password->view());
    if (!unlocked) return abandon(std::move(unlocked).error());
    document = std::move(unlocked);
  }
  // The last step that can fail: if the old document was closed in the meantime, the new one is
  // given up too.
  if (!request_close(engines, window, old_doc)) return abandon(desktop_error::UnknownDocument{});
  return document;
}

// Hands a document to another window's engine while its id, open file and password stay in the
// same entry. The target opens it before the source is told to close it, so a failed move leaves
// the source's engine holding the document.
std::expected<OpenedDocument, DesktopError> move_document(EngineClient& engines, protocol::DocId doc,
                                                          std::string_view source, std::string_view target) {
  // Held until the function returns, so it covers the whole exchange with the target and the final
  // Close as well as the two checks below.
  const auto held = engines.hold_closed_set();
  // Onto its own window the move would end by closing the document it moved.
  if (source == target || engines.is_closed(target, held) || engines.is_closed(source, held)) {
    return std::unexpected(desktop_error::UnknownWindow{});
  }
  // The file isn't opened again, so request_open needs the length recorded in the entry; an
  // unknown id has none.
  const std::optional<std::uint64_t> len = engines.opened().len_of(doc);
  if (!engines.opened().belongs_to(doc, source) || !len) return std::unexpected(desktop_error::UnknownDocument{});
  const std::optional<syntax::SecretBytes> password = engines.opened().kept_password(doc);
  // From here the target's engine may read the file.
  engines.opened().move_to_window(doc, target);
  auto document = request_open(engines, target, doc, *len);
  // As in reopening, a locked document without a kept password still counts as moved.
  if (document && document->needs_password && password) {
    document = request_unlock(engines, target, doc, password->view());
  }
  if (!document) {
    // Ownership returns to the source before the target is told to drop its half-opened copy.
    engines.opened().move_to_window(doc, source);
    engines.send_to(target, protocol::request::Close{doc});
    return document;
  }
  engines.opened().move_to_window(doc, target);
  // Sent directly and not through close_engine_document, which would remove the entry that the
  // target now uses.
  engines.send_to(source, protocol::request::Close{doc});
  return document;
}

// The edit is moved into its request, so as with request_query the lambda may run only once. A
// refused edit reaches the caller with the engine's own wording through engine_error.
std::expected<records::EditReport, DesktopError> edit_request(EngineClient& engines, std::string_view window,
                                                              protocol::DocId doc, protocol::EditRequest edit) {
  if (auto known = registered(engines, window, doc); !known) return std::unexpected(known.error());
  auto edited = request(
      engines, window, [&](protocol::ReqId req) { return protocol::request::Edit{req, doc, std::move(edit)}; },
      PasswordAnswer::accepted);
  if (!edited) return std::unexpected(std::move(edited).error());
  return std::move(edited->report);
}

}  // namespace osmirapdf::desktop
