#pragma once

// The document's effective PDF version, its tagged flag, and the one way edits
// change a catalog entry, wherever the catalog lives.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct PdfVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const PdfVersion&, const PdfVersion&) = default;
  friend auto operator<=>(const PdfVersion&, const PdfVersion&) = default;
};

// Digits, one dot, digits; each part within 32 bits.
std::optional<PdfVersion> parse_version(std::string_view text);

// The header's version, raised by a greater catalog /Version (a direct name).
[[nodiscard]] std::expected<std::optional<std::string>, cos::ReadError> catalog_version(const cos::Reader& reader);

[[nodiscard]] std::expected<bool, cos::ReadError> is_pdf2(const cos::Reader& reader);

// /MarkInfo /Marked as a direct boolean; false otherwise.
[[nodiscard]] std::expected<bool, cos::ReadError> read_mark_info(const cos::Reader& reader);

// Sets the key (first entry replaced in place, else appended), or removes its first
// entry when there is no value.
void apply_entry(syntax::Dictionary& dict, syntax::BytesView key,
                 std::optional<syntax::Object> value);

// An indirect catalog is written back under its own number; one written inside the
// trailer goes into a new trailer override.
[[nodiscard]] std::expected<void, cos::ReadError> set_catalog_entry(cos::ObjectStore& store,
                                                      syntax::BytesView key,
                                                      std::optional<syntax::Object> value);

}  // namespace osmirapdf::model
