/*
 * Turns lines of the dialog script into answers for GTK's file choosers and into print settings,
 * and checks whether a chooser can take its answer. A line is fetched by index and copied into the
 * caller's JSON record by write_answer, then read by parse_answer or parse_print; unusable holds a
 * chooser's answer against the dialog and the disk before anything is filled in. Failures travel
 * as a Refusal text for the caller to record. No state is kept between calls: the script is opened
 * anew for each line, and the caller keeps the index.
 */
#include "test_dialog_script.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop::test_script {

namespace fs = std::filesystem;

namespace {

// Blank lines do not count towards the 0-based index: in a script of A, an empty line and B, index
// 1 gives B. Messages count from 1, so a missing index 1 is reported as chooser 2.
std::expected<std::string, Refusal> script_line(const fs::path& script, std::size_t index) {
  std::ifstream in(script, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("the script {} cannot be read", script.string()));
  std::string line;
  std::size_t at = 0;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (at++ == index) return line;
  }
  return std::unexpected(fmt::format("the script has no line for chooser {}", index + 1));
}

}  // namespace

std::expected<json::Value, Refusal> write_answer(json::Writer& writer, const fs::path& script, std::size_t index) {
  // The key is written first, and each way out below writes exactly one value for it (null, the
  // raw line or the parsed JSON), so the caller's object stays well formed and can take an "error"
  // key next.
  writer.key("answer");
  auto line = script_line(script, index);
  if (!line) {
    writer.null();
    return std::unexpected(line.error());
  }
  auto value = json::parse(*line);
  if (!value) {
    writer.string(*line);
    return std::unexpected("the line is not JSON: " + value.error().message);
  }
  writer.value(*value);
  return std::move(*value);
}

namespace {

std::expected<fs::path, Refusal> path_member(const json::Value& value, std::string_view key) {
  const json::Text* text = value.as_text();
  if (text == nullptr || text->empty()) return std::unexpected(fmt::format("\"{}\" is not a path", key));
  return fs::path(std::string(text->view()));
}

}  // namespace

// The keys are tried in a fixed order and the first one present decides: a line with both "pick"
// and "save" is a pick, and a malformed pick is refused without a look at the other keys.
// {"cancel": false} names no answer.
std::expected<Answer, Refusal> parse_answer(const json::Value& line) {
  if (const json::Value* pick = line.find("pick")) {
    const json::Array* paths = pick->as_array();
    // An empty list is refused here because unusable, and the code that fills the chooser, read
    // paths.front().
    if (paths == nullptr || paths->empty()) return std::unexpected(Refusal("\"pick\" is not a list of paths"));
    Pick answer;
    for (const json::Value& path : *paths) {
      auto one = path_member(path, "pick");
      if (!one) return std::unexpected(one.error());
      answer.paths.push_back(std::move(*one));
    }
    return answer;
  }
  if (const json::Value* save = line.find("save")) {
    auto path = path_member(*save, "save");
    if (!path) return std::unexpected(path.error());
    const json::Value* replace = line.find("replace");
    // A missing "replace" means false, but one of another type is refused rather than read as
    // false.
    if (replace != nullptr && replace->as_bool() == nullptr) {
      return std::unexpected(Refusal("\"replace\" is not a boolean"));
    }
    return Save{std::move(*path), replace != nullptr && *replace->as_bool()};
  }
  if (const json::Value* folder = line.find("folder")) {
    auto path = path_member(*folder, "folder");
    if (!path) return std::unexpected(path.error());
    return Folder{std::move(*path)};
  }
  if (const json::Value* cancel = line.find("cancel"); cancel != nullptr && cancel->as_bool() && *cancel->as_bool()) {
    return Cancel{};
  }
  return std::unexpected(Refusal("the line names no answer"));
}

namespace {

// "2-3" or "4": 0-based inclusive ranges, each within 1 to 2^31 - 1.
std::optional<std::vector<std::pair<int, int>>> page_ranges(std::string_view text) {
  std::vector<std::pair<int, int>> ranges;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    // "2-3,5" is taken apart into "2-3" and "5", stored as (1, 2) and (4, 4). An empty part
    // between two commas fails in read.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const auto dash = part.find('-');
    int first = 0;
    int last = 0;
    const auto read = [](std::string_view number, int& into) {
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), into);
      // The whole part must be a number: from_chars stops at the first character it cannot use and
      // reports overflow, so "3x", "2-3-4" and 2147483648 are refused. The lower bound of 1 keeps
      // the 0-based result from going negative.
      return error == std::errc() && end == number.data() + number.size() && into >= 1;
    };
    if (!read(part.substr(0, dash), first)) return std::nullopt;
    if (dash == std::string_view::npos) {
      last = first;
    } else if (!read(part.substr(dash + 1), last) || last < first) {
      return std::nullopt;
    }
    ranges.emplace_back(first - 1, last - 1);
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

}  // namespace

std::expected<os::PrintPreset, Refusal> parse_print(const json::Value& line) {
  const json::Value* uri = line.find("print");
  const json::Text* text = uri != nullptr ? uri->as_text() : nullptr;
  if (text == nullptr || !text->view().starts_with("file://")) {
    return std::unexpected(Refusal("\"print\" is not a file URI"));
  }
  os::PrintPreset preset{.printer = kFilePrinter, .output_uri = std::string(text->view()), .output_format = "pdf"};
  // Without "pages" the preset keeps its default page ranges; with it, a single bad part refuses
  // the whole line.
  if (const json::Value* pages = line.find("pages")) {
    const json::Text* range = pages->as_text();
    auto ranges = range != nullptr ? page_ranges(range->view()) : std::nullopt;
    if (!ranges) return std::unexpected(Refusal("\"pages\" is not a page range"));
    preset.page_ranges = std::move(*ranges);
  }
  return preset;
}

std::string_view action_name(GtkFileChooserAction action) {
  switch (action) {
    case GTK_FILE_CHOOSER_ACTION_OPEN: return "open";
    case GTK_FILE_CHOOSER_ACTION_SAVE: return "save";
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER: return "select-folder";
    case GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER: return "create-folder";
  }
  return "unknown";
}

namespace {

bool exists(const fs::path& path, bool folder) {
  // The error_code overloads report failure without throwing, so a path that cannot be examined
  // counts as absent.
  std::error_code error;
  return folder ? fs::is_directory(path, error) : fs::exists(path, error);
}

}  // namespace

std::optional<Refusal> unusable(const Answer& answer, GtkFileChooserAction action, bool multiple) {
  const bool folders =
      action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER || action == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER;
  return std::visit(
      syntax::Overloaded{
          [&](const Pick& pick) -> std::optional<Refusal> {
            if (action != GTK_FILE_CHOOSER_ACTION_OPEN) {
              return fmt::format("a pick answer for the {} dialog", action_name(action));
            }
            if (!multiple && pick.paths.size() != 1) return Refusal("several files for a one-file dialog");
            for (const fs::path& path : pick.paths) {
              if (!exists(path, false)) return fmt::format("no file at {}", path.string());
              // The chooser is set to one folder, that of the first path, so files of several
              // folders could not be selected together. The paths are compared as written: /a/x
              // and /a/../a/y count as two folders.
              if (path.parent_path() != pick.paths.front().parent_path()) {
                return Refusal("the files are in more than one folder");
              }
            }
            return std::nullopt;
          },
          [&](const Save& save) -> std::optional<Refusal> {
            if (action != GTK_FILE_CHOOSER_ACTION_SAVE) {
              return fmt::format("a save answer for the {} dialog", action_name(action));
            }
            // The target may be missing or already there; only its folder must exist. A bare name
            // such as out.pdf has an empty parent path and is refused.
            if (!exists(save.path.parent_path(), true)) {
              return fmt::format("no folder at {}", save.path.parent_path().string());
            }
            return std::nullopt;
          },
          [&](const Folder& folder) -> std::optional<Refusal> {
            if (!folders) return fmt::format("a folder answer for the {} dialog", action_name(action));
            if (!exists(folder.path, true)) return fmt::format("no folder at {}", folder.path.string());
            return std::nullopt;
          },
          [](Cancel) -> std::optional<Refusal> { return std::nullopt; },
      },
      answer);
}

std::string same_form(const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists and normalizes the rest,
  // so a save target not yet written gets a comparable form too.
  auto canonical = fs::weakly_canonical(path, error);
  return (error ? path : canonical).string();
}

std::vector<std::string> wanted_paths(const Answer& answer) {
  std::vector<std::string> wanted;
  std::visit(syntax::Overloaded{
                 [&](const Pick& pick) {
                   for (const fs::path& path : pick.paths) wanted.push_back(same_form(path));
                 },
                 [&](const Save& save) { wanted.push_back(same_form(save.path)); },
                 [&](const Folder& folder) { wanted.push_back(same_form(folder.path)); },
                 [](Cancel) {},
             },
             answer);
  // The order matters to the users of this list: one compares it with an equally sorted list of
  // the chooser's files, another runs a binary search in it.
  std::sort(wanted.begin(), wanted.end());
  return wanted;
}

}  // namespace osmirapdf::desktop::test_script
