/*
 * Registers the commands that read from an open document, and the one that adds another document
 * as a source. bind_command takes the registry, a function and one extractor for each of its
 * parameters, so the function sees typed values instead of JSON. Each call goes to the engine
 * client for the calling window and document, and comes back as text or as a DesktopError. Simple
 * queries share two templates; those with a different request or argument handling are bound by
 * hand.
 */
#include "osmirapdf/desktop/app/query_commands.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {
namespace {

using protocol::DocId;
using TextAnswer = std::expected<std::string, DesktopError>;

// Common last step of the query commands: a failed request passes its error on, and a successful
// one hands the engine's text to text_answer.
TextAnswer query_answer(EngineClient& engines, std::string_view window, DocId doc, protocol::Query query) {
  auto text = request_query(engines, window, doc, std::move(query));
  if (!text) return std::unexpected(std::move(text).error());
  return text_answer(std::move(*text));
}

// A query that takes no argument of its own.
template <class Q>
void add_plain_query(CommandTable& table, const StateRegistry& registry, std::string_view name) {
  // The extractors must follow the parameter order of the lambda. The client is injected by type
  // and the window comes from the call, so the page supplies only "doc".
  table.add(name, bind_command(
                      registry,
                      [](std::string_view window, EngineClient& engines, DocId doc) {
                        return query_answer(engines, window, doc, Q{});
                      },
                      calling_window, injected<EngineClient>, arg<DocId>("doc")));
}

// A query whose one argument is the JSON argument `key` of type A.
template <class Q, class A>
void add_query(CommandTable& table, const StateRegistry& registry, std::string_view name, std::string_view key) {
  // The argument becomes the first member of Q, so A must suit that member: PageBoxes with "index"
  // reads a std::uint32_t and builds Q{index}.
  table.add(name, bind_command(
                      registry,
                      [](std::string_view window, EngineClient& engines, DocId doc, A value) {
                        return query_answer(engines, window, doc, Q{std::move(value)});
                      },
                      calling_window, injected<EngineClient>, arg<DocId>("doc"), arg<A>(key)));
}

TextAnswer document_properties(std::string_view window, EngineClient& engines, DocId doc) {
  auto text = request_properties(engines, window, doc);
  if (!text) return std::unexpected(std::move(text).error());
  return text_answer(std::move(*text));
}

// Unlike the text queries, this request returns a structured result, which is serialised here.
TextAnswer page_info(std::string_view window, EngineClient& engines, DocId doc) {
  auto pages = request_page_info(engines, window, doc);
  if (!pages) return std::unexpected(std::move(pages).error());
  return json::compact_text(*pages);
}

// Both ids have the same type, so swapping them would still compile; doc is the document that
// gains the source.
TextAnswer add_source(std::string_view window, EngineClient& engines, DocId doc, DocId source) {
  auto added = request_add_source(engines, window, doc, source);
  if (!added) return std::unexpected(std::move(added).error());
  return json::compact_text(*added);
}

}  // namespace

// The registry is passed by reference into the bindings and must outlive the table. The names and
// argument keys are the ones the page has to send, so renaming one here means changing its callers
// too.
void register_query_commands(CommandTable& table, const StateRegistry& registry) {
  namespace query = protocol::query;
  add_query<query::PageBoxes, std::uint32_t>(table, registry, "page_boxes", "index");
  add_plain_query<query::LabelRanges>(table, registry, "label_ranges");
  add_plain_query<query::Outline>(table, registry, "outline");
  add_query<query::NamedDestination, std::string>(table, registry, "named_destination", "name");
  add_plain_query<query::NamedDestinations>(table, registry, "named_destinations");
  add_plain_query<query::InitialView>(table, registry, "initial_view");
  add_plain_query<query::Attachments>(table, registry, "attachments");
  add_plain_query<query::XmpPacket>(table, registry, "xmp_packet");
  add_query<query::PageText, std::uint32_t>(table, registry, "page_text", "index");
  add_query<query::PageLinks, std::uint32_t>(table, registry, "page_links", "index");
  add_plain_query<query::AttachmentLimit>(table, registry, "attachment_limit");
  add_query<query::AttachmentChecksum, std::string>(table, registry, "attachment_checksum", "id");
  // The log is a view of the call's own text, wiped with it: it can hold passwords.
  table.add("would_violate",
            bind_command(
                registry,
                [](std::string_view window, EngineClient& engines, DocId doc, std::string_view log) {
                  // SecretBytes is built directly from the view, with no ordinary string in
                  // between to hold the log's text.
                  return query_answer(engines, window, doc,
                                      query::WouldViolate{syntax::SecretBytes(syntax::BytesView(log))});
                },
                calling_window, injected<EngineClient>, arg<DocId>("doc"), arg<std::string_view>("log")));
  table.add("document_properties",
            bind_command(registry, document_properties, calling_window, injected<EngineClient>, arg<DocId>("doc")));
  table.add("page_info", bind_command(registry, page_info, calling_window, injected<EngineClient>, arg<DocId>("doc")));
  table.add("add_source", bind_command(registry, add_source, calling_window, injected<EngineClient>, arg<DocId>("doc"),
                                       arg<DocId>("source")));
}

}  // namespace osmirapdf::desktop
