#pragma once

// Whether optional content is hidden under the document's default configuration
// (OCProperties/D), decided statically in three values. Only a definite Hidden
// hides content: anything malformed or undecidable leaves it visible. Alternate
// configurations, Order, Locked and the groups' Usage are not consulted.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <variant>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// Groups are known by the object number of the references naming them; the
// generation is ignored.
using OcGroupSet = std::set<std::uint32_t>;

struct OcIntentAll {
  friend bool operator==(const OcIntentAll&, const OcIntentAll&) = default;
};
struct OcIntentNames {
  std::set<syntax::Bytes> names;
  friend bool operator==(const OcIntentNames&, const OcIntentNames&) = default;
};
using OcIntent = std::variant<OcIntentAll, OcIntentNames>;

struct OcConfig {
  OcIntent intent = OcIntentNames{{"View"}};
  // OCProperties/OCGs: every group the document declares.
  OcGroupSet groups;
  OcGroupSet on;
  OcGroupSet off;
  // The OCGs of every usage application in D/AS.
  OcGroupSet auto_state;
  bool base_state_off = false;

  friend bool operator==(const OcConfig&, const OcConfig&) = default;
};

enum class OcVerdict : std::uint8_t { Shown, Hidden, Undecided };

// None when the catalog has no OCProperties dictionary with a D dictionary.
[[nodiscard]] std::expected<std::optional<OcConfig>, cos::ReadError> read_oc_config(const cos::Reader& reader);

// Whether the value of an OC key (as stored, usually a reference) hides its content.
// Reads the configuration afresh on every call.
[[nodiscard]] std::expected<bool, cos::ReadError> oc_hides_content(const cos::Reader& reader,
                                                     const syntax::Object& oc);

// The verdict of a group or a membership dictionary; one decision takes at most
// 1024 evaluation steps.
[[nodiscard]] std::expected<OcVerdict, cos::ReadError> oc_verdict(const OcConfig& config,
                                                    const cos::Reader& reader,
                                                    const syntax::Object& oc);

// A group's state under the configuration's BaseState, ON and OFF.
bool group_is_on(const OcConfig& config, std::uint32_t group);

// The declared groups that the default configuration turns off, ascending, with
// those listed both on and off. Usage applications and intents play no part here.
OcGroupSet hidden_groups(const OcConfig& config);

}  // namespace osmirapdf::model
