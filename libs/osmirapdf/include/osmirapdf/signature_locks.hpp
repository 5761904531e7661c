#pragma once

// Which form fields a signature locks, as the edit operations ask before changing a
// field: the save policy's signature analysis applied to the fields' names.

#include <expected>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/save_error.hpp"

namespace osmirapdf {

// A form field as the field-lock query sees it: its fully qualified name and the
// forms code's identity record, which is only compared, sorted and copied.
template <class Identity>
struct LockQueryField {
  std::string qualified_name;
  Identity identity;
};

// Whether one field-lock (FieldMDP) reference of a signature covers a field name.
using FieldLockTest = std::function<bool(std::string_view qualified_name)>;

// The save policy's signature analysis, reduced to what the query needs: the lock
// tests of every field-lock reference of every signature (empty for a document
// without signatures), or the policy's refusal of an incremental update.
using SignatureLockAnalysis = std::expected<std::vector<FieldLockTest>, SaveError>;

// The identity records of the fields that some signature locks, sorted and without
// duplicates. A refusal that holds a read error is the answer; any other refusal
// means an incremental update is refused anyway, so every field counts as locked.
template <class Identity>
[[nodiscard]] std::expected<std::set<Identity>, SaveError> signature_locked_fields(
    const SignatureLockAnalysis& analysis, std::span<const LockQueryField<Identity>> fields) {
  if (!analysis && analysis.error().read_error() != nullptr) return std::unexpected(analysis.error());
  std::set<Identity> locked;
  for (const auto& field : fields) {
    bool covered = !analysis;
    if (analysis) {
      for (const FieldLockTest& lock : *analysis) {
        if (lock(field.qualified_name)) {
          covered = true;
          break;
        }
      }
    }
    if (covered) locked.insert(field.identity);
  }
  return locked;
}

}  // namespace osmirapdf
