#pragma once

// The one form of a path that commands compare before writing a file, so that a
// target reached through a link, "." or repeated separators is known for the file it
// names.

#include <filesystem>

namespace osmirapdf::desktop {

// The system's real path of `path`; for a path that does not exist (yet), the real
// path of its folder joined with its file name; when neither resolves, `path` as it
// is.
[[nodiscard]] std::filesystem::path canonical_path(const std::filesystem::path& path);

}  // namespace osmirapdf::desktop
