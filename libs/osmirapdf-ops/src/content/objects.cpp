/*
 * Names a page's content objects by position plus a hash of their bytes, and fills in the page's
 * object list by walking its content. resolve_object_ref recomputes the hash over
 * content_object_bytes, so a reference made before the object changed is reported as stale instead
 * of hitting another object.
 */
#include "osmirapdf/ops/content/objects.hpp"

#include <algorithm>

#include "osmirapdf/content/locator.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/content/write_back.hpp"

namespace osmirapdf::ops {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

}  // namespace

syntax::Bytes content_object_bytes(const content::PageContent& content, const content::ContentObject& object) {
  const std::vector<content::ContentOp>& ops = content.ops;
  // An empty or out-of-range span gives no bytes, which hash to the offset basis.
  if (object.first_op >= object.end_op || object.end_op > ops.size()) return {};
  const auto first = ops.begin() + static_cast<std::ptrdiff_t>(object.first_op);
  const auto end = ops.begin() + static_cast<std::ptrdiff_t>(object.end_op);
  // The original text is used only if every operation still has its place in it; a single one
  // without a source makes the whole object be written out anew.
  const bool all_read = std::all_of(first, end, [](const content::ContentOp& op) { return op.source.has_value(); });
  if (all_read) {
    const std::uint64_t start = first->source->start;
    const std::uint64_t stop = (end - 1)->source->end;
    if (stop > content.source_text.size() || stop < start) return {};
    return content.source_text.substr(start, stop - start);
  }
  syntax::Bytes bytes;
  for (auto op = first; op != end; ++op) {
    // Newlines stand between operations, not after the last.
    if (op != first) bytes.push_back('\n');
    content::write_op(*op, bytes);
  }
  return bytes;
}

std::uint64_t content_object_hash(syntax::BytesView bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (const char c : bytes) {
    // Without the cast a signed char of 0xE9 would widen to 0xFFFFFFFFFFFFFFE9 and change the
    // upper bits as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

// A wrong page, an ordinal past the end and a changed hash give the same error. The result is the
// object's id, which is separate from its ordinal.
std::expected<std::uint32_t, OpError> resolve_object_ref(const content::PageContent& content,
                                                       const records::ElementId& page, const ObjectRef& ref) {
  if (content.owner != page || ref.ordinal >= content.objects.size()) {
    return std::unexpected(OpError::stale_content_object(ref.ordinal));
  }
  const content::ContentObject& object = content.objects[ref.ordinal];
  if (content_object_hash(content_object_bytes(content, object)) != ref.hash) {
    return std::unexpected(OpError::stale_content_object(ref.ordinal));
  }
  return object.id;
}

std::expected<void, cos::ReadError> locate_content_objects(const cos::Reader& reader, const model::PageHandle& page,
                                                           content::PageContent& content,
                                                           const model::PageGeometry& geometry) {
  content::LocatorTarget target{content, {}, {}, false};
  content::ContentObjectLocator locator(geometry, target);
  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(page));
  // A page without an object of its own is walked with no object number.
  const content::ContentLocation location{page.entry->object ? std::optional(page.entry->object->number)
                                                             : std::nullopt};
  // The locator writes the objects only, never the source text the walk reads.
  auto walked =
      content::walk_content(content::WalkContext(reader, locator), content.source_text, resources, location);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return {};
}

}  // namespace osmirapdf::ops
