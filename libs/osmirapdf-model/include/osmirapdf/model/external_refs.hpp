#pragma once

// Whether a piece of a document reaches outside it: an external file, a URL file
// system, a non-standard named action, a rendition script, or an embedded file
// whose name would be unsafe to write to disk. Every limit answers true, so a
// hostile reference web is judged conservatively and never walked without bound.

#include <cstdint>
#include <expected>
#include <map>
#include <utility>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// How a string met during the walk is judged.
enum class FileNameMode : std::uint8_t {
  NotFile,       // never outside
  External,      // a file specification without an embedded file: always outside
  EmbeddedName,  // outside only when the name is unsafe
};

// The cache key mode of dictionaries and streams, which are always walked the same
// way; arrays are keyed by the FileNameMode they were walked in.
inline constexpr std::uint8_t kAnyKeyMode = 3;

// Shared by every question of one scan or sanitise run, so that its visit count
// bounds the whole run and an object shared by many actions is walked once.
struct FileWalkBudget {
  bool limited = true;
  std::uint64_t limit = 16'000'000;
  std::uint64_t visits = 0;
  // (object number, key mode) to the answer.
  std::map<std::pair<std::uint32_t, std::uint8_t>, bool> cache;
};

using OutsideResult = std::expected<bool, cos::ReadError>;

[[nodiscard]] OutsideResult action_reaches_outside(const cos::Reader& reader, const syntax::Dictionary& action,
                                     FileWalkBudget& budget);
// The annotation's Movie entry, when it is a dictionary with F.
[[nodiscard]] OutsideResult movie_reaches_outside(const cos::Reader& reader, const syntax::Dictionary& annot,
                                    FileWalkBudget& budget);
[[nodiscard]] OutsideResult value_reaches_outside(const cos::Reader& reader, const syntax::Object& value,
                                    FileWalkBudget& budget);

// A string met at a file position. For an embedded file's name: true for names
// that could escape or disguise the folder they are saved in (separators, dot
// components, device names, control and invisible characters, look-alikes).
bool unsafe_file_name(FileNameMode mode, syntax::BytesView bytes);

}  // namespace osmirapdf::model
