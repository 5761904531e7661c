/*
 * Reads text and date entries from dictionaries, including the dictionary of a more general
 * object. A date entry keeps its text even when that text does not parse, so callers can tell a
 * missing entry from an unreadable one.
 */
#include "osmirapdf/model/date_entries.hpp"

#include <string_view>
#include <utility>

#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::model {

std::expected<std::optional<std::string>, cos::ReadError> object_text_entry(
    const cos::Reader& reader, const syntax::Object& object, syntax::BytesView key) {
  const syntax::Dictionary* dict = dict_of(object);
  // An object without a dictionary has no entries, which is an empty result and not an error.
  if (dict == nullptr) return std::optional<std::string>();
  return entry_text(reader, *dict, key);
}

std::expected<std::optional<DateEntry>, cos::ReadError> read_date_entry(const DateHolder& holder,
                                                                        syntax::BytesView key) {
  const syntax::Dictionary* dict = dict_of(holder.object);
  if (dict == nullptr) return std::optional<DateEntry>();
  return read_date_entry(holder.reader, *dict, holder.number, key);
}

std::expected<std::optional<DateEntry>, cos::ReadError> read_date_entry(
    const cos::Reader& reader, const syntax::Dictionary& dict, std::optional<std::uint32_t> number,
    syntax::BytesView key) {
  auto text = entry_text(reader, dict, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<DateEntry>();
  // The text is moved in first and parsed from its new place, since the source string is no longer
  // usable after the move.
  DateEntry entry{std::move(**text), std::nullopt};
  entry.date = syntax::parse_pdf_date(entry.text);
  if (!entry.date) {
    // The label is one of three fixed strings, so the warning does not depend on the lifetime of
    // the key.
    const std::string_view label =
        key == "CreationDate" ? "CreationDate" : key == "ModDate" ? "ModDate" : "other";
    // A bad date alone does not fail the read, but an error from issuing the warning does.
    if (auto w = cos::warn(reader, cos::warning::InvalidDate{number, label}); !w)
      return std::unexpected(std::move(w.error()));
  }
  return std::optional<DateEntry>(std::move(entry));
}

}  // namespace osmirapdf::model
