#include "osmirapdf/ops/annotations/family.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;

// The family as a list in joining order with a set beside it for the lookups.
class Members {
 public:
  bool contains(const ElementId& id) const { return set_.contains(id); }
  bool add(const ElementId& id) {
    if (!set_.insert(id).second) return false;
    list_.push_back(id);
    return true;
  }
  std::vector<ElementId> take() && { return std::move(list_); }

 private:
  std::vector<ElementId> list_;
  std::set<ElementId> set_;
};

bool names_member(const std::optional<ElementId>& id, const Members& members) {
  return id && members.contains(*id);
}

}  // namespace

std::vector<ElementId> annotation_family(const model::AnnotRecord& start,
                                         const std::vector<PageAnnotations>& inventory) {
  std::set<ElementId> listed;
  for (const PageAnnotations& page : inventory)
    for (const model::AnnotRecord& record : page.annotations) listed.insert(record.id);

  Members members;
  members.add(start.id);
  if (start.reply_group && start.in_reply_to && listed.contains(*start.in_reply_to))
    members.add(*start.in_reply_to);

  for (bool grew = true; grew;) {
    grew = false;
    for (const PageAnnotations& page : inventory) {
      for (const model::AnnotRecord& record : page.annotations) {
        if ((names_member(record.in_reply_to, members) || names_member(record.parent, members)) &&
            members.add(record.id))
          grew = true;
        if (members.contains(record.id) && record.popup && listed.contains(*record.popup) &&
            members.add(*record.popup))
          grew = true;
      }
    }
  }
  return std::move(members).take();
}

bool is_family_redaction(const ElementId& target, std::span<const ElementId> family,
                         const model::AnnotRecord& record) {
  return record.kind.is(model::AnnotKindTag::Redact) && record.id != target && model::id_in_list(record.id, family);
}

bool family_has_other_redaction(const model::AnnotRecord& start, const std::vector<ElementId>& family,
                                const std::vector<PageAnnotations>& inventory) {
  return std::ranges::any_of(inventory, [&](const PageAnnotations& page) {
    return std::ranges::any_of(page.annotations,
                               [&](const model::AnnotRecord& record) { return is_family_redaction(start.id, family, record); });
  });
}

}  // namespace osmirapdf::ops
