#pragma once

// Engine results as the front end receives them: the desktop program turns the
// engine's wire records into these JSON records for command answers and events.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/engine_names.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::desktop {

// One page as the front end addresses and lays it out. The sizes stay 32-bit
// floats up to the text, so they are written in their own shortest form.
struct PageSize {
  std::string id;
  float width = 0;
  float height = 0;
  std::uint16_t rotate = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

PageSize page_size(const records::EditedPage& page);
// The pages of a PageInfo answer: ids and sizes side by side, as many as both hold.
std::vector<PageSize> page_sizes(const protocol::event::PageInfo& info);

struct OpenedDocument {
  protocol::DocId doc = 0;
  std::string name;  // display_name of the file's path
  std::uint64_t size = 0;
  std::uint32_t page_count = 0;
  bool encrypted = false;
  bool needs_password = false;
  bool repaired = false;
  // Empty while the document needs its password.
  std::vector<PageSize> pages;
  friend bool operator==(const OpenedDocument&, const OpenedDocument&) = default;
};

struct SaveOutcome {
  std::string name;
  records::SaveMode mode = records::SaveMode::Incremental;
  bool history_cleared = false;
  bool metadata_not_updated = false;
  friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

// The answer of add_source.
struct AddedSource {
  std::string id;
  std::vector<std::string> pages;
  friend bool operator==(const AddedSource&, const AddedSource&) = default;
};
AddedSource added_source(const protocol::event::SourceAdded& added);

struct ReopenedDocument {
  protocol::DocId doc = 0;
  ReopenState state = ReopenState::open;
  friend bool operator==(const ReopenedDocument&, const ReopenedDocument&) = default;
};

// The payload of "engine://restarted".
struct EngineRestarted {
  std::string window;
  std::vector<ReopenedDocument> docs;
  friend bool operator==(const EngineRestarted&, const EngineRestarted&) = default;
};

// The payload of "engine://failed".
struct EngineFailed {
  std::string window;
  friend bool operator==(const EngineFailed&, const EngineFailed&) = default;
};

// One file of pick_sources: opened, or the reason it did not open.
struct PickedSource {
  std::string name;
  std::optional<OpenedDocument> opened;
  std::optional<DesktopError> error;
};

// The payload of "open://document": the variant shows only in its keys.
struct OpenedFileOutcome {
  std::string name;
  std::variant<OpenedDocument, DesktopError> outcome;
};

void write_json(json::Writer& writer, const PageSize& page);
void write_json(json::Writer& writer, const OpenedDocument& document);
void write_json(json::Writer& writer, const SaveOutcome& outcome);
void write_json(json::Writer& writer, const AddedSource& source);
void write_json(json::Writer& writer, const ReopenedDocument& document);
void write_json(json::Writer& writer, const EngineRestarted& restarted);
void write_json(json::Writer& writer, const EngineFailed& failed);
void write_json(json::Writer& writer, const PickedSource& source);
void write_json(json::Writer& writer, const OpenedFileOutcome& file);

// An answer that may be nothing (open_dialog, save_document_as): null then.
template <class T>
void write_json(json::Writer& writer, const std::optional<T>& record) {
  if (record) {
    write_json(writer, *record);
  } else {
    writer.null();
  }
}

}  // namespace osmirapdf::desktop

namespace osmirapdf::records {

void write_json(json::Writer& writer, const PlanSignature& signature);
// The conformance warnings are copied as the engine's JSON gives them, compact; one
// that does not parse is written as null, keeping the list's length.
void write_json(json::Writer& writer, const PlanReport& report);

// The pages carry their element identifiers; `sanitised` and `security` are the
// engine's JSON texts, left out when absent or when they do not parse.
void write_json(json::Writer& writer, const EditReport& report);

}  // namespace osmirapdf::records
