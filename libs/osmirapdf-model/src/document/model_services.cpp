#include "osmirapdf/model/model_services.hpp"

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace osmirapdf::model {

namespace {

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
    return PageListing{list->pages.size(), std::move(list)};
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
    if (!*found) return std::nullopt;
    return std::make_shared<const syntax::Object>(std::move((*found)->filespec));
  }

  // Only finds the catalog's metadata stream and decodes it: whether its bytes are an
  // XMP packet is the XMP reader's to tell, so they are handed on as one.
  std::expected<XmpReading, cos::ReadError> read_xmp(const Document& document) const override {
    const cos::Reader& reader = document.reader();
    auto root = cos::catalog(reader);
    if (!root) return std::unexpected(std::move(root.error()));
    const syntax::Object* entry = syntax::dict_find(**root, "Metadata");
    if (entry == nullptr) return XmpReading{};
    auto resolved = cos::resolve_owned(reader, *entry);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const syntax::Stream* stream = *resolved ? (**resolved)->as_stream() : nullptr;
    if (stream == nullptr) return XmpReading{};
    std::optional<std::uint32_t> number;
    if (const auto* reference = entry->as_reference()) number = reference->number;
    auto bytes = cos::decode_stream(reader, *stream, number);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    XmpReading reading;
    reading.state = XmpReading::State::Packet;
    reading.bytes = std::move(*bytes);
    return reading;
  }

  std::expected<std::optional<std::string>, cos::ReadError> catalog_version(
      const Document& document) const override {
    return model::catalog_version(document.reader());
  }
};

}  // namespace

std::shared_ptr<const ModelServices> model_services() {
  static const auto services = std::make_shared<const DocumentModelServices>();
  return services;
}

}  // namespace osmirapdf::model
