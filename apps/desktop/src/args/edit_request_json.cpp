/*
 * Reads the "request" argument of edit_document into a typed edit request, or an argument error.
 */
#include "osmirapdf/desktop/args/edit_request_json.hpp"

namespace osmirapdf::desktop {

std::expected<protocol::EditRequest, ArgError> edit_request_from_json(const CommandArgs& args) {
  return read_arg<protocol::EditRequest>(args, "request", "edit_document");
}

}  // namespace osmirapdf::desktop
