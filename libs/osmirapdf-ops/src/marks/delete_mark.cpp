/*
 * Deletes one page mark, named by its id, from a list of pages and returns the record of that
 * change. The work runs in three stages that must keep their order: find the mark on every listed
 * page, edit each page, then release the layers the removed marks drew in. The first stage changes
 * nothing, so an id missing from one page refuses the operation before any page is edited.
 */
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "marks/mark_groups.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/marks/execute.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// The page's first item of the id that is a page mark; an added content object of
// the same id is never taken for it.
const PlacedItem* mark_on_page(const MarkTargetPage& page, std::string_view id) {
  for (const PlacedItem& item : page.items) {
    if (item.record.id == id && item.record.mark) return &item;
  }
  return nullptr;
}

}  // namespace

ExecuteResult execute(EditContext& context, const DeletePageMark& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY_VOID(check_mark_pages(args.pages));
  OSMIRA_TRY(const std::vector<MarkTargetPage> pages, collect_mark_pages(store, args.pages));
  // Points into the items held by pages, index for index, so pages must outlive this list and stay
  // unchanged.
  std::vector<const PlacedItem*> marks;
  marks.reserve(pages.size());
  for (const MarkTargetPage& page : pages) {
    const PlacedItem* mark = mark_on_page(page, args.id.text);
    if (mark == nullptr) {
      return std::unexpected(
          OpError(OpError::Kind::UnknownPageMark, "the page has no page mark with the id " + args.id.text));
    }
    marks.push_back(mark);
  }

  // A set, because marks on several pages may share one layer, which is then released once.
  std::set<syntax::ObjectId> groups;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PlacedItem& mark = *marks[i];
    if (const auto group = item_group(mark)) groups.insert(*group);
    OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, pages[i].page));
    OSMIRA_TRY_VOID(content::remove_content_stream(edit, mark.content_stream.number, mark.content_stream.generation));
    std::set<content::ResourceKey> names{{"XObject", mark.form_name}};
    if (mark.state_name) names.insert({"ExtGState", *mark.state_name});
    OSMIRA_TRY_VOID(commit_without_names(edit, pages[i].page, std::move(names)));
  }
  // Must follow the page commits: the release reads the items still placed on the pages, and a
  // mark not yet removed would keep its own layer in use.
  OSMIRA_TRY_VOID(release_mark_groups(store, groups));

  OpChangeRecord change = empty_change_record();
  change.touched = args.pages;
  change.removes_data = true;
  return change;
}

}  // namespace osmirapdf::ops
