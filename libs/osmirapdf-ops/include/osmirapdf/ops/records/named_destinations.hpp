#pragma once

// The argument records of the named-destination operations. A name is any string,
// the empty one included: the executors refuse an empty name, a name the document
// lacks and a rename onto one it has.

#include <cstdint>
#include <string>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/ops/records/link_target.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

// What a rename does to the links, outline items and open action that name the old
// destination: leave them naming it, or have them follow to the new name.
enum class DestinationLinksMode : std::uint8_t { Keep, Follow };

constexpr auto json_enum(json::Tag<DestinationLinksMode>) {
  return json::plain_enum<DestinationLinksMode>(
      {{"keep", DestinationLinksMode::Keep}, {"follow", DestinationLinksMode::Follow}});
}

// A name that exists already leads to the new destination.
struct SetNamedDestination {
  std::string name;
  ExplicitDestination destination;
  friend bool operator==(const SetNamedDestination&, const SetNamedDestination&) = default;
};
constexpr auto json_record(json::Tag<SetNamedDestination>) {
  return args_record<SetNamedDestination>("SetNamedDestination",
                                          json::required("name", &SetNamedDestination::name),
                                          json::required("destination", &SetNamedDestination::destination));
}

// `to` equal to `from` is a record like any other; applied, it changes nothing.
struct RenameNamedDestination {
  std::string from;
  std::string to;
  DestinationLinksMode links = DestinationLinksMode::Follow;
  friend bool operator==(const RenameNamedDestination&, const RenameNamedDestination&) = default;
};
constexpr auto json_record(json::Tag<RenameNamedDestination>) {
  return args_record<RenameNamedDestination>("RenameNamedDestination",
                                             json::required("from", &RenameNamedDestination::from),
                                             json::required("to", &RenameNamedDestination::to),
                                             json::defaulted("links", &RenameNamedDestination::links));
}

struct DeleteNamedDestination {
  std::string name;
  friend bool operator==(const DeleteNamedDestination&, const DeleteNamedDestination&) = default;
};
constexpr auto json_record(json::Tag<DeleteNamedDestination>) {
  return args_record<DeleteNamedDestination>("DeleteNamedDestination",
                                             json::required("name", &DeleteNamedDestination::name));
}

}  // namespace osmirapdf::ops
