#pragma once

// The desktop's file manager, reached on the session bus through the interface file
// managers share for showing files (org.freedesktop.FileManager1).

#include <expected>
#include <filesystem>
#include <string>

namespace osmirapdf::desktop {

// Asks the file manager to show the file selected in its folder, and waits for the
// answer (a few seconds at most); the refusal's text.
std::expected<void, std::string> show_items_in_file_manager(const std::filesystem::path& file);

}  // namespace osmirapdf::desktop
