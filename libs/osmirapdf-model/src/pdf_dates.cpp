/*
 * Reads text and date entries from dictionaries, giving none when the value is absent or is not a
 * string, and an error when resolving fails in a way that has to reach the caller. A date goes
 * through object_text_entry to dict_text, so a reference is followed before the string is decoded
 * and parsed.
 */
#include "osmirapdf/model/pdf_dates.hpp"

#include <string_view>
#include <utility>

#include "lenient.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::model {

std::expected<std::optional<std::string>, cos::ReadError> dict_text(const cos::Reader& reader,
                                                                    const syntax::Dictionary& dict,
                                                                    syntax::BytesView key) {
  const syntax::Object* entry = syntax::dict_get(dict, key);
  if (entry == nullptr) return std::optional<std::string>();
  auto resolved = detail::resolve_lenient(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<std::string>();
  if (const syntax::PdfString* text = (**resolved)->as_string())
    return std::optional<std::string>(syntax::decode_text_string(text->bytes));
  return std::optional<std::string>();
}

std::expected<std::optional<std::string>, cos::ReadError> object_text_entry(
    const cos::Reader& reader, const syntax::Object& object, syntax::BytesView key) {
  const syntax::Dictionary* dict = detail::dict_of(object);
  if (dict == nullptr) return std::optional<std::string>();
  return dict_text(reader, *dict, key);
}

std::expected<std::optional<DateEntry>, cos::ReadError> read_date_entry(const DateHolder& holder,
                                                                        syntax::BytesView key) {
  auto text = object_text_entry(holder.reader, holder.object, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<DateEntry>();
  // The raw text is kept even when parsing fails, so the caller gets an entry with text and an
  // empty date rather than none.
  DateEntry entry{std::move(**text), std::nullopt};
  entry.date = parse_pdf_date(entry.text);
  if (!entry.date) {
    const std::string_view label =
        key == "CreationDate" ? "CreationDate" : key == "ModDate" ? "ModDate" : "other";
    // Reporting the warning can itself fail; that error then replaces the entry. A key such as
    // "Created" is reported under the label "other".
    if (auto w = cos::warn(holder.reader, cos::warning::InvalidDate{holder.number, label}); !w)
      return std::unexpected(std::move(w.error()));
  }
  return std::optional<DateEntry>(std::move(entry));
}

}  // namespace osmirapdf::model
