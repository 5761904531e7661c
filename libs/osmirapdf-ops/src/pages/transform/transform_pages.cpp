/*
 * Moves pages into a new frame: from a matrix between the old and the new displayed page it
 * derives Q, a matrix in the page's user space, and applies it to what is placed on that page. For
 * each page, transform_pages puts Q in front of the content, writes the new boxes, then moves the
 * annotations and their appearances. Destinations and layout boxes that lead to the changed pages
 * follow after the last page, from a single listing of referrers. Sets kept for the whole call
 * record which streams, actions and names were handled, so that shared ones are not moved twice.
 */
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write/balance.hpp"
#include "osmirapdf/content/write/nesting_scan.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/destination_rewrite.hpp"
#include "osmirapdf/ops/pages/destination_transform.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/pages/page_transform.hpp"
#include "osmirapdf/ops/pages/removed_pages.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using Result = std::expected<void, cos::ReadError>;
using TransformedPages = std::map<records::ElementId, model::Matrix>;

// The dictionary's /Matrix (the identity when it is no array of six numbers) followed
// by the matrix.
void follow_matrix(syntax::Dictionary& dict, const model::Matrix& then) {
  // matrix_concat applies its first argument first, so the old matrix still acts in the object's
  // own space and the new one in the page's space; the other order would give a different result.
  const syntax::Object* old = syntax::dict_get(dict, "Matrix");
  const model::Matrix before = old != nullptr ? matrix_of_array(*old).value_or(model::Matrix{}) : model::Matrix{};
  const model::Matrix after = model::matrix_concat(before, then);
  const std::array numbers{after.a, after.b, after.c, after.d, after.e, after.f};
  syntax::dict_set_object(dict, "Matrix", syntax::Object(number_array(numbers)));
}

OpError page_tree_failure(cos::ReadError error) { return OpError(std::move(error)); }

std::expected<PageGeometryEntry, OpError> geometry_in(const model::PageTree& tree, const records::ElementId& page) {
  const auto handle = model::page_by_id(tree, page);
  if (!handle) return std::unexpected(unknown_page(page));
  auto geometry = model::page_geometry(*handle);
  if (!geometry) return std::unexpected(OpError(std::move(geometry.error())));
  return PageGeometryEntry{*geometry, *handle->entry};
}

// Whether an ancestor of the page (not the page itself) has a /CropBox: the walk up
// /Parent stops at a value that is no reference, an object met twice, or an object
// that is no dictionary.
std::expected<bool, OpError> inherits_crop_box(const cos::Reader& reader, syntax::ObjectId page,
                                               const syntax::Dictionary& page_dict) {
  // The page counts as visited from the start, so a /Parent chain that leads back to it ends the
  // walk instead of looping forever.
  std::set<syntax::ObjectId> visited{page};
  const syntax::Dictionary* node = &page_dict;
  // Keeps alive the loaded parent that node points into, from one round of the loop to the next.
  syntax::SharedObject held;
  while (true) {
    const syntax::Object* parent = syntax::dict_get(*node, "Parent");
    const syntax::ObjectId* ref = parent != nullptr ? parent->as_reference() : nullptr;
    if (ref == nullptr || !visited.insert(*ref).second) return false;
    auto loaded = cos::resolve_reference(reader, ref->number, ref->generation);
    if (!loaded) return std::unexpected(OpError(std::move(loaded.error())));
    held = std::move(*loaded);
    if (const syntax::Stream* stream = held->as_stream())
      node = &stream->dict();
    else if (const syntax::Dictionary* dict = held->as_dictionary())
      node = dict;
    else
      return false;
    if (syntax::dict_get(*node, "CropBox") != nullptr) return true;
  }
}

// Patterns map to the page's default space whatever the current matrix, so a cm in
// front of the content leaves them behind: the page gets its own /Resources whose
// /Pattern names copies turned by Q. Shared patterns and resources stay as they are.
Result carry_patterns(content::PageEdit& edit, const model::Matrix& q) {
  syntax::Object* patterns_value = syntax::dict_get(edit.resources, "Pattern");
  if (patterns_value == nullptr) return {};
  OSMIRA_TRY(syntax::Object patterns, load_if_reference(edit.store, *patterns_value));
  syntax::Dictionary* named = patterns.as_dictionary();
  // A page without patterns returns before any write here, so its /Resources can stay shared.
  if (named == nullptr || named->empty()) return {};
  for (syntax::DictEntry& entry : *named) {
    OSMIRA_TRY(syntax::Object pattern, load_if_reference(edit.store, entry.value));
    syntax::Dictionary* dict = pattern.as_dictionary();
    // A tiling pattern is a stream and a shading pattern a plain dictionary; /Matrix sits in the
    // dictionary of either.
    if (dict == nullptr && pattern.as_stream() != nullptr) dict = &pattern.as_stream()->dict();
    if (dict == nullptr) continue;
    follow_matrix(*dict, q);
    OSMIRA_TRY(const syntax::ObjectId copy, edit.store.add_object(std::move(pattern)));
    entry.value = syntax::Object(copy);
  }
  *patterns_value = std::move(patterns);
  syntax::dict_set_object(edit.page_dict, "Resources", syntax::Object(edit.resources));
  return edit.store.put_object(edit.page_id, syntax::Object(edit.page_dict));
}

// The cm goes first, or right after the lone q that wraps the whole content so that it
// stays inside the group.
std::expected<void, OpError> prefix_content(cos::ObjectStore& store, const model::PageEntry& entry,
                                            const model::Matrix& q) {
  OSMIRA_TRY(content::PageEdit edit, content::open_page_edit(store, entry));
  OSMIRA_TRY(const auto balanced, content::balance_page_content(edit));
  static_cast<void>(balanced);
  // Decoding comes after balancing so that the scan judges the balanced content, which is what the
  // cm is inserted into.
  OSMIRA_TRY(const std::vector<syntax::Bytes> segments,
             content::decode_contents_streams(edit.contents, store.reader(), edit.limits));
  const std::vector<syntax::BytesView> views(segments.begin(), segments.end());
  OSMIRA_TRY(const content::NestingScan scan, content::scan_content_nesting(views, edit.limits));
  const std::string text = matrix_array(q) + " cm\n";
  OSMIRA_TRY(const syntax::ObjectId added, content::insert_content_stream(edit, scan.wrapped ? 1 : 0, text));
  static_cast<void>(added);
  OSMIRA_TRY_VOID(carry_patterns(edit, q));
  return {};
}

// Each appearance stream's /Matrix turned once per call: its box turns with the page,
// and the annotation's new /Rect places it.
Result turn_appearances(cos::ObjectStore& store, std::span<const syntax::ObjectId> streams, const model::Matrix& q,
                        std::set<syntax::ObjectId>& processed) {
  for (const syntax::ObjectId id : streams) {
    // The set outlives this call: two annotations that share a stream would otherwise turn it
    // twice, and a quarter turn would end up as a half turn.
    if (!processed.insert(id).second) continue;
    OSMIRA_TRY(const auto current, store.get_object(id));
    if (!current || !(*current)->as_stream()) continue;
    syntax::Object copy = clone_object(**current);
    // Q's shift is left out because a viewer fits the transformed appearance box to /Rect, so a
    // translation here would have no effect.
    follow_matrix(copy.as_stream()->dict(), model::Matrix{q.a, q.b, q.c, q.d, 0, 0});
    if (copy == **current) continue;
    OSMIRA_TRY_VOID(store.put_object(id, std::move(copy)));
  }
  return {};
}

Result transform_annotations(cos::ObjectStore& store, syntax::ObjectId page, const model::Matrix& q,
                             std::set<syntax::ObjectId>& processed) {
  // The page is read again because transform_page_boxes has just written it. That write also moved
  // the annotations held inline in a direct /Annots array, so only references are collected below;
  // handling the inline ones here as well would move them twice.
  auto loaded = cos::resolve_reference(store.reader(), page.number, page.generation);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const syntax::Dictionary* dict = (*loaded)->as_dictionary();
  if (dict == nullptr && (*loaded)->as_stream() != nullptr) dict = &(*loaded)->as_stream()->dict();
  const std::optional<syntax::Object> annots = page_annots_value(dict);
  if (!annots) return {};
  std::vector<syntax::ObjectId> annotations;
  const syntax::Array* array = annots->as_array();
  if (const syntax::ObjectId* ref = annots->as_reference()) {
    auto named = cos::resolve_reference(store.reader(), ref->number, ref->generation);
    if (!named) return std::unexpected(std::move(named.error()));
    if (const syntax::Array* held = (*named)->as_array())
      for (const syntax::Object& element : *held)
        if (const syntax::ObjectId* annotation = element.as_reference()) annotations.push_back(*annotation);
    // The array is an object of its own, so annotations it holds inline were not reached through
    // the page and are moved by this edit. The referenced ones follow in the loop below.
    OSMIRA_TRY_VOID(transform_annots_array(store, *ref, q));
  } else if (array != nullptr) {
    for (const syntax::Object& element : *array)
      if (const syntax::ObjectId* annotation = element.as_reference()) annotations.push_back(*annotation);
  }
  // Entries off the diagonal show a turn, and the threshold absorbs rounding. A plain scale such
  // as {0.5, 0, 0, 0.5, 0, 100} gives false: appearance streams stay untouched, and annotations
  // with the kNoRotate flag are mapped like the others.
  const bool rotates = std::abs(q.b) > kNegligibleEntry || std::abs(q.c) > kNegligibleEntry;
  std::vector<syntax::ObjectId> streams;
  for (const syntax::ObjectId annotation : annotations) {
    OSMIRA_TRY_VOID(transform_annotation(store, annotation, rotates, q, streams));
    if (rotates) OSMIRA_TRY_VOID(turn_appearances(store, streams, q, processed));
  }
  return {};
}

// The holder's explicit destination, read from its Dest or its action's D.
std::expected<std::optional<syntax::Array>, cos::ReadError> holder_destination(const cos::ObjectStore& store,
                                                                              const syntax::Object* holder,
                                                                              const model::DestSource& source) {
  const syntax::Dictionary* dict = holder != nullptr ? holder->as_dictionary() : nullptr;
  if (dict == nullptr) return std::nullopt;
  if (std::holds_alternative<model::FromDest>(source)) {
    const syntax::Object* dest = syntax::dict_get(*dict, "Dest");
    return dest != nullptr ? resolve_destination_array(store, *dest) : std::optional<syntax::Array>{};
  }
  const syntax::Object* action = syntax::dict_get(*dict, "A");
  return action != nullptr ? resolve_destination_array(store, *action) : std::optional<syntax::Array>{};
}

// Where a rewrite writes: the action object when the destination lives in one (links
// and bookmarks may share it), else the holder. Each is moved once per call.
using WriteTarget = std::variant<syntax::ObjectId, OpenActionHolder>;

// Gives the key under which a move is recorded. Two links that refer to one action object get the
// same key, while an action written inline has no id and is recorded under its holder. What has
// neither id falls through to OpenActionHolder.
WriteTarget write_target(const RewriteHolder& holder, const model::DestSource& source) {
  if (const auto* from = std::get_if<model::FromAction>(&source); from && from->action) return *from->action;
  if (const auto* object = std::get_if<syntax::ObjectId>(&holder)) return *object;
  return OpenActionHolder{};
}

// Orders by alternative first, then by object id. Two OpenActionHolder values are equivalent, so
// the set holds at most one and the open action is moved once.
struct WriteTargetOrder {
  bool operator()(const WriteTarget& a, const WriteTarget& b) const {
    if (a.index() != b.index()) return a.index() < b.index();
    if (const auto* x = std::get_if<syntax::ObjectId>(&a)) return *x < std::get<syntax::ObjectId>(b);
    return false;
  }
};
using MovedTargets = std::set<WriteTarget, WriteTargetOrder>;

Result move_holder_destination(cos::ObjectStore& store, const RewriteHolder& holder, const model::DestSource& source,
                               const model::Matrix& q, MovedTargets& moved_targets) {
  // A holder that goes through a name keeps the name; the entry behind it is moved by the
  // NamedDestination branch of move_destinations.
  if (model::reached_through_name(source)) return {};
  // The target is recorded before the work starts. If two links share an action and Q shifts by
  // 50, its x goes from 100 to 150; without this check the second link would push it on to 200.
  if (!moved_targets.insert(write_target(holder, source)).second) return {};
  std::optional<syntax::Array> destination;
  if (const auto* object = std::get_if<syntax::ObjectId>(&holder)) {
    // Read from the store at this point because transform_annotation may have rewritten the same
    // annotation earlier in the call.
    OSMIRA_TRY(const auto current, store.get_object(*object));
    if (!current) return {};
    OSMIRA_TRY(destination, holder_destination(store, current->get(), source));
  } else {
    OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
    const syntax::Object* open = syntax::dict_get(*catalog, "OpenAction");
    if (open == nullptr) return {};
    // /OpenAction is either the destination itself or an action dictionary whose /D holds it;
    // source tells which.
    if (std::holds_alternative<model::FromDest>(source)) {
      OSMIRA_TRY(destination, resolve_destination_array(store, *open));
    } else {
      OSMIRA_TRY(const syntax::Object action, load_if_reference(store, *open));
      const syntax::Dictionary* dict = action.as_dictionary();
      const syntax::Object* d = dict != nullptr ? syntax::dict_get(*dict, "D") : nullptr;
      if (d != nullptr) {
        OSMIRA_TRY(destination, resolve_destination_array(store, *d));
      }
    }
  }
  if (!destination) return {};
  std::optional<syntax::Array> moved = transform_destination(*destination, q);
  if (!moved) return {};
  return rewrite_holder_destination(store, holder, source, syntax::Object(std::move(*moved)), {});
}

// Moves the layout boxes in a structure element's /A, which can be one attribute dictionary, a
// reference to one, or an array of either. Inline dictionaries change with the element; referenced
// ones are separate objects, collected first and written one by one afterwards. Other values in
// the array are passed over.
Result move_layout_boxes(cos::ObjectStore& store, syntax::ObjectId element, const model::Matrix& q) {
  OSMIRA_TRY(const auto current, store.get_object(element));
  if (!current || !(*current)->as_dictionary()) return {};
  syntax::Object copy = clone_object(**current);
  syntax::Object* attributes = syntax::dict_get(*copy.as_dictionary(), "A");
  if (attributes == nullptr) return {};
  std::vector<syntax::ObjectId> referenced;
  const auto visit = [&](syntax::Object& value) {
    if (syntax::Dictionary* dict = value.as_dictionary())
      transform_layout_bbox(*dict, q);
    else if (const syntax::ObjectId* ref = value.as_reference())
      referenced.push_back(*ref);
  };
  if (syntax::Array* list = attributes->as_array())
    for (syntax::Object& value : *list) visit(value);
  else
    visit(*attributes);
  if (copy != **current) OSMIRA_TRY_VOID(store.put_object(element, std::move(copy)));
  for (const syntax::ObjectId id : referenced) {
    OSMIRA_TRY(const auto held, store.get_object(id));
    if (!held || !(*held)->as_dictionary()) continue;
    syntax::Object edited = clone_object(**held);
    transform_layout_bbox(*edited.as_dictionary(), q);
    if (edited != **held) OSMIRA_TRY_VOID(store.put_object(id, std::move(edited)));
  }
  return {};
}

// Every explicit destination and layout box that leads to a transformed page, from
// one listing of the referrers; the Dests name tree rebuilt once at the end.
Result move_destinations(cos::ObjectStore& store, const TransformedPages& transformed) {
  std::vector<records::ElementId> pages;
  for (const auto& [page, q] : transformed) pages.push_back(page);
  OSMIRA_TRY(const std::vector<model::PageReference> listed, model::page_references(store.reader(), pages));
  const std::vector<model::PageReference> referrers = clone_entries(listed);
  // Filled when the first name needs it and then kept, so the name tree is not read again for each
  // name.
  std::optional<std::vector<model::NameTreeEntry>> tree_entries;
  TreeRewrites tree;
  MovedTargets moved_targets;
  // The flag is part of the key because one name can stand both in the catalog's /Dests dictionary
  // and in the name tree, as two entries that each need moving.
  std::set<std::pair<syntax::Bytes, bool>> moved_names;
  for (const model::PageReference& referrer : referrers) {
    // A referrer is moved by the Q of the page it leads to, not that of the page it sits on.
    const auto found = transformed.find(referrer.page);
    if (found == transformed.end()) continue;
    const model::Matrix& q = found->second;
    if (const auto* item = std::get_if<model::referrer::OutlineItem>(&referrer.referrer)) {
      if (const auto object = item->item.whole_object())
        OSMIRA_TRY_VOID(move_holder_destination(store, *object, item->source, q, moved_targets));
    } else if (const auto* annot = std::get_if<model::referrer::Annotation>(&referrer.referrer)) {
      OSMIRA_TRY_VOID(move_holder_destination(store, annot->annot, annot->source, q, moved_targets));
    } else if (const auto* open = std::get_if<model::referrer::OpenAction>(&referrer.referrer)) {
      OSMIRA_TRY_VOID(move_holder_destination(store, OpenActionHolder{}, open->source, q, moved_targets));
    } else if (const auto* name = std::get_if<model::referrer::NamedDestination>(&referrer.referrer)) {
      if (!moved_names.emplace(name->name, name->in_dests_dictionary).second) continue;
      std::optional<syntax::Object> value;
      if (name->in_dests_dictionary) {
        OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
        const syntax::Object* dests = syntax::dict_get(*catalog, "Dests");
        if (dests == nullptr) continue;
        OSMIRA_TRY(syntax::Object loaded, load_if_reference(store, *dests));
        const syntax::Dictionary* dict = loaded.as_dictionary();
        if (dict == nullptr && loaded.as_stream() != nullptr) dict = &loaded.as_stream()->dict();
        if (dict == nullptr) continue;
        if (const syntax::Object* entry = find_name_in_list(*dict, name->name)) value = clone_object(*entry);
      } else {
        if (!tree_entries) {
          OSMIRA_TRY(const auto root, model::catalog_name_tree(store.reader(), "Dests"));
          // Set even when the catalog has no tree: the empty list then means the lookup was done,
          // and it is not repeated.
          tree_entries.emplace();
          if (root) {
            OSMIRA_TRY(*tree_entries, model::name_tree_entries(store.reader(), *root));
          }
        }
        if (const syntax::Object* entry = take_entry_value(*tree_entries, name->name)) value = clone_object(*entry);
      }
      if (!value) continue;
      // A name that leads to an action a bookmark or link shares has moved with it.
      if (const syntax::ObjectId* ref = value->as_reference(); ref && moved_targets.contains(*ref)) continue;
      OSMIRA_TRY(const auto destination, resolve_destination_array(store, *value));
      if (!destination) continue;
      std::optional<syntax::Array> moved = transform_destination(*destination, q);
      if (!moved) continue;
      // An entry of the /Dests dictionary is written at once, while name tree entries are gathered
      // in tree and applied together after the loop.
      if (name->in_dests_dictionary)
        OSMIRA_TRY_VOID(rewrite_dests_entry(store, name->name, syntax::Object(std::move(*moved))));
      else
        tree.insert_or_assign(name->name, syntax::Object(std::move(*moved)));
    } else if (const auto* element = std::get_if<model::referrer::StructElement>(&referrer.referrer)) {
      // Structure elements share the set with actions and holders, as an object id names one
      // object whatever its kind. An element without an id is skipped.
      if (element->element && moved_targets.insert(*element->element).second)
        OSMIRA_TRY_VOID(move_layout_boxes(store, *element->element, q));
    }
  }
  return apply_tree_rewrites(store, tree);
}

}  // namespace

// Maps the displayed page, measured from its upper-left corner with y downwards, to user space.
// The displayed origin is a different corner of the box for each rotation: upper left at 0, lower
// left at 1, lower right at 2, upper right at 3. With box [0 0 612 792], u = 1 and one quarter
// turn, displayed (10, 20) is (20, 10) in user space. u is a divisor and must not be 0.
model::Matrix display_to_user(const model::Rect& box, double u, std::uint8_t quarter_turns) {
  switch (quarter_turns % 4) {
    case 1:
      return {0, 1 / u, 1 / u, 0, box.x1, box.y1};
    case 2:
      return {-1 / u, 0, 0, 1 / u, box.x2, box.y1};
    case 3:
      return {0, -1 / u, -1 / u, 0, box.x2, box.y2};
    default:
      return {1 / u, 0, 0, -1 / u, box.x1, box.y2};
  }
}

std::expected<PageGeometryEntry, OpError> page_geometry_by_id(const Document& document,
                                                              const records::ElementId& page) {
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return std::unexpected(page_tree_failure(std::move(tree.error())));
  return geometry_in(*tree, page);
}

// transforms says what is applied, and pages is what the record reports as touched, so the caller
// keeps the two in step.
std::expected<OpChangeRecord, OpError> transform_pages(Document& document, std::vector<records::ElementId> pages,
                                                       std::span<const PageTransform> transforms) {
  cos::ObjectStore& store = document.store();
  TransformedPages transformed;
  std::set<syntax::ObjectId> processed;
  // One reading of the page tree serves every page; a page met again is read afresh,
  // since its first transform changed its boxes.
  std::optional<model::PageTree> tree;
  for (const PageTransform& transform : transforms) {
    if (!tree || transformed.contains(transform.page)) {
      auto read = model::read_page_tree(document.reader());
      if (!read) return std::unexpected(page_tree_failure(std::move(read.error())));
      tree = std::move(*read);
    }
    OSMIRA_TRY(const PageGeometryEntry found, geometry_in(*tree, transform.page));
    const model::PageGeometry& g = found.geometry;
    const model::Rect box{g.x0, g.y0, g.x1, g.y1};
    // transform.matrix starts from the displayed page, so this inverse is needed to get there from
    // user space. A failure returns before anything of this page is written.
    const auto old_inverse = model::invert_matrix(display_to_user(box, g.user_unit, g.rotation));
    if (!old_inverse) return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(kSingularFrame)));
    double width = transform.width;
    double height = transform.height;
    // Turns displayed points into user space units: a page displayed as 800 by 600, with rotation
    // 1 and a user unit of 2, gets a box of 300 by 400.
    if (g.rotation % 2 == 1) std::swap(width, height);
    width /= g.user_unit;
    height /= g.user_unit;
    // The new box has a corner at the origin wherever the old one lay, and Q makes up for the
    // difference. fmin and fmax keep the corners in order for a negative size too: a width of -100
    // gives x from -100 to 0.
    const model::Rect new_box{std::fmin(0.0, width), std::fmin(0.0, height), std::fmax(0.0, width),
                              std::fmax(0.0, height)};
    // Old user space to old display, then the frame, then new display to new user space. Scaling
    // 600 by 800 onto 300 by 600 has the frame {0.5, 0, 0, 0.5, 0, 100}; without rotation and with
    // unit 1, user y = 800 is displayed at 0, moves to 100 and lands on 600 - 100 = 500.
    const model::Matrix q = model::matrix_concat(model::matrix_concat(*old_inverse, transform.matrix),
                                                 display_to_user(new_box, g.user_unit, g.rotation));
    OSMIRA_TRY(const syntax::ObjectId object, page_object_ref(transform.page));

    // The content comes before the boxes because carry_patterns writes the page dictionary whole,
    // and the boxes are then edited into the stored page. The annotations come last, since they
    // read /Annots from the page as the box edit left it.
    OSMIRA_TRY_VOID(prefix_content(store, found.entry, q));
    OSMIRA_TRY(const bool inherited, inherits_crop_box(store.reader(), object, found.entry.dict));
    OSMIRA_TRY_VOID(transform_page_boxes(store, object, new_box, inherited, q));
    OSMIRA_TRY_VOID(transform_annotations(store, object, q, processed));
    transformed.insert_or_assign(transform.page, q);
  }
  if (!transformed.empty()) OSMIRA_TRY_VOID(move_destinations(store, transformed));

  OpChangeRecord record;
  // pages is read here before the next statement moves it into the record.
  OSMIRA_TRY(record.fields_on_changed_pages, list_page_fields(document.reader(), pages, PageChangeReason::Reshaped));
  record.touched = std::move(pages);
  return record;
}

}  // namespace osmirapdf::ops
