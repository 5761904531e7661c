/*
 * Reads and writes window placements as a JSON object keyed by window label. Reading is lenient:
 * read_placement takes each usable member of one window's entry and leaves the rest at their
 * defaults. Saving rewrites the whole file from the live GTK windows, then carries over the stored
 * entries of labels not among them, so save_placements has to read the old file before it writes.
 */
#include "placement.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>

#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/json/writer.hpp"
#include "shell_log.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kWindowStateFile = ".window-state.json";

// One window's entry as written: the same keys the lenient read looks for.
struct StoredPlacement {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool maximized = false;
};

constexpr auto json_record(json::Tag<StoredPlacement>) {
  return json::record<StoredPlacement>("WindowPlacement", {}, json::required("width", &StoredPlacement::width),
                                       json::required("height", &StoredPlacement::height),
                                       json::required("x", &StoredPlacement::x),
                                       json::required("y", &StoredPlacement::y),
                                       json::required("maximized", &StoredPlacement::maximized));
}

// Gives none for a member that is missing, not an integer or below -1'000'000. Negative values
// have to pass because a window can stand left of or above the desktop's origin: an x of -1920 is
// kept through the signed branch.
std::optional<int> member_int(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* u = value->as_uint(); u != nullptr && *u <= 1'000'000) return static_cast<int>(*u);
  if (const auto* i = value->as_int(); i != nullptr && *i >= -1'000'000) return static_cast<int>(*i);
  return std::nullopt;
}

}  // namespace

std::filesystem::path placement_file(std::string_view identifier) {
  const auto folder = config_dir(identifier);
  return folder ? *folder / kWindowStateFile : std::filesystem::path();
}

std::optional<WindowPlacement> read_placement(const std::filesystem::path& file, std::string_view label) {
  const auto bytes = read_stored_file(file, "window state");
  if (!bytes) return std::nullopt;
  auto value = json::parse(*bytes);
  if (!value) return std::nullopt;
  const json::Value* entry = value->find(label);
  if (entry == nullptr || entry->as_object() == nullptr) return std::nullopt;
  WindowPlacement placement;
  // Width and height are judged apart. A stored 600 by 700 gives no width, being under 640, but
  // keeps the height of 700. The minimum is applied here and not when saving.
  if (auto width = member_int(*entry, "width"); width && *width >= kMinimumWidth) placement.width = *width;
  if (auto height = member_int(*entry, "height"); height && *height >= kMinimumHeight) placement.height = *height;
  const auto x = member_int(*entry, "x");
  const auto y = member_int(*entry, "y");
  // A position counts only as a pair: with x alone stored, both stay 0 and has_position stays
  // false, which tells a missing position from a real one at 0, 0.
  if (x && y) {
    placement.x = *x;
    placement.y = *y;
    placement.has_position = true;
  }
  if (const json::Value* maximized = entry->find("maximized"); maximized && maximized->as_bool()) {
    placement.maximized = *maximized->as_bool();
  }
  return placement;
}

void save_placements(const std::filesystem::path& file,
                     const std::vector<std::pair<std::string, GtkWindow*>>& windows) {
  if (file.empty()) return;
  std::optional<json::Value> stored;
  if (auto bytes = read_stored_file(file, "window state")) {
    // A file that does not parse, or whose top level is not an object, leaves `stored` empty, and
    // the save then writes the given windows alone.
    if (auto value = json::parse(*bytes); value && value->as_object() != nullptr) stored = std::move(*value);
  }
  json::Writer writer(json::Layout::pretty);
  writer.begin_object();
  for (const auto& [label, window] : windows) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    writer.key(label);
    json::write_record(writer, StoredPlacement{width, height, x, y, gtk_window_is_maximized(window) != FALSE});
  }
  // Windows closed earlier keep their last state.
  if (stored) {
    for (const auto& member : *stored->as_object()) {
      const auto written = std::find_if(windows.begin(), windows.end(),
                                        [&](const auto& window) { return window.first == member.key.view(); });
      // This label was written above with its present placement; writing the stored entry too
      // would put the same key in the object twice.
      if (written != windows.end()) continue;
      writer.key(member.key.view());
      writer.value(member.value);
    }
  }
  writer.end_object();
  if (auto saved = write_text_file(file, std::move(writer).take()); !saved) {
    shell_log()->warn("could not save the window state: {}", store_error_text(saved.error()));
  }
}

}  // namespace osmirapdf::desktop
