#pragma once

// What a protected document allows: its permission word sorted into four
// categories, every operation name sorted into the categories it needs, the
// admission check of a log before anything of it runs, and the security report that
// tells the front end how the document is protected.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/engine/edits/op_log_heads.hpp"
#include "osmirapdf/engine/worker/failure.hpp"
#include "osmirapdf/syntax/ciphers.hpp"

namespace osmirapdf::engine {

// Always handled in this order.
enum class PermissionCategory : std::uint8_t { Comment, Edit, Organise, Fill };

[[nodiscard]] std::string_view category_name(PermissionCategory category);

// The document's standard security state as the checks and the report read it.
struct SecurityState {
  std::uint8_t v = 0;
  std::uint8_t r = 0;
  std::int32_t p = 0;  // the low 32 bits of /P
  std::uint16_t key_bits = 0;
  syntax::CryptMethod string_method = syntax::CryptMethod::None;
  syntax::CryptMethod stream_method = syntax::CryptMethod::None;
  bool encrypt_metadata = true;
  // Opened with the owner password, or the owner password was accepted later.
  bool owner = false;
};

// "identity", "rc4", "aes-128" or "aes-256".
[[nodiscard]] std::string_view cipher_name(syntax::CryptMethod method);

// None when the document is not encrypted or has owner rights, whatever P says.
[[nodiscard]] std::vector<PermissionCategory> forbidden_categories(
    const std::optional<SecurityState>& security);

// An operation name and the categories it needs.
struct NamedCategories {
  std::string_view op;
  std::span<const PermissionCategory> categories;
};
// Every kind's entry, by name.
[[nodiscard]] std::span<const NamedCategories> op_category_table();

// The categories an operation needs: none, one, or for `sign` aimed at anything but
// an existing field "edit" and "comment". A name no operation bears needs "edit".
[[nodiscard]] std::span<const PermissionCategory> op_categories(const OpHead& head);

// EditForbidden when an operation of the log needs a forbidden category.
[[nodiscard]] std::optional<OwnFailure> check_op_permissions(
    std::span<const PermissionCategory> forbidden, std::span<const OpHead> heads);

// The protection change waiting for the next save.
enum class PendingProtection : std::uint8_t { None, Set, Remove };

struct SecurityReportInputs {
  std::optional<SecurityState> security;
  PendingProtection pending = PendingProtection::None;
  bool needs_password = false;
  // The newest kept protection log, read only when a `setEncryption` is pending.
  std::optional<std::string_view> newest_protection_log;
};

// The report as compact JSON with every object's keys in byte order; the passwords
// of a pending change never appear in it.
[[nodiscard]] std::string security_report_json(const SecurityReportInputs& inputs);

}  // namespace osmirapdf::engine
