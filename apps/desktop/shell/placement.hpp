#pragma once

// Where each window was and how large, by label, kept across runs in the
// configuration folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace osmirapdf::desktop {

inline constexpr int kMinimumWidth = 640;
inline constexpr int kMinimumHeight = 480;

struct WindowPlacement {
  int x = 0;
  int y = 0;
  // Sizes below the minimum are left out.
  std::optional<int> width;
  std::optional<int> height;
  bool maximized = false;
  bool has_position = false;
};

// The file of the program with this identifier; empty when there is no folder.
std::filesystem::path placement_file(std::string_view identifier);

// The window's stored placement, read leniently: none when the file or its entry is
// unusable, each member that is missing or out of range left out.
std::optional<WindowPlacement> read_placement(const std::filesystem::path& file, std::string_view label);

// On the main thread: the windows' placements now, with those of windows closed
// earlier as they were. A failure is logged.
void save_placements(const std::filesystem::path& file,
                     const std::vector<std::pair<std::string, GtkWindow*>>& windows);

}  // namespace osmirapdf::desktop
