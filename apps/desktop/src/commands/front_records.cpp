/*
 * Gives each record sent to the front end a write_json overload, and turns a list of strings into
 * JSON text. The overloads are found by the record's type and pass straight on to
 * json::write_record.
 */
#include "osmirapdf/desktop/commands/front_records.hpp"

#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

// Nothing is added around the record here, so its JSON shape is settled by json::write_record
// alone. The same holds for the overloads that follow.
void write_json(json::Writer& writer, const SeveralQuestion& question) { json::write_record(writer, question); }

void write_json(json::Writer& writer, const WindowListEntry& entry) { json::write_record(writer, entry); }

void write_json(json::Writer& writer, const PickedAttachment& attachment) { json::write_record(writer, attachment); }

void write_json(json::Writer& writer, const ChosenFolder& folder) { json::write_record(writer, folder); }

void write_json(json::Writer& writer, const DraggedFiles& files) { json::write_record(writer, files); }

void write_json(json::Writer& writer, const ReloadedDocument& reloaded) { json::write_record(writer, reloaded); }

void write_json(json::Writer& writer, const DocumentNotice& notice) { json::write_record(writer, notice); }

void write_json(json::Writer& writer, const PrintProgress& progress) { json::write_record(writer, progress); }

void write_json(json::Writer& writer, const ArrivedTab& tab) { json::write_record(writer, tab); }

void write_json(json::Writer& writer, const GraphicsStarts& starts) { json::write_record(writer, starts); }

std::string compact_strings(const std::vector<std::string>& texts) {
  json::Writer writer;
  write_strings(writer, texts);
  // Taking the text moves it out of the writer, which is finished after this.
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
