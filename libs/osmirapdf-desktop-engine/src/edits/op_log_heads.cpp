#include "osmirapdf/engine/edits/op_log_heads.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "osmirapdf/json/read.hpp"
#include "osmirapdf/ops/forms/sign_records.hpp"
#include "osmirapdf/ops/records/document.hpp"

namespace osmirapdf::engine {

namespace {

// Strings met inside are never quoted in a refusal: they may be passwords.
constexpr json::RecordOptions kSecret{.secret = true};

// The arguments as written: an object, read for the five keys; or an operation's
// array form, kept whole until the operation's name says what stands where (an
// object may give "args" before "op").
struct ArgsRead {
  ArgsHead named;
  std::optional<json::Value> positional;
};

struct ArgsForm {
  template <class S>
  [[nodiscard]] static json::ReadResult<void> read(S& source, ArgsRead& out);
};

struct OpHeadRead {
  std::string op;
  ArgsRead args;
};

constexpr auto json_record(json::Tag<OpHeadRead>) {
  return json::record<OpHeadRead>("OpHead", kSecret, json::required("op", &OpHeadRead::op),
                                  json::defaulted<ArgsForm>("args", &OpHeadRead::args));
}

// The log as the light reader sees it: `{"ops":[...]}` or `[ops]`, every other key
// skipped unread.
struct LogHead {
  std::vector<OpHeadRead> ops;
};

constexpr auto json_record(json::Tag<LogHead>) {
  return json::record<LogHead>("LogHead", kSecret, json::defaulted("ops", &LogHead::ops));
}

// The keys of an operation's arguments in the order its array form gives them, for
// the operations whose arguments the checks read; the elements of any other
// operation are the full reader's alone.
constexpr auto kEncryptionKeys = ops::json_record(json::Tag<ops::SetEncryption>{}).keys;
constexpr auto kSignKeys = ops::json_record(json::Tag<ops::Sign>{}).keys;
inline constexpr std::string_view kSign = ops::op_name(ops::OpKind::Sign);

std::span<const std::string_view> positional_keys(std::string_view op) {
  if (op == kSetEncryption) return kEncryptionKeys;
  if (op == kSign) return kSignKeys;
  return {};
}

// The array form named by the operation's keys and read as the object form is.
std::optional<ArgsHead> named_head(std::string_view op, json::Value positional) {
  json::Array& elements = *positional.as_array();
  const std::span<const std::string_view> keys = positional_keys(op);
  json::Object named;
  for (std::size_t i = 0; i < std::min(keys.size(), elements.size()); ++i) {
    named.push_back({json::Text(keys[i]), std::move(elements[i])});
  }
  json::ValueSource source(json::Value(std::move(named)), true);
  auto head = json::read_from<ArgsHead>(source);
  if (!head) return std::nullopt;
  return std::move(*head);
}

}  // namespace

// Found by argument-dependent lookup from the record layer.
constexpr auto json_record(json::Tag<ArgsHead>) {
  return json::record<ArgsHead>("ArgsHead", kSecret, json::optional("target", &ArgsHead::target),
                                json::optional("permissions", &ArgsHead::permissions),
                                json::optional("encryptMetadata", &ArgsHead::encrypt_metadata),
                                json::optional("user", &ArgsHead::user),
                                json::optional("owner", &ArgsHead::owner));
}

namespace {

template <class S>
json::ReadResult<void> ArgsForm::read(S& source, ArgsRead& out) {
  OSMIRA_TRY(const json::Kind kind, source.peek());
  if (kind != json::Kind::array) return json::Form<ArgsHead>::read(source, out.named);
  OSMIRA_TRY(out.positional, source.capture());
  return {};
}

}  // namespace

std::optional<std::vector<OpHead>> decode_op_log(std::string_view text) {
  auto read = json::read_text<LogHead>(text);
  if (!read) return std::nullopt;
  std::vector<OpHead> heads;
  heads.reserve(read->ops.size());
  for (OpHeadRead& op : read->ops) {
    OpHead& head = heads.emplace_back(OpHead{std::move(op.op), std::move(op.args.named)});
    if (!op.args.positional) continue;
    auto named = named_head(head.op, std::move(*op.args.positional));
    if (!named) return std::nullopt;
    head.args = std::move(*named);
  }
  return heads;
}

bool is_protection_op(const OpHead& head) {
  return head.op == kSetEncryption || head.op == kRemoveEncryption;
}

}  // namespace osmirapdf::engine
