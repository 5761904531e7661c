#pragma once

// Engine results as the front end receives them: the desktop program turns the
// engine's wire records into these JSON records for command answers and events.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/args/engine_names.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::desktop {

// One page as the front end addresses and lays it out. The sizes stay 32-bit
// floats up to the text, so they are written in their own shortest form: the
// renderer's pixel size of a page is computed from exactly these values, as
// records::PageDimensions says.
struct PageSize {
  std::string id;
  float width = 0;
  float height = 0;
  std::uint16_t rotate = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

constexpr auto json_record(json::Tag<PageSize>) {
  return json::record<PageSize>("PageSize", {}, json::required("id", &PageSize::id),
                                json::required("width", &PageSize::width),
                                json::required("height", &PageSize::height),
                                json::required("rotate", &PageSize::rotate));
}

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

constexpr auto json_record(json::Tag<OpenedDocument>) {
  return json::record<OpenedDocument>(
      "OpenedDocument", {}, json::required("doc", &OpenedDocument::doc), json::required("name", &OpenedDocument::name),
      json::required("size", &OpenedDocument::size), json::required("pageCount", &OpenedDocument::page_count),
      json::required("encrypted", &OpenedDocument::encrypted),
      json::required("needsPassword", &OpenedDocument::needs_password),
      json::required("repaired", &OpenedDocument::repaired), json::required("pages", &OpenedDocument::pages));
}

struct SaveOutcome {
  std::string name;
  records::SaveMode mode = records::SaveMode::Incremental;
  bool history_cleared = false;
  bool metadata_not_updated = false;
  friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

constexpr auto json_record(json::Tag<SaveOutcome>) {
  return json::record<SaveOutcome>("SaveOutcome", {}, json::required("name", &SaveOutcome::name),
                                   json::required("mode", &SaveOutcome::mode),
                                   json::required("historyCleared", &SaveOutcome::history_cleared),
                                   json::required("metadataNotUpdated", &SaveOutcome::metadata_not_updated));
}

// The answer of add_source.
struct AddedSource {
  std::string id;
  std::vector<std::string> pages;
  friend bool operator==(const AddedSource&, const AddedSource&) = default;
};

constexpr auto json_record(json::Tag<AddedSource>) {
  return json::record<AddedSource>("AddedSource", {}, json::required("id", &AddedSource::id),
                                   json::required("pages", &AddedSource::pages));
}
AddedSource added_source(const protocol::event::SourceAdded& added);

struct ReopenedDocument {
  protocol::DocId doc = 0;
  ReopenState state = ReopenState::open;
  friend bool operator==(const ReopenedDocument&, const ReopenedDocument&) = default;
};

constexpr auto json_record(json::Tag<ReopenedDocument>) {
  return json::record<ReopenedDocument>("ReopenedDocument", {}, json::required("doc", &ReopenedDocument::doc),
                                        json::required("state", &ReopenedDocument::state));
}

// The payload of "engine://restarted".
struct EngineRestarted {
  std::string window;
  std::vector<ReopenedDocument> docs;
  friend bool operator==(const EngineRestarted&, const EngineRestarted&) = default;
};

constexpr auto json_record(json::Tag<EngineRestarted>) {
  return json::record<EngineRestarted>("EngineRestarted", {}, json::required("window", &EngineRestarted::window),
                                       json::required("docs", &EngineRestarted::docs));
}

// The payload of "engine://failed".
struct EngineFailed {
  std::string window;
  friend bool operator==(const EngineFailed&, const EngineFailed&) = default;
};

constexpr auto json_record(json::Tag<EngineFailed>) {
  return json::record<EngineFailed>("EngineFailed", {}, json::required("window", &EngineFailed::window));
}

// One file of pick_sources: opened, or the reason it did not open.
struct PickedSource {
  std::string name;
  std::optional<OpenedDocument> opened;
  std::optional<DesktopError> error;
};

// A command error member in the form of the command answers' errors.
struct CommandErrorForm {
  static void write(json::Writer& writer, const std::optional<DesktopError>& error);
};

constexpr auto json_record(json::Tag<PickedSource>) {
  return json::record<PickedSource>("PickedSource", {}, json::required("name", &PickedSource::name),
                                    json::optional("opened", &PickedSource::opened),
                                    json::optional<CommandErrorForm>("error", &PickedSource::error));
}

// The payload of "open://document": the variant shows only in its keys.
struct OpenedFileOutcome {
  std::string name;
  std::variant<OpenedDocument, DesktopError> outcome;
};

// The variant is the key its member stands under, so it has no table.
void write_json(json::Writer& writer, const OpenedFileOutcome& file);

// Members that hold the engine's JSON texts, copied compact as they parse.
struct JsonTextForms {
  // A list of texts: one that does not parse is written as null, keeping the
  // list's length.
  struct List {
    static void write(json::Writer& writer, const std::vector<std::string>& texts);
  };
  // A list of texts of which only those that parse are written.
  struct ParsedList {
    static void write(json::Writer& writer, const std::vector<std::string>& texts);
  };
  // The same as List, left out when it holds no text.
  struct OmittableList {
    static bool absent(const std::vector<std::string>& texts) { return texts.empty(); }
    static void write(json::Writer& writer, const std::vector<std::string>& texts) { List::write(writer, texts); }
  };
  // An omittable text: left out when absent or when it does not parse.
  struct Omittable {
    static bool absent(const std::optional<std::string>& text);
    static void write(json::Writer& writer, const std::optional<std::string>& text);
  };
};

// A count left out when it is 0.
struct OmittableCountForm {
  static bool absent(std::uint64_t count) { return count == 0; }
  static void write(json::Writer& writer, std::uint64_t count) { writer.number(count); }
};

// The edited pages as the front end's page sizes.
struct EditedPagesForm {
  static void write(json::Writer& writer, const std::vector<records::EditedPage>& pages);
};

}  // namespace osmirapdf::desktop

namespace osmirapdf::records {

constexpr auto json_record(json::Tag<PlanSignature>) {
  return json::record<PlanSignature>("PlanSignature", {}, json::required("kind", &PlanSignature::kind),
                                     json::omittable("field", &PlanSignature::field));
}

constexpr auto json_record(json::Tag<PlanReport>) {
  return json::record<PlanReport>(
      "PlanReport", {}, json::omittable("mode", &PlanReport::mode), json::omittable("refusal", &PlanReport::refusal),
      json::required("constraint", &PlanReport::constraint), json::required("signatures", &PlanReport::signatures),
      json::required("wouldInvalidate", &PlanReport::would_invalidate),
      json::required<desktop::JsonTextForms::ParsedList>("conformanceWarnings",
                                                          &PlanReport::conformance_warnings),
      json::required("unchanged", &PlanReport::unchanged));
}

// "reversal" and "pageOrder" are null when absent; "sanitised" and "security" are
// left out, and so is "warnings" when the request raised none.
constexpr auto json_record(json::Tag<EditReport>) {
  return json::record<EditReport>(
      "EditReport", {}, json::required("changed", &EditReport::changed),
      json::optional("reversal", &EditReport::reversal), json::required("touched", &EditReport::touched),
      json::optional("pageOrder", &EditReport::page_order),
      json::required<desktop::EditedPagesForm>("pages", &EditReport::pages),
      json::required("createdOutlineItems", &EditReport::created_outline_items),
      json::required("createdAnnotations", &EditReport::created_annotations),
      json::required("outlineRepaired", &EditReport::outline_repaired),
      json::omittable<desktop::JsonTextForms::Omittable>("sanitised", &EditReport::sanitised),
      json::omittable<desktop::JsonTextForms::Omittable>("security", &EditReport::security),
      json::omittable<desktop::JsonTextForms::OmittableList>("warnings", &EditReport::warnings),
      json::omittable<desktop::OmittableCountForm>("outlineItemsLeftOut", &EditReport::outline_items_left_out));
}

}  // namespace osmirapdf::records
