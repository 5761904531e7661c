#pragma once

// Sanitising touches every object of a document, so a hostile file could keep it
// busy for ever: all of one operation's work is paid from one budget, and every walk
// is bounded in depth. The walks here are shared by the category phases.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The units one sanitise operation may still spend. Units are taken before the work
// they pay for; a charge that is short empties the budget and fails.
class WorkBudget {
 public:
  static constexpr std::uint64_t kPerOperation = 64'000'000;

  explicit WorkBudget(std::uint64_t units = kPerOperation) : units_(units) {}

  [[nodiscard]] std::expected<void, OpError> take(std::uint64_t units = 1);
  std::uint64_t remaining() const { return units_; }

 private:
  std::uint64_t units_;
};

// Below the value a walk starts from, nesting beyond this many arrays and
// dictionaries fails the operation.
inline constexpr std::size_t kMaxWalkDepth = 256;

// Called with the number of the object being walked and one of its dictionaries (a
// stream's own dictionary for a stream), which it may change in place; answers
// whether it did.
using DictVisitor = std::function<std::expected<bool, OpError>(std::uint32_t holder, syntax::Dictionary& dict)>;

// Visits every dictionary the value holds, itself included, outer first. References
// are never followed: each indirect object is reached on its own by the object walk.
[[nodiscard]] std::expected<bool, OpError> walk_value_dicts(syntax::Object& value, std::size_t depth,
                                                          WorkBudget& budget, std::uint32_t holder,
                                                          const DictVisitor& visitor);

// Strict, data-pending and source failures: those no walk may skip.
bool is_hard_read_failure(const cos::ReadError& error);

using NumberedObject = std::pair<std::uint32_t, syntax::SharedObject>;

// Every object the document holds as it stands now, ascending by number, one unit
// each. Objects that cannot be read are skipped; strict, data-pending and source
// failures end the walk.
[[nodiscard]] std::expected<std::vector<NumberedObject>, OpError> load_all_objects(const cos::ObjectStore& store,
                                                                                 WorkBudget& budget);

// Walks a copy of every object and writes back only those the visitor changed, so
// that the journal holds real changes alone.
[[nodiscard]] std::expected<void, OpError> rewrite_all_objects(cos::ObjectStore& store, WorkBudget& budget,
                                                             const DictVisitor& visitor);

// The generation an object number's current value is written under: 0 for a number
// that holds nothing or that an edit created.
std::uint16_t current_generation(const cos::ObjectStore& store, std::uint32_t number);

// Whether the number holds a live object under its current generation.
[[nodiscard]] std::expected<bool, OpError> object_exists(const cos::ObjectStore& store, std::uint32_t number);

// Deletes the object when there is one; a number that holds nothing is left alone.
[[nodiscard]] std::expected<void, OpError> delete_if_present(cos::ObjectStore& store, std::uint32_t number);

// The bytes of a name entry, through a reference; none when the key is missing,
// the value is no name or it cannot be read.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, OpError> dict_resolved_name(const cos::ObjectStore& store,
                                                                                    const syntax::Dictionary& dict,
                                                                                    syntax::BytesView key);

// The document's pages as the phases that go page by page read them.
[[nodiscard]] std::expected<model::PageTree, OpError> sanitise_page_list(const cos::ObjectStore& store);

// The object numbers of the entries whose values are references, in entry order.
std::vector<std::uint32_t> referenced_objects(const syntax::Dictionary& dict);

}  // namespace osmirapdf::ops
