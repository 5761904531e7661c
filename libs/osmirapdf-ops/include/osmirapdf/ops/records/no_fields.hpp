#pragma once

// The records of the operations without arguments. Each is still a record, named in
// refusals: "args" must be given, as {} or [].

#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

#define OSMIRA_OPS_NO_FIELDS(R)                                       \
  struct R {                                                          \
    friend bool operator==(const R&, const R&) = default;             \
  };                                                                  \
  constexpr auto json_record(json::Tag<R>) { return args_record<R>(#R); }

OSMIRA_OPS_NO_FIELDS(RemoveEncryption)
OSMIRA_OPS_NO_FIELDS(StripMetadata)
OSMIRA_OPS_NO_FIELDS(StripAnnotations)
OSMIRA_OPS_NO_FIELDS(StripAttachments)
OSMIRA_OPS_NO_FIELDS(StripActiveContent)
OSMIRA_OPS_NO_FIELDS(StripHiddenContent)
OSMIRA_OPS_NO_FIELDS(RemoveXfa)

#undef OSMIRA_OPS_NO_FIELDS

}  // namespace osmirapdf::ops
