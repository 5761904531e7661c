#pragma once

// Writing the current state of an open document as a complete new file of one
// revision: every object the trailer still reaches, once, optionally renumbered,
// with a classic table or a cross-reference stream and object streams.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/options.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::save {

struct FullRewriteRequest {
  const cos::ObjectStore& document;
  // Values used in place of the stored ones (signature invalidation).
  std::map<std::uint32_t, syntax::Object> signature_edits;
  std::optional<syntax::Dictionary> edited_trailer;
  // The output encryption; without one the rewrite decides it (none or kept).
  std::optional<EncryptionContext> encryption;
  SaveOptions options;
};

struct FullRewriteOutput {
  // Old number to new, when renumbering.
  std::optional<std::map<std::uint32_t, std::uint32_t>> renumbering;
  std::optional<syntax::SecretBytes> generated_owner_password;
  std::uint64_t len = 0;
  bool encryption_removed = false;
  bool encrypted = false;
  // Where the placeholders of options.signature_value landed.
  std::optional<SignaturePlaceholders> signature;
};

// Appends the new file to the empty sink. On failure the sink is left empty.
[[nodiscard]] std::expected<FullRewriteOutput, SaveError> full_rewrite(FullRewriteRequest request,
                                                                       syntax::Bytes& sink);

// The keys of an old cross-reference section that never pass into a new trailer.
bool is_dropped_trailer_key(std::string_view key);

// Appends every reference inside the value's direct structure (a stream's Length
// excepted); limit-exceeded at the nesting bound.
[[nodiscard]] std::expected<void, cos::ReadError> collect_references(
    const syntax::Object& value, std::uint64_t depth_limit, std::vector<syntax::ObjectId>& out);

}  // namespace osmirapdf::save
