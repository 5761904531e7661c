#pragma once

// The records a save carries across the wire between the desktop program and the
// engine: what the desktop asks for, the plan it is shown first, and the answers
// of every save job, and the marks a document session keeps between writing a save
// and adopting it. Plain values in wire order; nothing here reads a document.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace osmirapdf::records {

// Sent with the Plan, Write and WriteWithLog jobs.
struct SaveRequest {
  // The user asked for a full rewrite; false lets the engine choose.
  bool rewrite = false;
  // The user accepted that the save invalidates the signatures the plan lists.
  bool invalidate_signatures = false;
  // Date and time of the save in ISO 8601 form.
  std::optional<std::string> metadata_date;
  // The 16 bytes of the new instance identifier (a UUID).
  std::optional<std::array<std::uint8_t, 16>> instance_id;

  friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};

// How a save writes the file. JSON "incremental", "fullRewrite".
enum class SaveMode : std::uint8_t { Incremental, FullRewrite };

// What the document's state allows. JSON "free", "appendOnly", "requiresRewrite",
// "conflict".
enum class SaveConstraint : std::uint8_t { Free, AppendOnly, RequiresRewrite, Conflict };

// The constraint shown before saving: a signed document (or one whose signature data
// is malformed) allows only appending, a reason to rewrite forbids it, and both at
// once, or changes that break a signature whatever the mode, conflict.
constexpr SaveConstraint save_constraint(bool signed_document, bool rewrite_reasons,
                                         bool violations, bool malformed) {
  if (rewrite_reasons && (signed_document || malformed)) return SaveConstraint::Conflict;
  if (rewrite_reasons) return SaveConstraint::RequiresRewrite;
  if (signed_document || malformed)
    return violations ? SaveConstraint::Conflict : SaveConstraint::AppendOnly;
  return SaveConstraint::Free;
}

// JSON "approval", "certification", "docTimeStamp", "usageRights".
enum class SignatureKind : std::uint8_t { Approval, Certification, DocTimeStamp, UsageRights };

// One signature as a plan reports it. The engine leaves `field` absent; a reader
// accepts a field name there.
struct PlanSignature {
  SignatureKind kind = SignatureKind::Approval;
  std::optional<std::string> field;

  friend bool operator==(const PlanSignature&, const PlanSignature&) = default;
};

// The answer to the Plan job.
struct PlanReport {
  // Absent when the plan is refused.
  std::optional<SaveMode> mode;
  // The kebab-case code of the save error that refuses the save.
  std::optional<std::string> refusal;
  SaveConstraint constraint = SaveConstraint::Free;
  std::vector<PlanSignature> signatures;
  std::vector<PlanSignature> would_invalidate;
  // Each a JSON object in the form of the engine's error records.
  std::vector<std::string> conformance_warnings;
  // Nothing changed since the base: the save would write nothing new.
  bool unchanged = false;

  friend bool operator==(const PlanReport&, const PlanReport&) = default;
};

// The answer to every job that leaves a pending save output.
struct SaveWritten {
  SaveMode mode = SaveMode::Incremental;
  // Bytes of the pending save output.
  std::uint64_t len = 0;
  // The undo and redo history does not survive this save.
  bool history_cleared = false;
  // The dates were left as they were, because changing them would break a signature.
  bool metadata_not_updated = false;

  friend bool operator==(const SaveWritten&, const SaveWritten&) = default;
};

namespace answer {
struct Planned {
  PlanReport report;
  friend bool operator==(const Planned&, const Planned&) = default;
};
struct Written {
  SaveWritten written;
  friend bool operator==(const Written&, const Written&) = default;
};
// The frame body carries a chunk of the pending save output.
struct Bytes {
  friend bool operator==(Bytes, Bytes) = default;
};
struct Adopted {
  friend bool operator==(Adopted, Adopted) = default;
};
struct Dropped {
  friend bool operator==(Dropped, Dropped) = default;
};
}  // namespace answer

// The `answer` of the Saved event, in wire order.
using SaveAnswer =
    std::variant<answer::Planned, answer::Written, answer::Bytes, answer::Adopted, answer::Dropped>;

// The largest chunk one Fetch returns: 64 MiB less 4,096, so a chunk always fits a frame.
inline constexpr std::uint64_t kMaxFetchChunk = 67'104'768;

// The output of a save, kept by the engine until the desktop program adopts or drops
// it. For an incremental save it holds only what follows the base file's bytes.
struct PendingSave {
  std::shared_ptr<const std::string> bytes;
  std::uint64_t len = 0;
  SaveMode mode = SaveMode::Incremental;
  bool history_cleared = false;
  friend bool operator==(const PendingSave&, const PendingSave&) = default;
};

// The saved-not-rebased mark of a document session. Absent (the session keeps it as an
// optional): no save awaits adoption, and edits, undo, redo and saves may start. Present:
// a save was written in `mode` and the session is not yet rebased onto it; every edit,
// undo, redo and further save is refused with "saved-not-rebased" until the rebase onto
// the adopted file clears it, or dropping the output does.
struct SavedNotRebased {
  SaveMode mode = SaveMode::Incremental;
  friend bool operator==(SavedNotRebased, SavedNotRebased) = default;
};

// The bytes one Fetch answers: from the offset up to the end, the requested length
// and the chunk limit, whichever comes first. None for an offset past the end.
struct FetchRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const FetchRange&, const FetchRange&) = default;
};
constexpr std::optional<FetchRange> fetch_range(std::uint64_t output_length, std::uint64_t offset,
                                                std::uint32_t requested) {
  if (offset > output_length) return std::nullopt;
  return FetchRange{offset, std::min({output_length - offset, std::uint64_t{requested},
                                      kMaxFetchChunk})};
}

}  // namespace osmirapdf::records
