#pragma once

// What the hidden-content finder decides for one page, and the steps that keep the
// page's marked content and alternate text consistent with it: operations in a hidden
// layer that belong to no content object go one by one unless they set state, the
// alternate text of removed content goes with it (or is counted as kept when it still
// describes what stays), and named property lists lose their alternate text when no
// other content names them.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Operators never taken out one by one: they set state that later content relies on.
inline constexpr std::array<std::string_view, 37> kKeptStateOperators{
    "q",  "Q",  "cm", "w",  "J",  "j",  "M", "d",  "ri", "i",  "gs", "CS", "cs",  "SC", "SCN", "sc", "scn", "G", "g",
    "RG", "rg", "K",  "k",  "Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts", "BX", "EX", "d0", "d1",  "n",  "W",   "W*"};

// The keys of alternate text, in marked content and structure elements alike.
inline constexpr std::array<std::string_view, 3> kAltTextKeys{"ActualText", "Alt", "E"};

// Where a page's findings are reported: its object number when it is an object of its
// own, and its index.
struct PageLocation {
  std::optional<std::uint32_t> object;
  std::optional<std::uint32_t> index;
};

// A named property list to be replaced by a copy without alternate text.
struct PropertyRewrite {
  syntax::Bytes name;
  syntax::Dictionary dict;
  std::optional<std::uint32_t> object;  // when the resources name it by reference
  friend bool operator==(const PropertyRewrite&, const PropertyRewrite&) = default;
};

// The property list as it was, alternate text included, for the structure clean-up.
struct RemovedPropertyList {
  syntax::Dictionary dict;
  // 0 for a direct dictionary, 1 for one held in an object of its own.
  std::uint32_t source = 0;
  std::optional<std::uint32_t> source_object;
  std::optional<std::uint32_t> object;  // reported under
  std::optional<std::uint32_t> index;
  friend bool operator==(const RemovedPropertyList&, const RemovedPropertyList&) = default;
};

using ResourceName = std::pair<syntax::Bytes, syntax::Bytes>;  // category, name

struct HiddenFindings {
  std::vector<HiddenKept> hidden_kept;
  std::set<std::uint32_t> removed_objects;  // content-object ids
  std::set<std::uint64_t> removed_ops;      // operation indexes
  std::map<std::uint32_t, std::vector<SanitiseItem>> items;  // by content-object id
  std::vector<SanitiseItem> page_items;
  std::set<std::size_t> alt_text_removed_sequences;  // indexes into the sequences
  std::set<std::int64_t> removed_mcids;
  std::set<ResourceName> removed_resources;
  std::vector<PropertyRewrite> property_rewrites;
  std::vector<RemovedPropertyList> removed_property_lists;
  std::map<std::uint32_t, content::GlyphCut> text_cuts;  // by content-object id
  std::vector<std::uint32_t> kept_objects;
  std::set<std::uint32_t> xobjects_met;
};

// The label an item gives a content object of this kind.
std::string_view content_kind_label(content::ContentObjectKind kind);

// Images, forms and other XObjects: the objects a Do draws.
bool draws_xobject(content::ContentObjectKind kind);

// Hidden when either is, visible when both are, else undecided.
OcState combined_oc_state(OcState a, OcState b);

// Plans the object's removal with its items and the resources it names; false when
// the content holds no such object.
bool plan_content_object_removal(HiddenFindings& findings, const content::PageContent& content, std::uint32_t id,
                                 std::vector<SanitiseItem> items);

// The content object each operation belongs to, by operation index.
using OpObjects = std::vector<std::optional<std::uint32_t>>;
OpObjects op_object_map(const content::PageContent& content);

// Operations in a hidden layer outside every content object, but marked-content
// operators and the state operators, into `removed_ops`.
void mark_hidden_loose_ops(HiddenFindings& findings, std::span<const content::ContentOp> ops,
                           std::span<const OcState> states, const OpObjects& objects);

// The sequences recorded per named property list, by name.
using PropertyListUses = std::map<syntax::Bytes, std::vector<std::size_t>>;

// For each finished sequence that holds removed content: its alternate text removed
// with it or counted as kept, its named property list and its MCID recorded.
PropertyListUses alternate_text_of_removed_content(HiddenFindings& findings, const content::PageContent& content,
                                                   std::span<const OcState> sequence_states,
                                                   const OpObjects& objects, const PageLocation& page);

// The named property lists those sequences used, rewritten without alternate text when
// nothing else names them and the page's resources may change, else counted as kept.
[[nodiscard]] std::expected<void, OpError> strip_alternate_text_properties(
    const cos::ObjectStore& store, const content::PageContent& content, const syntax::Object* resources,
    HiddenFindings& findings, const PropertyListUses& uses, const PageLocation& page, bool resources_may_change);

}  // namespace osmirapdf::ops
