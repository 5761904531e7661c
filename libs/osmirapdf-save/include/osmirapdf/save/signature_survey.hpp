#pragma once

// Every signature a document carries, found in three places in this order: the
// signature fields of the form, the values the catalog's /Perms names that no field
// holds, and, for a base file rebuilt by repair, every other object that looks like
// a signature value. The survey refuses nothing and writes nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/save/signature_value.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::save {

// Where a value stands: the location part of an element identifier.
struct ElementPath {
  model::IdHolder holder = syntax::ObjectId{};
  std::vector<model::PathStep> steps;

  static ElementPath of_object(syntax::ObjectId id) { return {id, {}}; }
  friend bool operator==(const ElementPath&, const ElementPath&) = default;
};

// A child value's path: a reference's own object, else the parent's path one step on.
ElementPath child_path(const ElementPath& parent, const syntax::Object& child,
                       model::PathStep step);

struct PermsLocation {
  ElementPath perms;
  ElementPath catalog;
  friend bool operator==(const PermsLocation&, const PermsLocation&) = default;
};

struct SignatureEntry {
  SignatureInfo info;
  // The signature field's dictionary; absent when only /Perms or the repair scan found it.
  std::optional<ElementPath> field;
  // The value as it stood where it was found (usually a reference).
  syntax::Object value;
  friend bool operator==(const SignatureEntry&, const SignatureEntry&) = default;
};

struct SignatureAnalysis {
  std::vector<SignatureEntry> signatures;
  // Present exactly when the catalog's /Perms is a dictionary.
  std::optional<PermsLocation> perms;
  // A signature-related structure was of the wrong type or too deep.
  bool malformed = false;
  friend bool operator==(const SignatureAnalysis&, const SignatureAnalysis&) = default;
};

[[nodiscard]] std::expected<SignatureAnalysis, SaveError> survey_signatures(
    const cos::ObjectStore& store);

}  // namespace osmirapdf::save
