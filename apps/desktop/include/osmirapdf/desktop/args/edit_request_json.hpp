#pragma once

// The JSON form of the wire protocol's edit request, as the front end sends it in the
// `request` argument of edit_document: an object tagged by `kind`, the tag anywhere
// in it, with `log`, `categories` or `password` for the three kinds that carry one.
// The tables sit beside the protocol's records, where argument-dependent lookup finds
// them; the whole request is secret, so no refusal quotes a text met inside it.

#include <string_view>

#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::protocol::edit {

constexpr auto json_record(json::Tag<Apply>) {
  return json::record<Apply>("EditRequest::Apply", {.secret = true, .variant = true},
                             json::required("log", &Apply::log));
}
constexpr auto json_record(json::Tag<PreviewSanitise>) {
  return json::record<PreviewSanitise>("EditRequest::PreviewSanitise", {.variant = true},
                                       json::required("categories", &PreviewSanitise::categories));
}
constexpr auto json_record(json::Tag<AuthenticateOwner>) {
  return json::record<AuthenticateOwner>("EditRequest::AuthenticateOwner", {.secret = true, .variant = true},
                                         json::required("password", &AuthenticateOwner::password));
}

constexpr auto json_enum(json::Tag<EditRequest>) {
  return json::secret(json::internally_tagged<EditRequest>(
      "EditRequest", "kind",
      {"apply", "undo", "redo", "previewSanitise", "cancelRewrite", "cancelEncryption", "redoProtection",
       "authenticateOwner", "security"}));
}

}  // namespace osmirapdf::protocol::edit

namespace osmirapdf::desktop {

// The `request` argument of edit_document.
[[nodiscard]] std::expected<protocol::EditRequest, ArgError> edit_request_from_json(const CommandArgs& args);

}  // namespace osmirapdf::desktop
