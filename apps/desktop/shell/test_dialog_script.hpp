#pragma once

// The dialog script's lines, as the automation build's test dialogs read them (the
// format is described in test_dialogs.hpp).

#include <gtk/gtk.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/json/value.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/os/print_pages.hpp"

namespace osmirapdf::desktop::test_script {

inline constexpr const char* kFilePrinter = "Print to File";

struct Pick {
  std::vector<std::filesystem::path> paths;
};
struct Save {
  std::filesystem::path path;
  bool replace = false;
};
struct Folder {
  std::filesystem::path path;
};
struct Cancel {};
using Answer = std::variant<Pick, Save, Folder, Cancel>;

// Why a dialog is cancelled instead of answered.
using Refusal = std::string;

// The script's line for the dialog of this index, written as its record's "answer":
// the line's JSON, or why there is none.
std::expected<json::Value, Refusal> write_answer(json::Writer& writer, const std::filesystem::path& script,
                                                 std::size_t index);
// A chooser's answer.
std::expected<Answer, Refusal> parse_answer(const json::Value& line);
// Why the chooser cannot be given the answer; none when it can.
std::optional<Refusal> unusable(const Answer& answer, GtkFileChooserAction action, bool multiple);
// The paths the answer names, each in the form the chooser reports, sorted.
std::vector<std::string> wanted_paths(const Answer& answer);
// The path as the chooser reports it: made canonical where it can be.
std::string same_form(const std::filesystem::path& path);
std::string_view action_name(GtkFileChooserAction action);
// A print line's settings.
std::expected<os::PrintPreset, Refusal> parse_print(const json::Value& line);

}  // namespace osmirapdf::desktop::test_script
