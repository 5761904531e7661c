#pragma once

// Added content built as form XObjects: an image sent with the edit, a vector shape,
// a page of another PDF, or a block of text. Every form is new and drawn in its own
// space (an image or a page fills the unit square from its top-left corner, y
// downward; a shape keeps its spec's coordinates), for the executors to place and
// name on the page. Nothing existing is changed; whatever was added before a failure
// stays for the caller's transaction to roll back.

#include <expected>
#include <memory>
#include <string_view>

#include "osmirapdf/appearance_service.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::build {

// What one build is lent.
struct AddedContentRequest {
  const ContentObjectSpec& spec;
  const EditBlobs* blobs = nullptr;
  // The document a page spec's page is taken from; absent for the other kinds.
  const cos::ObjectStore* source = nullptr;
  // From the document's conformance: every device colour as RGB, as CMYK, or kept.
  ColourModel colour_mode = ColourModel::Rgb;
};

// The refusals of the builder's own, as invalid-structure errors whose place is
// "added content".
inline constexpr std::string_view kAddedContentPlace = "added content";
inline constexpr std::string_view kNotAnImage = "an added image's bytes aren't a JPEG or PNG image";
inline constexpr std::string_view kPageWithoutSource = "an added page comes without its PDF";
inline constexpr std::string_view kPageNotInSource = "an added page isn't in its PDF";
inline constexpr std::string_view kPageContentUnreadable = "an added page's content can't be read to its end";
inline constexpr std::string_view kPageNotCopyable = "an added page can't be copied";

// The new form's object, or a refusal above, or the store's or the source's error
// unchanged. A text spec sets `state`, when given, to this builder's own (empty)
// state, dropping whatever else it held; no other spec touches it.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> build_added_content(
    cos::ObjectStore& store, const AddedContentRequest& request,
    std::unique_ptr<AppearanceServiceState>* state = nullptr);

// The page's content as its own bytes, less marked-content operators, MP and DP, and
// what the source's default optional-content configuration hides (inside hidden
// marked content, and XObjects hidden by their own /OC). Content that cannot be read
// to its end is refused with kPageContentUnreadable.
[[nodiscard]] std::expected<syntax::Bytes, cos::ReadError> copy_page_content(const cos::ObjectStore& source,
                                                                             syntax::BytesView content,
                                                                             const syntax::Dictionary* resources);

}  // namespace osmirapdf::build
