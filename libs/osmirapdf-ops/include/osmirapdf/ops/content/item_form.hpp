#pragma once

// The form XObject an added content object or a drawing of a page mark is shown
// through: what its spec names (blobs, fonts, the source PDF and its page) is checked
// to be there, the appearance builder is asked whether it can be drawn under the
// document's conformance, and then builds it. A page-mark operation keeps the forms
// it built by their spec's text, so identical drawings on many pages share one.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "osmirapdf/appearance_service.hpp"
#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::build {
class AppearanceBuilder;
}  // namespace osmirapdf::build

namespace osmirapdf::ops {

// What one build of an item's form is lent; the sources and the state may be absent.
struct ItemFormInputs {
  const std::map<BlobId, std::shared_ptr<Document>>* sources = nullptr;
  const build::AppearanceBuilder* builder = nullptr;
  const build::EditBlobs& blobs;
  std::unique_ptr<AppearanceServiceState>* state = nullptr;
};

// The new form's object. Refused with appearance-unavailable without a builder,
// unknown-blob for a blob the edit did not send, content-object-invalid for a source
// that does not open or lacks the page, owner-password-required for one that
// forbids copying, or the builder's check's refusal; a failure of the conformance
// reading or of the build passes unchanged. A source opened here from its blob is
// dropped when the call ends.
[[nodiscard]] std::expected<syntax::ObjectId, OpError> build_item_form(cos::ObjectStore& store,
                                                                       const ItemFormInputs& inputs,
                                                                       const build::ContentObjectSpec& spec);

// The forms one operation built, by their spec's text as the item records write it.
class FormCache {
 public:
  static std::string key_of(const build::ContentObjectSpec& spec);
  std::optional<syntax::ObjectId> find(const std::string& key) const;
  void insert(std::string key, syntax::ObjectId form);

  // The cached form of the content object, or one built and entered.
  [[nodiscard]] std::expected<syntax::ObjectId, OpError> form_for(cos::ObjectStore& store,
                                                                  const ItemFormInputs& inputs,
                                                                  const build::ContentObjectSpec& spec);

 private:
  std::map<std::string, syntax::ObjectId> forms_;
};

// Whether the content object's numbers and lists are within range: a crop inside the image, a
// path whose coordinates are finite and at most 10^6 with something to paint and a
// stroke up to 144 wide, text of some non-blank run in a box up to 10^6 at a size
// from 1 to 500, at most 100,000 characters and 8 fonts of which only the first is a
// standard one. A page of another PDF always passes here.
[[nodiscard]] bool check_content_object_spec(const build::ContentObjectSpec& spec);

}  // namespace osmirapdf::ops
