/*
 * Adapts the model library's free functions to the ModelServices interface, which takes a whole
 * Document. The overrides pass on the document's reader, or its store when recovered pages are
 * settled, and reshape the outcome. Failures about pages are wrapped in DocumentError, while the
 * attachment, XMP and version lookups hand on cos::ReadError as it is. The class has no fields, so
 * one shared instance can serve all callers.
 */
#include "osmirapdf/model/model_services.hpp"

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/model/pdfa_claim.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

namespace osmirapdf::model {

namespace {

// The session's record of the metadata stream, not the model's reading it is made of.
using SessionXmp = osmirapdf::XmpReading;

class DocumentModelServices final : public ModelServices {
 public:
  std::expected<PageListing, DocumentError> page_listing(const Document& document) const override {
    auto tree = read_page_tree(document.reader());
    if (!tree) return std::unexpected(DocumentError(std::move(tree.error())));
    PageLabelCache labels;
    auto summaries = query::page_summaries(*tree, labels);
    if (!summaries) return std::unexpected(DocumentError(std::move(summaries.error())));
    auto list = std::make_shared<PageSummaryList>();
    list->pages = std::move(*summaries);
    // Braced initialisers run left to right, so the size is read before the list pointer is moved
    // away. Swapping the two would dereference an empty pointer.
    return PageListing{list->pages.size(), std::move(list)};
  }

  std::expected<void, DocumentError> settle_opened(Document& document) const override {
    auto settled = settle_recovered_pages(document.store());
    if (!settled) return std::unexpected(DocumentError(std::move(settled.error())));
    return {};
  }

  std::expected<std::uint64_t, DocumentError> page_count(const Document& document) const override {
    auto count = count_pages(document.reader());
    if (!count) return std::unexpected(DocumentError(std::move(count.error())));
    return *count;
  }

  std::expected<std::optional<syntax::SharedObject>, cos::ReadError> find_attachment(
      const Document& document, const ElementId& id) const override {
    auto found = attachment_by_id(document.reader(), id);
    if (!found) return std::unexpected(std::move(found.error()));
    // Not finding the id is a normal result, an empty optional, and stays distinct from a read
    // error.
    if (!*found) return std::nullopt;
    return std::make_shared<const syntax::Object>(std::move((*found)->filespec));
  }

  // The XMP reader's verdict: a refused packet keeps its bytes for the session to
  // show, a parsed one its decoded text and PDF/A claim beside them.
  std::expected<SessionXmp, cos::ReadError> read_xmp(const Document& document) const override {
    auto read = read_xmp_metadata(document.reader());
    if (!read) return std::unexpected(std::move(read.error()));
    SessionXmp reading;
    if (auto* unreadable = std::get_if<XmpUnreadable>(&*read)) {
      reading.state = SessionXmp::State::NotXmp;
      reading.bytes = std::move(unreadable->bytes);
    } else if (auto* packet = std::get_if<ParsedPacket>(&*read)) {
      reading.state = SessionXmp::State::Packet;
      // A packet without a claim leaves pdfa as it was constructed; that is not a failure.
      if (auto claim = read_pdfa_claim(packet->properties))
        reading.pdfa = SessionXmp::Claim{claim->part, std::move(claim->conformance)};
      reading.bytes = std::move(packet->source);
      reading.text = std::move(packet->text);
    }
    return reading;
  }

  std::expected<std::optional<std::string>, cos::ReadError> catalog_version(
      const Document& document) const override {
    // The qualifier is needed: a bare catalog_version would name this member function, not the
    // free one that takes a reader.
    return model::catalog_version(document.reader());
  }
};

}  // namespace

std::shared_ptr<const ModelServices> model_services() {
  // Built on the first call, with initialisation that is thread-safe by the language; later calls
  // copy the same pointer.
  static const auto services = std::make_shared<const DocumentModelServices>();
  return services;
}

}  // namespace osmirapdf::model
