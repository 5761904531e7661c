#pragma once

// The small records the desktop program hands the front end as command answers and
// event payloads (compact), and the one stored file among them, graphics-starts.json
// (pretty).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

// The payload of "open://several": several files dropped at once.
struct SeveralQuestion {
  std::uint32_t request = 0;  // the number by which the question is answered
  std::vector<std::string> names;
  friend bool operator==(const SeveralQuestion&, const SeveralQuestion&) = default;
};

constexpr auto json_record(json::Tag<SeveralQuestion>) {
  return json::record<SeveralQuestion>("SeveralQuestion", {},
      json::required("request", &SeveralQuestion::request),
      json::required("names", &SeveralQuestion::names));
}

// The `answer` argument of answer_several.
enum class SeveralAnswer : std::uint8_t { merge, each, cancel };

constexpr auto json_enum(json::Tag<SeveralAnswer>) {
  return json::plain_enum<SeveralAnswer>(
      {{"merge", SeveralAnswer::merge}, {"each", SeveralAnswer::each}, {"cancel", SeveralAnswer::cancel}});
}

// One entry of window_list.
struct WindowListEntry {
  std::string label;
  std::string title;
  friend bool operator==(const WindowListEntry&, const WindowListEntry&) = default;
};

constexpr auto json_record(json::Tag<WindowListEntry>) {
  return json::record<WindowListEntry>("WindowListEntry", {},
      json::required("label", &WindowListEntry::label),
      json::required("title", &WindowListEntry::title));
}

// One file of pick_attachments.
struct PickedAttachment {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified_ms;
  std::optional<std::string> blob;
  bool too_large = false;
  std::uint64_t limit = 0;
  friend bool operator==(const PickedAttachment&, const PickedAttachment&) = default;
};

constexpr auto json_record(json::Tag<PickedAttachment>) {
  return json::record<PickedAttachment>(
      "PickedAttachment", {}, json::required("name", &PickedAttachment::name),
      json::required("size", &PickedAttachment::size), json::omittable("modifiedMs", &PickedAttachment::modified_ms),
      json::omittable("blob", &PickedAttachment::blob), json::required("tooLarge", &PickedAttachment::too_large),
      json::required("limit", &PickedAttachment::limit));
}

// The answer of choose_folder (null when nothing was chosen).
struct ChosenFolder {
  std::uint32_t id = 0;
  std::string name;
  friend bool operator==(const ChosenFolder&, const ChosenFolder&) = default;
};

constexpr auto json_record(json::Tag<ChosenFolder>) {
  return json::record<ChosenFolder>("ChosenFolder", {},
      json::required("id", &ChosenFolder::id),
      json::required("name", &ChosenFolder::name));
}

// The payload of "open://drag-enter".
struct DraggedFiles {
  std::uint64_t pdfs = 0;
  std::uint64_t others = 0;
  friend bool operator==(const DraggedFiles&, const DraggedFiles&) = default;
};

constexpr auto json_record(json::Tag<DraggedFiles>) {
  return json::record<DraggedFiles>("DraggedFiles", {},
      json::required("pdfs", &DraggedFiles::pdfs),
      json::required("others", &DraggedFiles::others));
}

// The payload of "document://reloaded".
struct ReloadedDocument {
  protocol::DocId previous = 0;
  OpenedDocument document;
  friend bool operator==(const ReloadedDocument&, const ReloadedDocument&) = default;
};

constexpr auto json_record(json::Tag<ReloadedDocument>) {
  return json::record<ReloadedDocument>("ReloadedDocument", {},
      json::required("previous", &ReloadedDocument::previous),
      json::required("document", &ReloadedDocument::document));
}

// The payload of "document://missing", "document://unreadable" and "document://conflict".
struct DocumentNotice {
  protocol::DocId doc = 0;
  friend bool operator==(const DocumentNotice&, const DocumentNotice&) = default;
};

constexpr auto json_record(json::Tag<DocumentNotice>) {
  return json::record<DocumentNotice>("DocumentNotice", {},
      json::required("doc", &DocumentNotice::doc));
}

// The payload of "print://progress".
struct PrintProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const PrintProgress&, const PrintProgress&) = default;
};

constexpr auto json_record(json::Tag<PrintProgress>) {
  return json::record<PrintProgress>("PrintProgress", {},
      json::required("done", &PrintProgress::done),
      json::required("total", &PrintProgress::total));
}

// The payload of "tab://arrived": a tab moved in from another window.
struct ArrivedTab {
  OpenedDocument document;
  json::Value view;
  friend bool operator==(const ArrivedTab&, const ArrivedTab&) = default;
};

constexpr auto json_record(json::Tag<ArrivedTab>) {
  return json::record<ArrivedTab>("ArrivedTab", {}, json::required("document", &ArrivedTab::document),
                                  json::required<json::SortedValueForm>("view", &ArrivedTab::view));
}

// graphics-starts.json: starts that did not finish, and whether the program fell back.
struct GraphicsStarts {
  std::uint32_t unfinished = 0;
  bool fell_back = false;
  friend bool operator==(const GraphicsStarts&, const GraphicsStarts&) = default;
};

// Read as the record with defaults "Starts": a key that is absent keeps its default.
constexpr auto json_record(json::Tag<GraphicsStarts>) {
  return json::record<GraphicsStarts>("Starts", {.defaults = true},
                                      json::defaulted("unfinished", &GraphicsStarts::unfinished),
                                      json::defaulted("fellBack", &GraphicsStarts::fell_back));
}

void write_json(json::Writer& writer, const SeveralQuestion& question);
void write_json(json::Writer& writer, const WindowListEntry& entry);
void write_json(json::Writer& writer, const PickedAttachment& attachment);
void write_json(json::Writer& writer, const ChosenFolder& folder);
void write_json(json::Writer& writer, const DraggedFiles& files);
void write_json(json::Writer& writer, const ReloadedDocument& reloaded);
void write_json(json::Writer& writer, const DocumentNotice& notice);
void write_json(json::Writer& writer, const PrintProgress& progress);
void write_json(json::Writer& writer, const ArrivedTab& tab);
void write_json(json::Writer& writer, const GraphicsStarts& starts);

// The answers that are lists of texts (folder_existing, write_parts).
std::string compact_strings(const std::vector<std::string>& texts);

}  // namespace osmirapdf::desktop
