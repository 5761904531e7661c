/*
 * Shapes what the engine reports into the JSON that answers commands and events. Small converters
 * first turn protocol records into the desktop's own types; then one write_json overload for each
 * type writes one whole object and calls the others for nested ones. The key names are spelled out
 * here, apart from the C++ member names, so renaming a member does not change the output. Missing
 * values are treated in two ways, as null or by leaving the key out, and readers of the JSON
 * depend on which.
 */
#include "osmirapdf/desktop/engine_answers.hpp"

#include <algorithm>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {

PageSize page_size(const records::EditedPage& page) {
  // Filled by position, so the order of the members in PageSize matters: id, width, height,
  // rotate.
  return {page.id, page.size.width, page.size.height, page.size.rotate};
}

std::vector<PageSize> page_sizes(const protocol::event::PageInfo& info) {
  // Sizes and ids come as two parallel lists. The shorter one decides: 5 sizes and 4 ids give 4
  // pages, and no index runs past either list.
  const std::size_t count = std::min(info.sizes.size(), info.ids.size());
  std::vector<PageSize> pages;
  pages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pages.push_back({info.ids[i], info.sizes[i].width, info.sizes[i].height, info.sizes[i].rotate});
  }
  return pages;
}

AddedSource added_source(const protocol::event::SourceAdded& added) { return {added.source_id, added.pages}; }

void write_json(json::Writer& writer, const PageSize& page) {
  writer.begin_object();
  writer.key("id");
  writer.string(page.id);
  writer.key("width");
  writer.number(page.width);
  writer.key("height");
  writer.number(page.height);
  writer.key("rotate");
  // The braces widen the value to the unsigned 64-bit overload and refuse to compile if the type
  // could lose or change a value. The same holds for the counts and document numbers below.
  writer.number(std::uint64_t{page.rotate});
  writer.end_object();
}

void write_json(json::Writer& writer, const OpenedDocument& document) {
  writer.begin_object();
  writer.key("doc");
  writer.number(std::uint64_t{document.doc});
  writer.key("name");
  writer.string(document.name);
  writer.key("size");
  writer.number(document.size);
  writer.key("pageCount");
  writer.number(std::uint64_t{document.page_count});
  writer.key("encrypted");
  writer.boolean(document.encrypted);
  writer.key("needsPassword");
  writer.boolean(document.needs_password);
  writer.key("repaired");
  writer.boolean(document.repaired);
  writer.key("pages");
  // write_json is overloaded, so its bare name cannot be passed on; the lambda picks the overload
  // for the element.
  write_array(writer, document.pages, [](json::Writer& w, const PageSize& p) { write_json(w, p); });
  writer.end_object();
}

void write_json(json::Writer& writer, const SaveOutcome& outcome) {
  writer.begin_object();
  writer.key("name");
  writer.string(outcome.name);
  writer.key("mode");
  // Written by write_enum, which keeps the spelling of the modes out of this function.
  write_enum(writer, outcome.mode);
  writer.key("historyCleared");
  writer.boolean(outcome.history_cleared);
  writer.key("metadataNotUpdated");
  writer.boolean(outcome.metadata_not_updated);
  writer.end_object();
}

void write_json(json::Writer& writer, const AddedSource& source) {
  writer.begin_object();
  writer.key("id");
  writer.string(source.id);
  writer.key("pages");
  write_strings(writer, source.pages);
  writer.end_object();
}

void write_json(json::Writer& writer, const ReopenedDocument& document) {
  writer.begin_object();
  writer.key("doc");
  writer.number(std::uint64_t{document.doc});
  writer.key("state");
  write_enum(writer, document.state);
  writer.end_object();
}

// Names the window once and then gives each reopened document with its own state, so one event
// covers the whole window.
void write_json(json::Writer& writer, const EngineRestarted& restarted) {
  writer.begin_object();
  writer.key("window");
  writer.string(restarted.window);
  writer.key("docs");
  write_array(writer, restarted.docs, [](json::Writer& w, const ReopenedDocument& d) { write_json(w, d); });
  writer.end_object();
}

void write_json(json::Writer& writer, const EngineFailed& failed) {
  writer.begin_object();
  writer.key("window");
  writer.string(failed.window);
  writer.end_object();
}

void write_json(json::Writer& writer, const PickedSource& source) {
  writer.begin_object();
  writer.key("name");
  writer.string(source.name);
  writer.key("opened");
  write_json(writer, source.opened);
  writer.key("error");
  // The error key is written either way, with null when nothing went wrong. OpenedFileOutcome
  // below differs: it leaves out the key that does not apply.
  if (source.error) {
    command_error_json(*source.error, writer);
  } else {
    writer.null();
  }
  writer.end_object();
}

void write_json(json::Writer& writer, const OpenedFileOutcome& file) {
  writer.begin_object();
  writer.key("name");
  writer.string(file.name);
  // The variant holds one outcome, so after the name comes either "document" or "error", never
  // both. A reader tells success from failure by which key is there.
  std::visit(syntax::Overloaded{
                 [&](const OpenedDocument& document) {
                   writer.key("document");
                   write_json(writer, document);
                 },
                 [&](const DesktopError& error) {
                   writer.key("error");
                   command_error_json(error, writer);
                 },
             },
             file.outcome);
  writer.end_object();
}

}  // namespace osmirapdf::desktop

namespace osmirapdf::records {

namespace {

// Serves both signature lists of a plan, so that their elements have the same shape.
void write_signatures(json::Writer& writer, const std::vector<PlanSignature>& signatures) {
  desktop::write_array(writer, signatures,
                       [](json::Writer& w, const PlanSignature& s) { write_json(w, s); });
}

}  // namespace

void write_json(json::Writer& writer, const PlanSignature& signature) {
  writer.begin_object();
  writer.key("kind");
  desktop::write_enum(writer, signature.kind);
  // Without a field the key is left out, not set to null.
  if (signature.field) {
    writer.key("field");
    writer.string(*signature.field);
  }
  writer.end_object();
}

void write_json(json::Writer& writer, const PlanReport& report) {
  writer.begin_object();
  // The mode and the refusal are tested separately and each is left out when absent; the keys from
  // "constraint" on are always written.
  if (report.mode) {
    writer.key("mode");
    desktop::write_enum(writer, *report.mode);
  }
  if (report.refusal) {
    writer.key("refusal");
    writer.string(*report.refusal);
  }
  writer.key("constraint");
  desktop::write_enum(writer, report.constraint);
  writer.key("signatures");
  write_signatures(writer, report.signatures);
  writer.key("wouldInvalidate");
  write_signatures(writer, report.would_invalidate);
  writer.key("conformanceWarnings");
  writer.begin_array();
  // Each warning is held as JSON text. It is parsed and written as a value, since writing it as a
  // string would quote it: the text {"a":1} goes in as an object with one key. Text that does not
  // parse becomes null, so the array keeps one element for each warning and positions still match.
  for (const auto& warning : report.conformance_warnings) {
    if (const auto parsed = json::parse(warning)) {
      writer.value(*parsed);
    } else {
      writer.null();
    }
  }
  writer.end_array();
  writer.key("unchanged");
  writer.boolean(report.unchanged);
  writer.end_object();
}

}  // namespace osmirapdf::records

namespace osmirapdf::records {

namespace {

// Like the warnings above, the text is JSON in itself, but here a failure drops the whole entry.
// The parse has to come before the key is written, because a key with no value after it would
// spoil the object.
void write_parsed_if_any(json::Writer& writer, std::string_view key, const std::optional<std::string>& text) {
  if (!text) return;
  const auto parsed = json::parse(*text);
  if (!parsed) return;
  writer.key(key);
  writer.value(*parsed);
}

}  // namespace

void write_json(json::Writer& writer, const EditReport& report) {
  writer.begin_object();
  writer.key("changed");
  writer.boolean(report.changed);
  writer.key("reversal");
  desktop::write_enum(writer, report.reversal);
  writer.key("touched");
  desktop::write_strings(writer, report.touched);
  writer.key("pageOrder");
  // The key is there even when the edit gives no page order; null sets that apart from an order
  // that is empty.
  if (report.page_order) {
    desktop::write_strings(writer, *report.page_order);
  } else {
    writer.null();
  }
  writer.key("pages");
  // Edited pages go through page_size, so they have the same id, width, height and rotate keys as
  // the pages of an opened document.
  desktop::write_array(writer, report.pages, [](json::Writer& w, const EditedPage& page) {
    desktop::write_json(w, desktop::page_size(page));
  });
  writer.key("createdOutlineItems");
  desktop::write_strings(writer, report.created_outline_items);
  writer.key("createdAnnotations");
  desktop::write_strings(writer, report.created_annotations);
  writer.key("outlineRepaired");
  writer.boolean(report.outline_repaired);
  // Neither key is sure to be present in the output.
  write_parsed_if_any(writer, "sanitised", report.sanitised);
  write_parsed_if_any(writer, "security", report.security);
  writer.end_object();
}

}  // namespace osmirapdf::records
