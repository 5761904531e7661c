#include "osmirapdf/engine/op_log_heads.hpp"

#include <utility>

#include "osmirapdf/json/read.hpp"

namespace osmirapdf::engine {

namespace {

// The log as the light reader sees it: `{"ops":[...]}` or `[ops]`, every other key
// skipped unread.
struct LogHead {
  std::vector<OpHead> ops;
};

// Strings met inside are never quoted in a refusal: they may be passwords.
constexpr json::RecordOptions kSecret{.secret = true};

constexpr auto json_record(json::Tag<LogHead>) {
  return json::record<LogHead>("LogHead", kSecret, json::defaulted("ops", &LogHead::ops));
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

constexpr auto json_record(json::Tag<OpHead>) {
  return json::record<OpHead>("OpHead", kSecret, json::required("op", &OpHead::op),
                              json::defaulted("args", &OpHead::args));
}

std::optional<std::vector<OpHead>> decode_op_log(std::string_view text) {
  auto read = json::read_text<LogHead>(text);
  if (!read) return std::nullopt;
  return std::move(read->ops);
}

bool is_protection_op(const OpHead& head) {
  return head.op == kSetEncryption || head.op == kRemoveEncryption;
}

}  // namespace osmirapdf::engine
