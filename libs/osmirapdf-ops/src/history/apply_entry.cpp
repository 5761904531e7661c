/*
 * Undoes one history entry against the document as it stands now. Records are walked newest first,
 * and each object or trailer goes back whole if it still has the value the step left; otherwise it
 * is merged piece by piece where its kind allows, or kept and noted as a conflict. A mark taken
 * before the first write serves both to roll back a failed run and to collect the inverse of a
 * good one. Counts and conflicts gather across the records, and the outcome is derived from them
 * at the end.
 */
#include "osmirapdf/ops/history/apply_entry.hpp"

#include <utility>
#include <variant>

#include "history/merge.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/ops/change/report.hpp"
#include "osmirapdf/ops/change/step_record.hpp"
#include "osmirapdf/syntax/equivalence.hpp"

namespace osmirapdf::ops {
namespace {

using records::Reversal;
using syntax::SharedObject;

// Nobody changed the value since the step: both absent, or the value the step left.
bool unchanged_since(const SharedObject& current, const SharedObject& expected) {
  // With one side null the pointers match only if both are null, so an object deleted since the
  // step, or recreated after the step deleted it, counts as changed.
  if (current == nullptr || expected == nullptr) return current == expected;
  return current == expected || syntax::objects_equivalent(*current, *expected);
}

// The entry's records put back one by one, newest first, with what they reverted and
// what later changes kept.
class Reverter {
 public:
  explicit Reverter(cos::ObjectStore& store) : store_(store) {}

  std::expected<void, cos::ReadError> revert(const cos::ObjectChange& change) {
    // Whatever is not one of the three object records takes the trailer branch, so a new kind of
    // record without before and after members would not compile here.
    return std::visit(
        [this](const auto& record) -> std::expected<void, cos::ReadError> {
          using Record = std::decay_t<decltype(record)>;
          if constexpr (std::is_same_v<Record, cos::ObjectAdded>)
            return revert_object(record.id, nullptr, record.value);
          else if constexpr (std::is_same_v<Record, cos::ObjectModified>)
            return revert_object(record.id, record.before, record.after);
          else if constexpr (std::is_same_v<Record, cos::ObjectRemoved>)
            return revert_object(record.id, record.before, nullptr);
          else
            return revert_trailer(record.before, record.after);
        },
        change);
  }

  std::uint64_t reverted() const { return reverted_; }
  std::vector<HistoryConflict> take_conflicts() { return std::move(conflicts_); }

 private:
  // Absent values are null: prior when the step created the object, expected when it
  // deleted it.
  std::expected<void, cos::ReadError> revert_object(syntax::ObjectId id, const SharedObject& prior,
                                                    const SharedObject& expected) {
    auto now = store_.get_object(id);
    if (!now) return std::unexpected(std::move(now.error()));
    // An object the store does not hold becomes null, the same form that prior and expected use
    // for absence.
    const SharedObject current = *now ? std::move(**now) : nullptr;
    if (unchanged_since(current, expected)) {
      reverted_ += history::reverted_pieces(prior.get(), expected.get());
      // Shared values are never changed in place, so the prior value itself is its copy.
      if (prior != nullptr) return store_.put_object(id, prior);
      // Here prior is null, so the object has to go; if it is already absent there is nothing to
      // write, though the piece was counted.
      if (current != nullptr) return store_.delete_object(id);
      return {};
    }
    // A merge needs three values of one kind, all dictionaries or all streams. Anything else
    // changed since, such as a number or a deleted object, stays as it is and becomes one
    // conflict.
    if (current != nullptr && prior != nullptr && expected != nullptr) {
      std::optional<history::Merged> merged;
      const auto *before = prior->as_dictionary(), *after = expected->as_dictionary(),
                 *now_dict = current->as_dictionary();
      const auto *before_stream = prior->as_stream(), *after_stream = expected->as_stream(),
                 *now_stream = current->as_stream();
      if (before != nullptr && after != nullptr && now_dict != nullptr)
        merged = history::merge_dictionaries(*before, *after, *now_dict);
      else if (before_stream != nullptr && after_stream != nullptr && now_stream != nullptr)
        merged = history::merge_streams(*before_stream, *after_stream, *now_stream);
      if (merged) {
        // If the step set A from 1 to 2 and B from 3 to 4, and B is now 5, A returns to 1, B stays
        // 5, one piece is counted and B becomes a conflict.
        take(*merged, HistoryConflict::Holder::Object, id);
        if (merged->value) return store_.put_object(id, std::move(*merged->value));
        return {};
      }
    }
    // The whole object is in conflict, so there is no key and the last field is false; kept stream
    // data have no key either, but set that field to true.
    conflicts_.push_back(HistoryConflict{HistoryConflict::Holder::Object, id, std::nullopt, false});
    return {};
  }

  // The store always records both trailers; a record without one leaves the trailer alone.
  std::expected<void, cos::ReadError> revert_trailer(const syntax::SharedDictionary& prior,
                                                     const syntax::SharedDictionary& expected) {
    if (prior == nullptr || expected == nullptr) return {};
    const syntax::Dictionary& current = store_.trailer();
    if (current == *expected || syntax::dicts_equivalent(current, *expected, false)) {
      reverted_ += history::reverted_pieces(*prior, *expected);
      store_.set_trailer(*prior);
      return {};
    }
    history::Merged merged = history::merge_dictionaries(*prior, *expected, current);
    take(merged, HistoryConflict::Holder::Trailer, syntax::ObjectId{});
    // merge_dictionaries puts nothing but a dictionary into value, so as_dictionary is not null
    // here.
    if (merged.value) store_.set_trailer(std::move(*merged.value->as_dictionary()));
    return {};
  }

  void take(const history::Merged& merged, HistoryConflict::Holder holder, syntax::ObjectId id) {
    reverted_ += merged.reverted;
    for (const auto& key : merged.kept)
      conflicts_.push_back(HistoryConflict{holder, id, key, !key.has_value()});
  }

  cos::ObjectStore& store_;
  std::uint64_t reverted_ = 0;
  std::vector<HistoryConflict> conflicts_;
};

}  // namespace

std::expected<AppliedHistoryEntry, OpError> apply_history_entry(Document& document,
                                                                const HistoryEntry& entry) {
  cos::ObjectStore& store = document.store();
  const cos::JournalMark mark = store.take_mark();
  Reverter reverter(store);
  // Order matters when one entry changes an object twice, 1 to 2 and then 2 to 3: the later record
  // turns 3 into 2, which is the value the earlier one expects. Oldest first would meet 3 instead
  // and report a conflict.
  for (auto change = entry.records.rbegin(); change != entry.records.rend(); ++change) {
    if (auto reverted = reverter.revert(*change); !reverted) {
      // If the rollback fails too, its error is returned in place of the one that caused it.
      if (auto rolled = store.rollback_to_mark(mark); !rolled)
        return std::unexpected(OpError(std::move(rolled.error())));
      return std::unexpected(OpError(std::move(reverted.error())));
    }
  }
  auto written = store.take_since_mark(mark);
  if (!written) return std::unexpected(OpError(std::move(written.error())));

  AppliedHistoryEntry applied;
  applied.inverse = std::move(*written);
  applied.inverse_record = mirror_step_record(entry.change_record);
  applied.conflicts = reverter.take_conflicts();
  // Without conflicts the outcome keeps its default. Two pieces put back and one kept give
  // Partial; none put back and one kept give Skipped.
  if (!applied.conflicts.empty())
    applied.outcome = reverter.reverted() > 0 ? Reversal::Partial : Reversal::Skipped;
  if (const ChangeSets* sets = step_change_sets(entry.change_record.get()))
    applied.touched = element_texts(sets->touched);
  return applied;
}

std::expected<ReplayedEntry, DocumentError> replay_history_entry(Document& document,
                                                                 const HistoryEntry& entry) {
  auto applied = apply_history_entry(document, entry);
  if (!applied) return std::unexpected(DocumentError(std::move(applied.error())));
  // The list of conflicts ends here; the report is built from the outcome and the touched elements
  // alone.
  return ReplayedEntry{std::move(applied->inverse), std::move(applied->inverse_record),
                       report_after_reversal(applied->outcome, std::move(applied->touched))};
}

}  // namespace osmirapdf::ops
