/*
 * Turns what the engine reports into the records and JSON that the front end receives. The first
 * functions reshape pages and sources into plain records, and the rest write values through a
 * json::Writer. The forms for stored JSON text parse each text before writing it, and differ in
 * what they do with one that does not parse.
 */
#include "osmirapdf/desktop/commands/engine_answers.hpp"

#include <algorithm>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {

PageSize page_size(const records::EditedPage& page) {
  return {page.id, page.size.width, page.size.height, page.size.rotate};
}

std::vector<PageSize> page_sizes(const protocol::event::PageInfo& info) {
  // Pairs sizes with ids by position and stops at the shorter list: 3 sizes and 2 ids give 2
  // pages.
  const std::size_t count = std::min(info.sizes.size(), info.ids.size());
  std::vector<PageSize> pages;
  pages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    pages.push_back({info.ids[i], info.sizes[i].width, info.sizes[i].height, info.sizes[i].rotate});
  }
  return pages;
}

AddedSource added_source(const protocol::event::SourceAdded& added) { return {added.source_id, added.pages}; }

void CommandErrorForm::write(json::Writer& writer, const std::optional<DesktopError>& error) {
  if (error) {
    command_error_json(*error, writer);
  } else {
    writer.null();
  }
}

void write_json(json::Writer& writer, const OpenedFileOutcome& file) {
  writer.begin_object();
  writer.key("name");
  writer.string(file.name);
  // Exactly one of the two keys is written, so a reader tells success from failure by which key is
  // there.
  std::visit(syntax::Overloaded{
                 [&](const OpenedDocument& document) {
                   writer.key("document");
                   json::write_record(writer, document);
                 },
                 [&](const DesktopError& error) {
                   writer.key("error");
                   command_error_json(error, writer);
                 },
             },
             file.outcome);
  writer.end_object();
}

// A text that does not parse becomes null, so positions are kept: the texts 1, { and 2 give
// [1,null,2].
void JsonTextForms::List::write(json::Writer& writer, const std::vector<std::string>& texts) {
  writer.begin_array();
  for (const auto& text : texts) {
    if (const auto parsed = json::parse(text)) {
      writer.value(*parsed);
    } else {
      writer.null();
    }
  }
  writer.end_array();
}

// Drops a text that does not parse, so positions may shift: the texts 1, { and 2 give [1,2].
void JsonTextForms::ParsedList::write(json::Writer& writer, const std::vector<std::string>& texts) {
  writer.begin_array();
  for (const auto& text : texts) {
    if (const auto parsed = json::parse(text)) writer.value(*parsed);
  }
  writer.end_array();
}

// Counts a text that does not parse as absent, which lets the writer below use the parsed value
// without a check.
bool JsonTextForms::Omittable::absent(const std::optional<std::string>& text) {
  return !text || !json::parse(*text);
}

void JsonTextForms::Omittable::write(json::Writer& writer, const std::optional<std::string>& text) {
  // Only reached once `absent` said no, so the text parses.
  const auto parsed = json::parse(*text);
  writer.value(*parsed);
}

void EditedPagesForm::write(json::Writer& writer, const std::vector<records::EditedPage>& pages) {
  writer.begin_array();
  for (const auto& page : pages) json::write_record(writer, page_size(page));
  writer.end_array();
}

}  // namespace osmirapdf::desktop
