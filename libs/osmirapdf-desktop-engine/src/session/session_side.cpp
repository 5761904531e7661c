/*
 * Opens documents with the engine's services, lists their pages and names bytes by digest,
 * reducing library errors to a bare ErrorCode on the way out. open_file gives the document that
 * page_rows can later list, and add_source_file registers a further file inside a target, then
 * reuses page_rows for the ids of its pages.
 */
#include "session/session_side.hpp"

#include <utility>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/model_services.hpp"

namespace osmirapdf::engine::session {

OpenedOrFailed open_file(std::shared_ptr<const cos::ByteSource> source, const cos::Limits& limits,
                         const syntax::SecretBytes* password, const std::function<void()>& on_opened) {
  cos::OpenOptions options;
  options.limits = limits;
  if (password != nullptr) options.password.emplace(password->view());
  auto opened =
      open_document(cos::share_source(std::move(source)), std::move(options), document_services());
  if (!opened) return FailedCode{error_code(opened.error())};
  // Runs for a file that opened, before its pages are counted, so a caller can start work beside
  // the count. If the count then fails, FailedCode is returned although that work has begun.
  if (on_opened) on_opened();
  auto pages = opened->page_count();
  if (!pages) return FailedCode{error_code(pages.error())};
  OpenedFile file;
  file.page_count = *pages;
  file.encrypted = opened->reader().security().has_value();
  // Looked at once the pages are counted, so that a page tree read with repairs
  // counts too.
  file.repaired = !cos::recorded_warnings(opened->reader()).empty();
  file.document = std::make_shared<Document>(std::move(*opened));
  return file;
}

std::expected<std::vector<PageRow>, ErrorCode> page_rows(const Document& document) {
  auto listing = document.pages();
  if (!listing) return std::unexpected(error_code(listing.error()));
  std::vector<PageRow> rows;
  const model::PageSummaryList* summaries = model::page_summaries(*listing);
  // A listing without summaries gives an empty list, not an error.
  if (summaries == nullptr) return rows;
  rows.reserve(summaries->pages.size());
  for (const auto& page : summaries->pages) {
    rows.push_back(PageRow{page.width, page.height, page.rotation, model::element_id_text(page.id)});
  }
  return rows;
}

std::array<std::uint8_t, 32> digest_of(syntax::BytesView bytes) { return blob_id(bytes); }

std::string digest_text(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half of the byte goes first: 0xA7 becomes "a7", and 32 bytes give 64 characters.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

std::expected<std::vector<std::string>, ErrorCode> add_source_file(
    Document& target, syntax::Bytes bytes, const std::optional<syntax::SecretBytes>& password) {
  auto source = register_source(target, std::move(bytes), password);
  if (!source) return std::unexpected(error_code(source.error()));
  // The ids come from the registered source's own listing, in page order; sizes and rotation are
  // dropped, and a failed listing passes its code on.
  auto rows = page_rows(**source);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (auto& row : *rows) ids.push_back(std::move(row.id));
  return ids;
}

}  // namespace osmirapdf::engine::session
