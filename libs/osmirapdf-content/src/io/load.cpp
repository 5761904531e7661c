/*
 * Turns a page's /Contents, either one stream or an array of them, into decoded bytes and has
 * parse_content build the page from them. Both public functions go through decode_all, which
 * decodes the items in order, keeps a running total against the decode budget and hands each
 * result to the caller's callback. The first error stops the loop and is returned, so a caller
 * gets no partial content. The two callers differ in how they treat null items.
 */
#include "osmirapdf/content/load.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "saturating.hpp"

namespace osmirapdf::content {

namespace {

using syntax::Object;

struct StreamItem {
  std::optional<syntax::ObjectId> object;
  std::optional<syntax::Bytes> bytes;  // none for a Null item
};

// Resolves one /Contents item and decodes it. The nesting guard resets the reader's
// decode budget for an outermost decode, so one page's streams share it.
std::expected<StreamItem, cos::ReadError> decode_item(const cos::Reader& reader, const Object& item,
                                                      std::optional<syntax::ObjectId> object) {
  // An item that is itself a reference replaces the id passed in. The passed id remains only for a
  // direct item, as when the caller has already resolved the reference.
  if (const syntax::ObjectId* id = item.as_reference()) object = *id;
  OSMIRA_TRY(const cos::Resolved value, cos::resolve(reader, item));
  if (value->is_null()) return StreamItem{object, std::nullopt};
  const syntax::Stream* stream = value->as_stream();
  if (stream == nullptr) return std::unexpected(cos::ReadError::type("stream", "/Contents"));
  cos::NestingGuard guard(reader);
  std::optional<std::uint32_t> number;
  if (object) number = object->number;
  OSMIRA_TRY(syntax::Bytes bytes, cos::decode_stream(reader, *stream, number));
  return StreamItem{object, std::move(bytes)};
}

// Calls take(index, item, object) for each decoded item, bounding the sum.
template <typename Take>
std::expected<void, cos::ReadError> decode_all(const cos::Reader& reader,
                                               std::span<const Object> items,
                                               std::optional<syntax::ObjectId> single_object,
                                               const cos::Limits& limits, Take&& take) {
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < items.size(); ++index) {
    OSMIRA_TRY(StreamItem item,
               decode_item(reader, items[index], items.size() == 1 ? single_object : std::nullopt));
    // The sum saturates instead of wrapping, so a huge total cannot come round to a small number
    // and pass the check below. A total equal to the budget is still accepted.
    if (item.bytes) total = detail::saturating_add(total, item.bytes->size());
    if (total > limits.decode_budget) {
      return std::unexpected(cos::ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget));
    }
    take(index, std::move(item));
  }
  return {};
}

}  // namespace

std::expected<PageContent, cos::ReadError> load_page_content(const cos::Reader& reader,
                                                             const syntax::Dictionary& page,
                                                             model::ElementId owner) {
  std::vector<DecodedStream> streams;
  if (const Object* contents = syntax::dict_get(page, "Contents")) {
    std::optional<syntax::ObjectId> top_object;
    if (const syntax::ObjectId* id = contents->as_reference()) top_object = *id;
    OSMIRA_TRY(const cos::Resolved top, cos::resolve(reader, *contents));
    // A lone object is viewed as a span of one. The span relies on top, so top has to stay alive
    // until decode_all returns.
    const std::span<const Object> items =
        top->is_array() ? std::span<const Object>(*top->as_array()) : std::span<const Object>(&*top, 1);
    // A single stream keeps the id of the reference that named it; an array's does not.
    const auto single = top->is_array() ? std::nullopt : top_object;
    OSMIRA_TRY_VOID(decode_all(reader, items, single, reader.limits(),
                               [&](std::size_t index, StreamItem item) {
                                 // A null item adds no stream but still uses up its index: for [A
                                 // null B] the streams carry indexes 0 and 2.
                                 if (!item.bytes) return;
                                 streams.push_back(
                                     DecodedStream{index, item.object, std::move(*item.bytes)});
                               }));
  }
  return parse_content(std::move(owner), streams, reader.limits());
}

std::expected<std::vector<syntax::Bytes>, cos::ReadError> decode_contents_streams(
    std::span<const Object> items, const cos::Reader& reader, const cos::Limits& limits) {
  std::vector<syntax::Bytes> decoded;
  decoded.reserve(items.size());
  OSMIRA_TRY_VOID(decode_all(reader, items, std::nullopt, limits,
                             [&](std::size_t, StreamItem item) {
                               // A null item becomes an empty entry, so decoded[i] belongs to
                               // items[i].
                               decoded.push_back(item.bytes ? std::move(*item.bytes) : syntax::Bytes{});
                             }));
  return decoded;
}

}  // namespace osmirapdf::content
