/*
 * Works out which permission categories an operation log needs, checks them against those the
 * document's security withholds, and writes the security report as JSON. forbidden_categories
 * feeds both sides: its list is what check_op_permissions compares each operation's categories
 * with, and what the report shows under "forbidden". The tables are built at compile time and
 * nothing here changes shared state, so the functions can be called in any order.
 */
#include "osmirapdf/engine/edits/permissions.hpp"

#include <algorithm>
#include <array>

#include "osmirapdf/document.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/ops/op_kinds.hpp"

namespace osmirapdf::engine {

namespace {

using Category = PermissionCategory;

// These arrays stand at namespace scope because categories_of and op_categories return spans into
// them, which must outlive the call.
constexpr std::array<Category, 0> kNone{};
constexpr std::array kComment{Category::Comment};
constexpr std::array kEdit{Category::Edit};
constexpr std::array kOrganise{Category::Organise};
constexpr std::array kFill{Category::Fill};
constexpr std::array kEditAndComment{Category::Edit, Category::Comment};

// sign_target shares "edit" here because a table row cannot see the operation's arguments;
// op_categories settles Sign from its target before it reaches the table.
constexpr std::span<const Category> categories_of(ops::OpPermission permission) {
  switch (permission) {
    case ops::OpPermission::none: return kNone;
    case ops::OpPermission::comment: return kComment;
    case ops::OpPermission::organise: return kOrganise;
    case ops::OpPermission::fill: return kFill;
    case ops::OpPermission::edit:
    case ops::OpPermission::sign_target: break;
  }
  return kEdit;
}

// Every kind's name, the one the engine builds itself included; a name no
// operation bears needs "edit".
constexpr auto kOpCategories = [] {
  std::array<NamedCategories, ops::kOpKindCount> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {ops::kOpKinds[i].name, categories_of(ops::kOpKinds[i].permission)};
  }
  return table;
}();

// A target {"kind":"field",...} signs a field that exists; anything else makes one.
bool signs_existing_field(const ArgsHead& args) {
  // A missing target, a missing kind or a kind that is not text all count as making a field, which
  // needs the two categories of kEditAndComment instead of "fill" alone.
  if (!args.target) return false;
  const json::Value* kind = args.target->find("kind");
  if (kind == nullptr) return false;
  const json::Text* text = kind->as_text();
  return text != nullptr && *text == "field";
}

// The protection summary writes its keys in name order.
constexpr auto kFlagsByName = [] {
  // Sorts a copy, so records::kPermissionFlags keeps its own order.
  auto flags = records::kPermissionFlags;
  std::ranges::sort(flags, {}, &records::PermissionFlag::json_name);
  return flags;
}();

// The granted rights as one boolean per flag, under the flags' names.
struct GrantedForm {
  static void write(json::Writer& out, const PermissionSummary& granted) {
    out.begin_object();
    // The second element of a flag is a pointer to a member of PermissionSummary, so a flag added
    // to the shared list is written here without further change.
    for (const auto& [name, allowed] : kFlagsByName) {
      out.key(name);
      out.boolean(granted.*allowed);
    }
    out.end_object();
  }
};

// The "info" member of the protection summary, keys in name order.
struct SecurityInfo {
  bool encrypt_metadata = true;
  std::string_view handler = "Standard";
  std::uint16_t key_bits = 0;
  std::string_view opened_with;
  std::uint32_t permission_bits = 0;
  PermissionSummary permissions;
  std::uint8_t revision = 0;
  std::string_view stream_cipher;
  std::string_view string_cipher;
  std::uint8_t version = 0;
};

// The keys are listed in name order by hand; a new member has to be put at its alphabetical place,
// both here and among the fields above.
constexpr auto json_record(json::Tag<SecurityInfo>) {
  return json::record<SecurityInfo>(
      "SecurityInfo", {}, json::required("encryptMetadata", &SecurityInfo::encrypt_metadata),
      json::required("handler", &SecurityInfo::handler), json::required("keyBits", &SecurityInfo::key_bits),
      json::required("openedWith", &SecurityInfo::opened_with),
      json::required("permissionBits", &SecurityInfo::permission_bits),
      json::required<GrantedForm>("permissions", &SecurityInfo::permissions),
      json::required("revision", &SecurityInfo::revision),
      json::required("streamCipher", &SecurityInfo::stream_cipher),
      json::required("stringCipher", &SecurityInfo::string_cipher), json::required("version", &SecurityInfo::version));
}

// The handler is not set and keeps its default. The permission bits are written unsigned, so a p
// of -4 appears as 4294967292.
void write_info(json::Writer& out, const SecurityState& security) {
  json::write_record(out, SecurityInfo{
                              .encrypt_metadata = security.encrypt_metadata,
                              .key_bits = security.key_bits,
                              .opened_with = security.owner ? "owner" : "user",
                              .permission_bits = static_cast<std::uint32_t>(security.p),
                              .permissions = records::permissions_granted(security.p, security.r),
                              .revision = security.r,
                              .stream_cipher = cipher_name(security.stream_method),
                              .string_cipher = cipher_name(security.string_method),
                              .version = security.v,
                          });
}

// An empty password counts as none given.
bool given_text(const std::optional<json::Text>& text) { return text && !text->empty(); }

// The first `setEncryption` of the newest protection log, when that log reads.
std::optional<ArgsHead> pending_encryption(std::string_view log) {
  // A log that does not decode and one without a setEncryption give the same empty result, which
  // the report writes as null.
  auto heads = decode_op_log(log);
  if (!heads) return std::nullopt;
  const auto found = std::ranges::find(*heads, kSetEncryption, &OpHead::op);
  if (found == heads->end()) return std::nullopt;
  return std::move(found->args);
}

// Describes encryption that is still waiting, from the arguments in its log. The passwords are
// only told as booleans, "limit" for the owner's and "requireOpen" for the user's; their text must
// never reach the report.
void write_pending_protection(json::Writer& out, const ArgsHead& args) {
  const json::Value* permissions = args.permissions ? &*args.permissions : nullptr;
  auto entry = [&](std::string_view key) -> const json::Value* {
    return permissions != nullptr ? permissions->find(key) : nullptr;
  };
  // Only an explicit false withholds a right: {"copy":false} writes false, while a missing key or
  // a value that is not a boolean writes true.
  auto flag = [&](std::string_view key) {
    const json::Value* value = entry(key);
    const bool* set = value != nullptr ? value->as_bool() : nullptr;
    out.key(key);
    out.boolean(set == nullptr || *set);
  };
  out.begin_object();
  out.key("encryptMetadata");
  // A given value is passed on as the log has it, not reduced to a boolean as the flags below are;
  // only an absent one becomes true.
  if (args.encrypt_metadata) {
    out.value_sorted(*args.encrypt_metadata);
  } else {
    out.boolean(true);
  }
  out.key("limit");
  out.boolean(given_text(args.owner));
  out.key("permissions");
  out.begin_object();
  flag("assemble");
  flag("comment");
  flag("copy");
  flag("fillForms");
  out.key("print");
  // Printing has a level in text form, so flag does not serve; without a text value the level is
  // "highResolution".
  const json::Value* print = entry("print");
  const json::Text* level = print != nullptr ? print->as_text() : nullptr;
  out.string(level != nullptr ? level->view() : std::string_view("highResolution"));
  out.end_object();
  out.key("requireOpen");
  out.boolean(given_text(args.user));
  out.end_object();
}

}  // namespace

// Returns views of literals, which SecurityInfo can hold without owning them. The return after the
// switch covers a value outside the enumerators.
std::string_view cipher_name(syntax::CryptMethod method) {
  switch (method) {
    case syntax::CryptMethod::None: return "identity";
    case syntax::CryptMethod::V2: return "rc4";
    case syntax::CryptMethod::AESV2: return "aes-128";
    case syntax::CryptMethod::AESV3: return "aes-256";
  }
  return "identity";
}

std::string_view category_name(PermissionCategory category) {
  switch (category) {
    case Category::Comment: return "comment";
    case Category::Edit: return "edit";
    case Category::Organise: return "organise";
    case Category::Fill: return "fill";
  }
  return "edit";
}

// Empty for an unencrypted document and for one opened with owner rights. Otherwise the order of
// the tests is the order in the report: with annotate and assemble withheld, the result is
// comment, then organise.
std::vector<PermissionCategory> forbidden_categories(const std::optional<SecurityState>& security) {
  if (!security || security->owner) return {};
  const PermissionSummary granted = records::permissions_granted(security->p, security->r);
  std::vector<PermissionCategory> forbidden;
  if (!granted.annotate) forbidden.push_back(Category::Comment);
  if (!granted.modify) forbidden.push_back(Category::Edit);
  if (!granted.assemble) forbidden.push_back(Category::Organise);
  if (!granted.fill_forms) forbidden.push_back(Category::Fill);
  return forbidden;
}

std::span<const NamedCategories> op_category_table() { return kOpCategories; }

// Sign must be answered before the table lookup, since its needs depend on the target: "fill" for
// an existing field, "edit" and "comment" for a new one. A name missing from the table falls back
// to "edit", so a document that forbids editing refuses it.
std::span<const PermissionCategory> op_categories(const OpHead& head) {
  if (head.op == ops::op_name(ops::OpKind::Sign)) {
    if (signs_existing_field(head.args)) return kFill;
    return kEditAndComment;
  }
  for (const auto& entry : kOpCategories) {
    if (entry.op == head.op) return entry.categories;
  }
  return kEdit;
}

// One forbidden category among those needed refuses the whole log. With only "comment" forbidden,
// signing an existing field passes, but signing a new one gives EditForbidden although "edit" is
// allowed.
std::optional<OwnFailure> check_op_permissions(std::span<const PermissionCategory> forbidden,
                                               std::span<const OpHead> heads) {
  if (forbidden.empty()) return std::nullopt;
  for (const OpHead& head : heads) {
    for (const Category needed : op_categories(head)) {
      if (std::ranges::find(forbidden, needed) != forbidden.end()) return OwnFailure::EditForbidden;
    }
  }
  return std::nullopt;
}

// Every key is written in each report, in name order, with null or an empty array where there is
// nothing to tell.
std::string security_report_json(const SecurityReportInputs& inputs) {
  json::Writer out;
  out.begin_object();
  out.key("forbidden");
  out.begin_array();
  for (const Category category : forbidden_categories(inputs.security)) {
    out.string(category_name(category));
  }
  out.end_array();
  out.key("info");
  if (inputs.security) {
    write_info(out, *inputs.security);
  } else {
    out.null();
  }
  out.key("needsPassword");
  // Without security this is false, whatever needs_password says.
  out.boolean(inputs.security.has_value() && inputs.needs_password);
  out.key("pending");
  switch (inputs.pending) {
    case PendingProtection::None: out.null(); break;
    case PendingProtection::Set: out.string("set"); break;
    case PendingProtection::Remove: out.string("remove"); break;
  }
  out.key("pendingProtection");
  std::optional<ArgsHead> pending;
  // Only a pending Set has details to show. "pending" can therefore say "set" while
  // "pendingProtection" is null, when no log was given or pending_encryption found nothing in it.
  if (inputs.pending == PendingProtection::Set && inputs.newest_protection_log) {
    pending = pending_encryption(*inputs.newest_protection_log);
  }
  if (pending) {
    write_pending_protection(out, *pending);
  } else {
    out.null();
  }
  out.end_object();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine
