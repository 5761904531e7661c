#pragma once

// Turning a planned save into bytes: the signature values the plan gives up are taken
// out of their fields, then either the whole file is written anew or the changed
// objects are appended after the untouched base with a new cross-reference section.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/records/save.hpp"
#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/options.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/seal.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::save {

// Values written in place of the document's own: signature fields without their
// values and the catalog's /Perms without the entries that pointed at them.
struct SignatureEdits {
  std::map<std::uint32_t, syntax::Object> objects;
  std::optional<syntax::Dictionary> trailer;
  bool empty() const { return objects.empty() && !trailer; }
};

[[nodiscard]] std::expected<SignatureEdits, SaveError> signature_invalidation_edits(
    const cos::ObjectStore& store, const SignatureAnalysis& analysis,
    const std::vector<SignatureSummary>& would_invalidate);

// The document as the writer sees it: its objects and its pending protection change
// with, for new encryption, the settings.
struct SaveSubject {
  const cos::ObjectStore& store;
  ProtectionChange protection = ProtectionChange::None;
  const SecuritySettings* new_security = nullptr;
};

struct SaveOutput {
  records::SaveMode mode = records::SaveMode::Incremental;
  // Old number to new, when a full rewrite renumbered.
  std::optional<std::map<std::uint32_t, std::uint32_t>> renumbering;
  std::optional<syntax::SecretBytes> generated_owner_password;
  // The base bytes copied into the sink plus the bytes written (saturating).
  std::uint64_t len = 0;
  bool encryption_removed = false;
  bool encrypted = false;
  // An incremental update turned at least one object number into a free entry.
  bool objects_freed = false;
  // One of them had a generation above 0: the document cannot take it back under that
  // generation, so no step before the save can be undone on the saved file.
  bool freed_past_undo = false;
  // The encryption the output was written with, which the saved file must be read
  // with again; null when it is not encrypted.
  std::shared_ptr<const EncryptionContext> encryption;
  // Where the placeholders of options.signature_value landed, counted in the whole
  // file; none when that object was not written.
  std::optional<SignaturePlaceholders> signature;
};

// Appends the save to the sink, which must be empty (or, with skip_base_copy, hold
// exactly the base). An error leaves the sink as it was.
[[nodiscard]] std::expected<SaveOutput, SaveError> write_save(const SaveSubject& subject,
                                                              syntax::Bytes& sink,
                                                              const SaveOptions& options,
                                                              const SaveAnalysis& analysis,
                                                              const SavePlan& plan);

}  // namespace osmirapdf::save
