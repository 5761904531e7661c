/*
 * Works out a document's PDF version and its marked flag from the file header and the catalog, and
 * passes catalog edits on to the shared update code. Versions are parsed into number pairs before
 * they are compared, while callers of catalog_version get the text as it was written.
 */
#include "osmirapdf/model/catalog.hpp"

#include <limits>
#include <utility>

#include "document/catalog_update.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

std::optional<std::uint32_t> version_part(std::string_view digits) {
  const auto value = syntax::read_digits(digits);
  // Larger numbers are refused, because the cast would wrap them into a small, valid-looking
  // version.
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

std::optional<PdfVersion> parse_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  // The first dot splits the text, so "1.7" gives 1 and 7. Text without a dot, or with nothing
  // before it, is no version.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto major = version_part(text.substr(0, dot));
  const auto minor = version_part(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return PdfVersion{*major, *minor};
}

// The catalog can only raise the version: with header 1.7, a Version of 1.5 leaves 1.7 and a
// Version of 2.0 gives 2.0. A header that does not parse counts as absent, and an unusable Version
// falls back to the header.
std::expected<std::optional<std::string>, cos::ReadError> catalog_version(const cos::Reader& reader) {
  std::optional<std::string> header;
  std::optional<PdfVersion> header_parsed;
  if (reader.header_version()) {
    header_parsed = parse_version(*reader.header_version());
    if (header_parsed) header = reader.header_version();
  }
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  const auto stated = syntax::dict_get_name(**catalog, "Version");
  if (!stated || !syntax::is_valid_utf8(*stated)) return header;
  const auto parsed = parse_version(*stated);
  if (!parsed) return header;
  if (!header_parsed || *parsed > *header_parsed) return std::string(*stated);
  return header;
}

std::expected<bool, cos::ReadError> is_pdf2(const cos::Reader& reader) {
  auto version = catalog_version(reader);
  if (!version) return std::unexpected(std::move(version.error()));
  // No usable version in either place counts as older than 2, not as an error.
  if (!*version) return false;
  const auto parsed = parse_version(**version);
  return parsed && parsed->major >= 2;
}

std::expected<bool, cos::ReadError> read_mark_info(const cos::Reader& reader) {
  auto catalog = cos::catalog(reader);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  const syntax::Object* entry = syntax::dict_get(**catalog, "MarkInfo");
  if (entry == nullptr) return false;
  auto resolved = cos::resolve(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const syntax::Dictionary* dict = (*resolved)->as_dictionary();
  // A stream in this place is accepted through its dictionary.
  if (dict == nullptr && (*resolved)->as_stream() != nullptr) dict = &(*resolved)->as_stream()->dict();
  if (dict == nullptr) return false;
  const syntax::Object* marked = syntax::dict_get(*dict, "Marked");
  // Only a boolean written directly in the dictionary counts; a reference or another type gives
  // false.
  return marked != nullptr && marked->as_bool() != nullptr && *marked->as_bool();
}

void apply_entry(syntax::Dictionary& dict, syntax::BytesView key,
                 std::optional<syntax::Object> value) {
  detail::apply_catalog_change(dict, key, std::move(value));
}

std::expected<void, cos::ReadError> set_catalog_entry(cos::ObjectStore& store,
                                                      syntax::BytesView key,
                                                      std::optional<syntax::Object> value) {
  return detail::update_catalog_entry(store, key, std::move(value));
}

}  // namespace osmirapdf::model
