#pragma once

// Where a link or an outline item leads, written into its dictionary: a page with a
// view, a destination name, or a URI action. Also the snapshot of the document's
// named destinations that the destination operations share, and the three-state
// text entry of annotation dictionaries.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/link_target.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

// The URI itself when every byte is printable ASCII other than the space and the
// scheme (before the first ":", in any case) is http or https followed by "//" and a
// byte other than "/", or mailto followed by something; else link-uri-refused.
[[nodiscard]] std::expected<std::string_view, OpError> check_link_uri(std::string_view uri);

// [page view numbers...]: the page resolved first (unknown-page, direct-page or the
// page tree's error), then each number rounded to four decimals and written as an
// integer when whole; 1e15 and beyond stay as given; not finite is view-not-finite.
// An absent optional number is null.
[[nodiscard]] std::expected<syntax::Array, OpError> explicit_destination(const cos::Reader& reader,
                                                                         const ExplicitDestination& destination);

// The two places a document keeps its named destinations.
enum class DestinationForm : std::uint8_t { Tree, Dictionary };

// The catalog's older Dests dictionary: its entries in their order, and its home, the
// catalog itself (no object) or an object of its own.
struct DestsDictionary {
  syntax::Dictionary entries;
  std::optional<syntax::ObjectId> object;
  friend bool operator==(const DestsDictionary&, const DestsDictionary&) = default;
};

// A snapshot of both places: the Names tree's Dests flattened (the first of repeated
// names kept), and the Dests dictionary when the catalog has one.
struct DestsLookup {
  model::NamedDestinationMap tree;
  std::optional<DestsDictionary> dictionary;
};

[[nodiscard]] std::expected<DestsLookup, OpError> dests_lookup(const cos::Reader& reader);

// Where a name lives, the tree asked first; the values are part of the contract.
enum class DestinationPlace : std::uint8_t { Tree = 0, Dictionary = 1, Nowhere = 2 };

DestinationPlace destination_exists(const DestsLookup& lookup, syntax::BytesView name);

// Sets Dest (destination and named targets) or A (URI targets) and only then removes
// the other key, so a failure leaves the dictionary as it was. A name is written as a
// name object when it lives only in the Dests dictionary, else as a string, also
// when it lives nowhere; an empty one is empty-destination-name.
[[nodiscard]] PlainResult target_to_action(const cos::Reader& reader, syntax::Dictionary& dict,
                                           const LinkTarget& target);

// Keep does nothing, clear removes the key, a text sets it as a PDF text string.
void set_optional_text(syntax::Dictionary& dict, std::string_view key, const syntax::Patch<std::string>& text);

}  // namespace osmirapdf::ops
