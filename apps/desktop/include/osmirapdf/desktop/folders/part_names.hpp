#pragma once

// The names of the files the program writes into a folder the user granted. One rule
// turns any name the front end proposes into a file name that every desktop file
// system takes and that never leaves the folder; a taken name gets a numbered one
// beside it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/error/error.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kNoUsableNameText = "a part has no usable name";
// The most bytes a part file name holds before its ".pdf".
inline constexpr std::size_t kPartStemBytes = 176;
// The last number a free name tries: "name (9999).pdf".
inline constexpr int kLastNumberedName = 9999;

// The part file name of a wanted name: white space and one ".pdf" (any case) off,
// the characters no file system takes (controls, " * / : < > ? \ |) each replaced by
// "_", white space and dots off both ends, a "_" before a device name of the oldest
// desktop (CON, PRN, AUX, NUL, COM1-9, LPT1-9, before the first dot), at most 176
// bytes of whole characters, and ".pdf". Nothing left: internal "a part has no
// usable name".
[[nodiscard]] std::expected<std::string, DesktopError> part_file_name(std::string_view wanted);

// Something is there (a file or a folder, links followed, or a link that leads
// nowhere), or, when the file system cannot say, the path is the file of an open
// document.
[[nodiscard]] bool name_taken(const OpenedFiles& opened, const std::filesystem::path& path);

// The name when it is not taken in the folder; else the first of "stem (2).pdf" to
// "stem (9999).pdf" that is not, the stem being the name without every trailing
// ".pdf". All of them taken: the write error write-failed ("File exists").
[[nodiscard]] std::expected<std::string, DesktopError> free_file_name(const OpenedFiles& opened,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name);

}  // namespace osmirapdf::desktop
