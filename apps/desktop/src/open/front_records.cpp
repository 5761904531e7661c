#include "osmirapdf/desktop/front_records.hpp"

#include "osmirapdf/desktop/json_text.hpp"

namespace osmirapdf::desktop {

void write_json(json::Writer& writer, const SeveralQuestion& question) {
  writer.begin_object();
  writer.key("request");
  writer.number(std::uint64_t{question.request});
  writer.key("names");
  write_strings(writer, question.names);
  writer.end_object();
}

void write_json(json::Writer& writer, const WindowListEntry& entry) {
  writer.begin_object();
  writer.key("label");
  writer.string(entry.label);
  writer.key("title");
  writer.string(entry.title);
  writer.end_object();
}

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

void write_json(json::Writer& writer, const ChosenFolder& folder) {
  writer.begin_object();
  writer.key("id");
  writer.number(std::uint64_t{folder.id});
  writer.key("name");
  writer.string(folder.name);
  writer.end_object();
}

void write_json(json::Writer& writer, const DraggedFiles& files) {
  writer.begin_object();
  writer.key("pdfs");
  writer.number(files.pdfs);
  writer.key("others");
  writer.number(files.others);
  writer.end_object();
}

void write_json(json::Writer& writer, const ReloadedDocument& reloaded) {
  writer.begin_object();
  writer.key("previous");
  writer.number(std::uint64_t{reloaded.previous});
  writer.key("document");
  write_json(writer, reloaded.document);
  writer.end_object();
}

void write_json(json::Writer& writer, const DocumentNotice& notice) {
  writer.begin_object();
  writer.key("doc");
  writer.number(std::uint64_t{notice.doc});
  writer.end_object();
}

void write_json(json::Writer& writer, const PrintProgress& progress) {
  writer.begin_object();
  writer.key("done");
  writer.number(progress.done);
  writer.key("total");
  writer.number(progress.total);
  writer.end_object();
}

void write_json(json::Writer& writer, const ArrivedTab& tab) {
  writer.begin_object();
  writer.key("document");
  write_json(writer, tab.document);
  writer.key("view");
  writer.value_sorted(tab.view);
  writer.end_object();
}

void write_json(json::Writer& writer, const GraphicsStarts& starts) {
  writer.begin_object();
  writer.key("unfinished");
  writer.number(std::uint64_t{starts.unfinished});
  writer.key("fellBack");
  writer.boolean(starts.fell_back);
  writer.end_object();
}

std::string compact_strings(const std::vector<std::string>& texts) {
  json::Writer writer;
  write_strings(writer, texts);
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
