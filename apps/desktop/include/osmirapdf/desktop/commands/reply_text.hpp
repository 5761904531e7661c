#pragma once

// The texts of the commands that answer one record: compact JSON, null for an
// answer that may be absent and is. (session_locate's is locate_reply_json, beside
// its answer in session_locate.hpp; graphics_status's is graphics_state_json, beside
// the graphics state.)

#include <cstdint>
#include <optional>
#include <string>

#include "osmirapdf/desktop/commands/engine_answers.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/json/enums.hpp"

namespace osmirapdf::desktop {

// How a print ended.
enum class PrintOutcome : std::uint8_t { cancelled, printed };

constexpr auto json_enum(json::Tag<PrintOutcome>) {
  return json::plain_enum<PrintOutcome>({{"cancelled", PrintOutcome::cancelled}, {"printed", PrintOutcome::printed}});
}

// pick_source, open_dialog, recent_open, the answer of a located session document.
std::string document_reply_json(const std::optional<OpenedDocument>& document);
// A path or a file name as a JSON string (save_attachment, save_part, save_copy,
// save_copy_with, merge_into_new_file, tab_drag_end).
std::string path_reply_json(const std::optional<std::string>& text);
// save_document_as.
std::string save_reply_json(const std::optional<SaveOutcome>& outcome);
// choose_folder.
std::string folder_reply_json(const std::optional<ChosenFolder>& folder);
// preferences.
std::string preferences_reply_json(const Preferences& preferences);
// print_document: the outcome's name as a JSON string.
std::string print_outcome_name(PrintOutcome outcome);

}  // namespace osmirapdf::desktop
