/*
 * Writes desktop records as JSON objects through a json::Writer. Most overloads pass the whole
 * record to json::write_record, while the attachment and arrived-tab overloads lay out their keys
 * by hand. Each overload appends to the writer it is given and leaves taking the text to its
 * caller; compact_strings owns its writer and returns the finished text.
 */
#include "osmirapdf/desktop/front_records.hpp"

#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const SeveralQuestion& question) { json::write_record(writer, question); }

void write_json(json::Writer& writer, const WindowListEntry& entry) { json::write_record(writer, entry); }

// An absent optional leaves its key out instead of writing null, so a reader has to test for the
// key. A file over the limit, with no blob and no modification time, yields only name, size,
// tooLarge and limit.
void write_json(json::Writer& writer, const PickedAttachment& attachment) {
  writer.begin_object();
  writer.key("name");
  writer.string(attachment.name);
  writer.key("size");
  writer.number(attachment.size);
  if (attachment.modified_ms) {
    writer.key("modifiedMs");
    writer.number(*attachment.modified_ms);
  }
  if (attachment.blob) {
    writer.key("blob");
    writer.string(*attachment.blob);
  }
  writer.key("tooLarge");
  writer.boolean(attachment.too_large);
  writer.key("limit");
  writer.number(attachment.limit);
  writer.end_object();
}

void write_json(json::Writer& writer, const ChosenFolder& folder) { json::write_record(writer, folder); }

void write_json(json::Writer& writer, const DraggedFiles& files) { json::write_record(writer, files); }

void write_json(json::Writer& writer, const ReloadedDocument& reloaded) { json::write_record(writer, reloaded); }

void write_json(json::Writer& writer, const DocumentNotice& notice) { json::write_record(writer, notice); }

void write_json(json::Writer& writer, const PrintProgress& progress) { json::write_record(writer, progress); }

// The document goes through write_record and nests as a value under its own key.
void write_json(json::Writer& writer, const ArrivedTab& tab) {
  writer.begin_object();
  writer.key("document");
  json::write_record(writer, tab.document);
  writer.key("view");
  writer.value_sorted(tab.view);
  writer.end_object();
}

void write_json(json::Writer& writer, const GraphicsStarts& starts) { json::write_record(writer, starts); }

std::string compact_strings(const std::vector<std::string>& texts) {
  json::Writer writer;
  write_strings(writer, texts);
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
