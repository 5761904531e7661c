#pragma once

// The PNG row filters, shared by the stream predictors and the PNG image reader.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::syntax {

// Reverses one PNG row filter (types 0 to 4) of `filtered`, the row's bytes after its
// type byte, into `out`, which must not overlap the inputs. `previous` is the decoded
// row above; bytes it lacks (all of them for the first row) count as zero. Decodes
// min(filtered.size(), out.size()) bytes. A type above 4 fails with invalid-structure
// "PNG predictor" / "unknown row filter"; a bytes_per_pixel of 0 counts as 1.
[[nodiscard]] std::expected<void, SyntaxError> png_unfilter_row(std::uint8_t filter_type, BytesView filtered,
                                                  BytesView previous, std::span<char> out,
                                                  std::size_t bytes_per_pixel);

}  // namespace osmirapdf::syntax
