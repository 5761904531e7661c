#pragma once

// Command arguments that the desktop program passes on to the engine as protocol
// records: the save options of plan_save, save_document, save_document_as and
// save_copy_with, and the merge modes of merge_into_new_file. Each is refused, naming
// its key and command, before any request reaches an engine.

#include <expected>
#include <string_view>

#include "osmirapdf/desktop/args/command_args.hpp"
#include "osmirapdf/desktop/args/engine_names.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::records {

// An object of up to four keys (others skipped, a repeated one refused) or an array
// of at most four values in this order; what is left out takes its default.
// `instanceId` is exactly 16 integers from 0 to 255.
constexpr auto json_record(json::Tag<SaveRequest>) {
  return json::record<SaveRequest>("SaveRequest", {},
                                   json::defaulted("rewrite", &SaveRequest::rewrite),
                                   json::defaulted("invalidateSignatures", &SaveRequest::invalidate_signatures),
                                   json::defaulted("metadataDate", &SaveRequest::metadata_date),
                                   json::defaulted("instanceId", &SaveRequest::instance_id));
}

}  // namespace osmirapdf::records

namespace osmirapdf::desktop {

// The `options` argument of `command`.
[[nodiscard]] std::expected<records::SaveRequest, ArgError> read_save_request_arg(const CommandArgs& args,
                                                                               std::string_view command);
// The `fields` and `outline` arguments of merge_into_new_file.
[[nodiscard]] std::expected<protocol::MergeFields, ArgError> read_merge_fields_arg(const CommandArgs& args);
[[nodiscard]] std::expected<protocol::MergeOutline, ArgError> read_merge_outline_arg(const CommandArgs& args);

}  // namespace osmirapdf::desktop
