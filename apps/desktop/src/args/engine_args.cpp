/*
 * Ties the argument names of the save and merge commands to the record types they are read into,
 * with the reading itself left to read_arg.
 */
#include "osmirapdf/desktop/args/engine_args.hpp"

#include "osmirapdf/json/read.hpp"

namespace osmirapdf::desktop {

// The caller names the command here, while the merge readers below have theirs fixed.
std::expected<records::SaveRequest, ArgError> read_save_request_arg(const CommandArgs& args,
                                                                 std::string_view command) {
  return read_arg<records::SaveRequest>(args, "options", command);
}

std::expected<protocol::MergeFields, ArgError> read_merge_fields_arg(const CommandArgs& args) {
  return read_arg<protocol::MergeFields>(args, "fields", "merge_into_new_file");
}

std::expected<protocol::MergeOutline, ArgError> read_merge_outline_arg(const CommandArgs& args) {
  return read_arg<protocol::MergeOutline>(args, "outline", "merge_into_new_file");
}

}  // namespace osmirapdf::desktop
