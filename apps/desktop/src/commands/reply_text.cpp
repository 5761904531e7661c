/*
 * Writes the answers of commands as JSON text. The functions here start from reply_writer(), so
 * its settings apply to them alike, and most go through the shared template.
 */
#include "osmirapdf/desktop/commands/reply_text.hpp"

#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {
namespace {

template <class T>
std::string reply_of(const T& answer) {
  json::Writer writer = reply_writer();
  json::write_value(writer, answer);
  return std::move(writer).take();
}

}  // namespace

std::string document_reply_json(const std::optional<OpenedDocument>& document) { return reply_of(document); }

// An optional string has a writer of its own and does not go through reply_of.
std::string path_reply_json(const std::optional<std::string>& text) {
  json::Writer writer = reply_writer();
  write_optional_string(writer, text);
  return std::move(writer).take();
}

std::string save_reply_json(const std::optional<SaveOutcome>& outcome) { return reply_of(outcome); }

std::string folder_reply_json(const std::optional<ChosenFolder>& folder) { return reply_of(folder); }

std::string preferences_reply_json(const Preferences& preferences) { return reply_of(preferences); }

// The result is what the JSON writer makes of the enum value, ready to be used as a reply.
std::string print_outcome_name(PrintOutcome outcome) {
  json::Writer writer = reply_writer();
  write_enum(writer, outcome);
  return std::move(writer).take();
}

}  // namespace osmirapdf::desktop
