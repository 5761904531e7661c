#pragma once

// What an edit leaves for the next save to carry out: a change of the document's
// protection and a request that the save rewrite the whole file. The session keeps
// them beside the history, and the saving code reads them when it writes.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::records {

enum class PrintPermission : std::uint8_t { None, LowResolution, HighResolution };

struct SecurityPermissions {
  PrintPermission print = PrintPermission::None;
  bool copy = false;
  bool fill_forms = false;
  bool comment = false;
  bool assemble = false;
  friend bool operator==(const SecurityPermissions&, const SecurityPermissions&) = default;
};

// New encryption for the saved file. An empty owner password is replaced by a
// generated one.
struct SecuritySettings {
  syntax::SecretBytes user;
  syntax::SecretBytes owner;
  SecurityPermissions permissions;
  bool encrypt_metadata = true;
};

// A change of encryption asked for by an edit: new encryption, or none for the
// removal of the present one. Its passwords are wiped with it.
struct ProtectionChange {
  std::optional<SecuritySettings> encryption;
  bool removes() const { return !encryption.has_value(); }
};

// A request that the next save be a full rewrite, with the categories a sanitise run
// cleared; requests made one after the other hold the union of their categories.
struct RewriteRequest {
  std::set<std::string> sanitised;
  void merge(const RewriteRequest& added) { sanitised.insert(added.sanitised.begin(), added.sanitised.end()); }
};

}  // namespace osmirapdf::records
