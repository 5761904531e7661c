#pragma once

// Whether content is in a layer a reader cannot see: the state of every operation of
// a content stream under the marked-content sequences around it, and of the XObjects
// it draws, judged under the document's default configuration and remembered per
// group for the whole run. Also the resource lookups the finder makes by name.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/optional_content.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_cache.hpp"

namespace osmirapdf::ops {

// The order is the state's byte: 0 visible, 1 hidden, 2 undecided.
enum class OcState : std::uint8_t { Visible, Hidden, Undecided };

// What one sanitise run holds for its hidden-content steps.
struct SanitiseOptions {
  // The default configuration; none when the document has no optional content.
  std::optional<model::OcConfig> config;
  // States of the groups and membership dictionaries judged so far, by number.
  std::map<std::uint32_t, OcState> oc_cache;
  // The XObjects the run follows.
  std::set<std::uint32_t> tracked_xobjects;
  // Something is drawn while text adds to the clipping path; none until a step
  // first needs to know, then computed once for the run.
  std::optional<bool> text_clip;
  // The fonts the run's text analyses decoded, shared by all its pages: sanitising
  // changes no font.
  text::FontCache fonts;
};

// The options with the document's default configuration read.
[[nodiscard]] std::expected<SanitiseOptions, OpError> sanitise_options(const cos::ObjectStore& store);

// A group or membership dictionary under the configuration: one unit per fresh
// judgement, a number judged before answered from the cache.
[[nodiscard]] std::expected<OcState, OpError> evaluate_oc(const cos::ObjectStore& store, SanitiseOptions& options,
                                                        const syntax::Object& oc, std::optional<std::uint32_t> number,
                                                        WorkBudget& budget);

struct MarkedContentStates {
  std::vector<OcState> ops;        // the state in force at each operation
  std::vector<OcState> sequences;  // of each sequence, in opening order
};

// Hidden inside a hidden sequence, undecided inside an undecided one: a sequence
// opened with OC and a property list the resources lack, or given inline, is
// undecided. With `charge_per_op` each operation costs one unit.
[[nodiscard]] std::expected<MarkedContentStates, OpError> marked_content_oc_states(
    const cos::ObjectStore& store, const content::PageContent& content, const syntax::Object* resources,
    SanitiseOptions& options, WorkBudget& budget, bool charge_per_op);

struct XObjectOcState {
  OcState state = OcState::Visible;
  // The XObject's number when the resources name it by reference.
  std::optional<std::uint32_t> object;
};

// The state of the XObject a Do draws, by its own OC entry; `op_number` is the Do's
// index plus one, 0 for none. None when nothing usable is drawn.
[[nodiscard]] std::expected<std::optional<XObjectOcState>, OpError> xobject_oc_state(
    const cos::ObjectStore& store, std::span<const content::ContentOp> ops, std::size_t op_number,
    const syntax::Object* resources, SanitiseOptions& options, WorkBudget& budget);

// A resource found by category and name, copied whole, with the reference that named
// it.
struct NamedResource {
  syntax::Object value;
  std::optional<syntax::ObjectId> reference;
};

[[nodiscard]] std::expected<std::optional<NamedResource>, OpError> resource_by_name(
    const cos::ObjectStore& store, const syntax::Object* resources, std::string_view category,
    syntax::BytesView name);

// The fonts Tf selects, by name as text, in order.
void collect_tf_font_names(std::vector<std::string>& names, std::span<const content::ContentOp> ops);

// For a dictionary walk: the XObject entries given by reference, into the set; the
// walk always goes on.
std::function<bool(const syntax::Dictionary&)> xobject_ref_collector(std::set<std::uint32_t>& objects);

}  // namespace osmirapdf::ops
