#pragma once

// The author list of setMetadata as it is written: each author cleaned of what XML
// cannot hold, and an author that nothing is left of dropped. Nothing is trimmed: an
// author of spaces, or a line feed, is still an author.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::ops {

// The author without the characters XML forbids; none when nothing is left.
std::optional<std::string> clean_author(std::string_view author);

// The next author of `rest` that is not empty once cleaned, `rest` moved past it;
// none, with `rest` empty, at the end.
std::optional<std::string> next_author(std::span<const std::string>& rest);

// Every author next_author gives, in order.
std::vector<std::string> written_authors(std::span<const std::string> authors);

}  // namespace osmirapdf::ops
