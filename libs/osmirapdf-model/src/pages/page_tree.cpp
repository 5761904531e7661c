#include "osmirapdf/model/page_tree.hpp"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/kept_reading.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/page_node.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::model {
namespace {

using cos::ReadError;
using syntax::Object;
using syntax::ObjectId;
using syntax::SharedObject;

// Failures after which nothing the walk finds could be trusted.
bool ends_walk(const ReadError& error) {
  return error.always_reaches_caller() || error.kind() == ReadError::Kind::ReferenceCycle;
}

// Reading an inherited value, the resources or the count also stops at an over-long
// reference chain.
bool ends_value_read(const ReadError& error) {
  return ends_walk(error) || error.kind() == ReadError::Kind::LimitExceeded;
}

struct WorkItem {
  SharedObject node;  // the raw value: a reference or the node itself
  SharedInheritedAttributes inherited;
  std::uint64_t level = 0;
  std::optional<PageLocation> location;  // for a node written in place
};

// A Pages node whose kids are being walked: one per level of the tree, so that the
// walk holds the path to the page it is at, never every kid of every node met.
struct KidsFrame {
  SharedObject kids;  // the node's Kids array
  std::size_t next = 0;
  SharedInheritedAttributes inherited;
  std::uint64_t level = 0;
  PageLocation prefix;  // where a kid written in place is found, but for its index
};

class PageTreeWalk {
 public:
  // Counting reads every node and every inheritable value that the full walk reads,
  // so that both fail, warn and skip alike; it only keeps no page entries.
  enum class Mode : std::uint8_t { Collect, Count };

  PageTreeWalk(const cos::Reader& reader, Mode mode) : reader_(reader), mode_(mode) {}

  std::expected<PageTree, ReadError> run();
  std::expected<std::uint64_t, ReadError> count();
  // Whether a page object the walk read as a page would be read as one again, with
  // every value of its own readable: what it holds besides does not change the pages.
  std::expected<bool, ReadError> still_a_page(ObjectId page);

 private:
  std::expected<void, ReadError> visit(WorkItem item);
  std::expected<void, ReadError> skip(std::optional<std::uint32_t> object) {
    return cos::warn(reader_, cos::warning::PageTreeNodeSkipped{object});
  }
  // A blank page in the place of a kid whose object cannot be read: the boxes and the
  // rotation its ancestors give, no resources and no content.
  std::expected<void, ReadError> keep_unreadable(ObjectId kid,
                                                 const SharedInheritedAttributes& inherited) {
    OSMIRA_TRY_VOID(cos::warn(reader_, cos::warning::PageUnreadable{kid.number}));
    if (mode_ == Mode::Count) {
      ++leaves_;
      return {};
    }
    SharedInheritedAttributes own = inherited;
    if (own->written_resources != nullptr) {
      InheritedAttributes without = *own;
      without.written_resources = nullptr;
      own = std::make_shared<const InheritedAttributes>(std::move(without));
    }
    tree_.pages.push_back(PageEntry{{}, std::nullopt, std::move(own), kid});
    return {};
  }
  std::expected<void, ReadError> recover_found_pages();
  std::expected<std::vector<SharedObject>, ReadError> surviving_ancestors(
      const syntax::Dictionary& page);
  // Marks an object as entered; a second entry means the tree is not a tree.
  std::expected<void, ReadError> enter(std::uint32_t number) {
    if (!entered_.insert(number)) return std::unexpected(ReadError::reference_cycle(number));
    return {};
  }
  std::expected<SharedInheritedAttributes, ReadError> inherit(
      const SharedObject& node, const syntax::Dictionary& dict,
      const SharedInheritedAttributes& parent);
  std::expected<SharedObject, ReadError> own_value(const SharedObject& node,
                                                   const syntax::Dictionary& dict,
                                                   std::string_view key);
  std::expected<void, ReadError> check_own_values(const SharedObject& node,
                                                  const syntax::Dictionary& dict);
  std::expected<void, ReadError> check_count(const SharedObject& pages_value);
  std::expected<void, ReadError> walk();
  std::uint64_t walked() const { return mode_ == Mode::Count ? leaves_ : tree_.pages.size(); }

  const cos::Reader& reader_;
  Mode mode_;
  std::uint64_t leaves_ = 0;
  std::vector<KidsFrame> stack_;
  // Entered numbers: a second entry means the tree is not a tree.
  cos::VisitedNumbers entered_{reader_.index()};
  PageTree tree_;
};

std::expected<void, ReadError> PageTreeWalk::walk() {
  const cos::NestingGuard guard(reader_);
  auto catalog = cos::catalog(reader_);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  static const Object kNull;
  const Object* pages_entry = syntax::dict_get(**catalog, "Pages");
  const SharedObject pages_value = pages_entry != nullptr ? SharedObject(*catalog, pages_entry)
                                                          : SharedObject(SharedObject(), &kNull);

  std::optional<PageLocation> root_location;
  if (mode_ == Mode::Collect && !pages_value->is_reference()) {
    const Object* root = syntax::dict_get(cos::current_trailer(reader_), "Root");
    if (root != nullptr && root->is_reference()) {
      root_location = PageLocation{*root->as_reference(), {PathStep::name("Pages")}};
    } else {
      root_location =
          PageLocation{TrailerHolder{}, {PathStep::name("Root"), PathStep::name("Pages")}};
    }
  }
  WorkItem root{pages_value, std::make_shared<const InheritedAttributes>(), 0,
                std::move(root_location)};
  OSMIRA_TRY_VOID(visit(std::move(root)));
  while (!stack_.empty()) {
    KidsFrame& frame = stack_.back();
    const syntax::Array& elements = *frame.kids->as_array();
    if (frame.next == elements.size()) {
      stack_.pop_back();
      continue;
    }
    const std::size_t i = frame.next++;
    const Object& element = elements[i];
    std::optional<PageLocation> location;
    if (mode_ == Mode::Collect && !element.is_reference()) {
      location = frame.prefix;
      location->path.push_back(PathStep::index(i));
    }
    // Visiting may push a frame, which moves this one: the item is built first.
    WorkItem item{SharedObject(frame.kids, &element), frame.inherited, frame.level,
                  std::move(location)};
    OSMIRA_TRY_VOID(visit(std::move(item)));
  }
  OSMIRA_TRY_VOID(check_count(pages_value));
  if (reader_.repaired() && walked() == 0) return recover_found_pages();
  return {};
}

// The tree of a repaired file led to no page: the pages are the page objects the
// repair scan found, in object order, each with what it sets itself and what the
// nodes its /Parent chain still reaches set. A repaired file without any page fails
// to open rather than open empty.
std::expected<void, ReadError> PageTreeWalk::recover_found_pages() {
  for (const ObjectId& id : reader_.xref().found_pages) {
    if (auto entered = enter(id.number); !entered) continue;
    auto resolved = cos::resolve_reference(reader_, id.number, id.generation);
    if (!resolved) {
      if (ends_walk(resolved.error())) return std::unexpected(std::move(resolved.error()));
      continue;
    }
    const syntax::Dictionary* dict = (*resolved)->as_dictionary();
    if (dict == nullptr || is_pages_node(*dict)) continue;
    OSMIRA_TRY(const auto ancestors, surviving_ancestors(*dict));
    if (mode_ == Mode::Count) {
      for (const SharedObject& node : ancestors) {
        OSMIRA_TRY_VOID(check_own_values(node, *node->as_dictionary()));
      }
      OSMIRA_TRY_VOID(check_own_values(*resolved, *dict));
      ++leaves_;
      continue;
    }
    auto inherited = std::make_shared<const InheritedAttributes>();
    for (auto node = ancestors.rbegin(); node != ancestors.rend(); ++node) {
      OSMIRA_TRY(inherited, inherit(*node, *(*node)->as_dictionary(), inherited));
    }
    OSMIRA_TRY(inherited, inherit(*resolved, *dict, inherited));
    tree_.pages.push_back(PageEntry{PageDictionary(syntax::SharedDictionary(*resolved, dict)),
                                    std::nullopt, std::move(inherited), id});
  }
  if (walked() == 0)
    return std::unexpected(
        ReadError::invalid_structure("page tree", "the damaged file holds no page that could be read"));
  tree_.recovered = true;
  return cos::warn(reader_, cos::warning::PagesRecovered{});
}

// The Pages nodes a page's /Parent chain reaches, nearest first, up to the first link
// that is missing, not a node, met before or deeper than the tree may be.
std::expected<std::vector<SharedObject>, ReadError> PageTreeWalk::surviving_ancestors(
    const syntax::Dictionary& page) {
  std::vector<SharedObject> chain;
  std::unordered_set<std::uint32_t> met;
  const syntax::Dictionary* at = &page;
  while (chain.size() < reader_.limits().max_page_tree_depth) {
    const Object* parent = syntax::dict_get(*at, "Parent");
    const ObjectId* reference = parent != nullptr ? parent->as_reference() : nullptr;
    if (reference == nullptr || !met.insert(reference->number).second) break;
    auto resolved = cos::resolve_reference(reader_, reference->number, reference->generation);
    if (!resolved) {
      if (ends_walk(resolved.error())) return std::unexpected(std::move(resolved.error()));
      break;
    }
    const syntax::Dictionary* node = (*resolved)->as_dictionary();
    if (node == nullptr || !is_pages_node(*node)) break;
    chain.push_back(std::move(*resolved));
    at = node;
  }
  return chain;
}

std::expected<PageTree, ReadError> PageTreeWalk::run() {
  OSMIRA_TRY_VOID(walk());
  tree_.ids.reserve(tree_.pages.size());
  for (std::size_t i = 0; i < tree_.pages.size(); ++i) {
    const PageEntry& page = tree_.pages[i];
    if (page.object) {
      tree_.ids.push_back(ElementId::of_object(IdKind::Page, *page.object));
    } else {
      tree_.ids.push_back(ElementId{IdKind::Page, page.location->holder, page.location->path});
    }
    tree_.index_by_id.insert_or_assign(tree_.ids.back(), i);
  }
  tree_.caches.resize(tree_.pages.size());
  tree_.reader = &reader_;
  return std::move(tree_);
}

std::expected<std::uint64_t, ReadError> PageTreeWalk::count() {
  OSMIRA_TRY_VOID(walk());
  return leaves_;
}

std::expected<bool, ReadError> PageTreeWalk::still_a_page(ObjectId page) {
  const cos::NestingGuard guard(reader_);
  auto resolved = cos::resolve_reference(reader_, page.number, page.generation);
  if (!resolved) return false;
  const syntax::Dictionary* dict = (*resolved)->as_dictionary();
  if (dict == nullptr || is_pages_node(*dict)) return false;
  // Values it does not set itself come from nodes the walk read and no edit touched.
  return inherit(*resolved, *dict, std::make_shared<const InheritedAttributes>()).has_value();
}

std::expected<void, ReadError> PageTreeWalk::visit(WorkItem item) {
  const ObjectId* reference = item.node->as_reference();
  const std::optional<std::uint32_t> number =
      reference != nullptr ? std::optional(reference->number) : std::nullopt;
  if (item.level > reader_.limits().max_page_tree_depth) return skip(number);

  SharedObject node = item.node;
  if (reference != nullptr) {
    if (auto entered = enter(reference->number); !entered) return entered;
    auto resolved = cos::resolve_reference(reader_, reference->number, reference->generation);
    if (!resolved) {
      if (ends_walk(resolved.error())) return std::unexpected(std::move(resolved.error()));
      if (item.level > 0 && is_unreadable_page(reader_, reference->number, nullptr))
        return keep_unreadable(*reference, item.inherited);
      return skip(number);
    }
    node = std::move(*resolved);
  }
  const syntax::Dictionary* dict = node->as_dictionary();
  if (dict == nullptr) {
    if (reference != nullptr && item.level > 0 &&
        is_unreadable_page(reader_, reference->number, node.get()))
      return keep_unreadable(*reference, item.inherited);
    return skip(number);
  }

  if (mode_ == Mode::Count) {
    OSMIRA_TRY_VOID(check_own_values(node, *dict));
    if (!is_pages_node(*dict)) {
      ++leaves_;
      return {};
    }
  }
  // Counting passes no attributes down: it reads them only for their failures.
  auto inherited = mode_ == Mode::Count
                       ? std::expected<SharedInheritedAttributes, ReadError>(nullptr)
                       : inherit(node, *dict, item.inherited);
  if (!inherited) return std::unexpected(std::move(inherited.error()));

  if (!is_pages_node(*dict)) {
    tree_.pages.push_back(
        PageEntry{PageDictionary(syntax::SharedDictionary(node, dict)),
                  reference != nullptr ? std::nullopt : std::move(item.location),
                  std::move(*inherited),
                  reference != nullptr ? std::optional(*reference) : std::nullopt});
    return {};
  }

  static const Object kNull;
  const Object* kids_entry = syntax::dict_get(*dict, "Kids");
  SharedObject kids =
      kids_entry != nullptr ? SharedObject(node, kids_entry) : SharedObject(SharedObject(), &kNull);
  const ObjectId* kids_reference = kids->as_reference();
  if (kids_reference != nullptr) {
    // A Kids array shared by two nodes would let the walk multiply without a cycle.
    if (auto entered = enter(kids_reference->number); !entered) return entered;
    auto resolved =
        cos::resolve_reference(reader_, kids_reference->number, kids_reference->generation);
    if (!resolved) {
      if (ends_walk(resolved.error())) return std::unexpected(std::move(resolved.error()));
      return skip(number);
    }
    kids = std::move(*resolved);
  }
  const syntax::Array* elements = kids->as_array();
  if (elements == nullptr) return skip(number);

  PageLocation prefix;
  if (kids_reference != nullptr) {
    prefix.holder = *kids_reference;
  } else if (reference != nullptr) {
    prefix = PageLocation{*reference, {PathStep::name("Kids")}};
  } else if (item.location) {
    prefix = std::move(*item.location);
    prefix.path.push_back(PathStep::name("Kids"));
  }
  stack_.push_back(KidsFrame{std::move(kids), 0, *inherited, item.level + 1, std::move(prefix)});
  return {};
}

std::expected<SharedObject, ReadError> PageTreeWalk::own_value(const SharedObject& node,
                                                       const syntax::Dictionary& dict,
                                                       std::string_view key) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (const ObjectId* reference = value->as_reference()) {
    auto resolved = cos::resolve_reference(reader_, reference->number, reference->generation);
    if (!resolved) {
      if (ends_value_read(resolved.error())) return std::unexpected(std::move(resolved.error()));
    } else if ((*resolved)->is_null()) {
      return nullptr;
    }
  }
  return SharedObject(node, value);
}

std::expected<SharedInheritedAttributes, ReadError> PageTreeWalk::inherit(
    const SharedObject& node, const syntax::Dictionary& dict,
    const SharedInheritedAttributes& parent) {
  InheritedAttributes own;
  struct Slot {
    std::string_view key;
    SharedObject InheritedAttributes::*member;
  };
  // The boxes and the rotation of every page are asked for as soon as a document
  // opens, so their references are followed here, where a failure is the walk's.
  static constexpr Slot kSlots[] = {
      {inheritable_key_name(InheritableKey::MediaBox), &InheritedAttributes::media_box},
      {inheritable_key_name(InheritableKey::CropBox), &InheritedAttributes::crop_box},
      {inheritable_key_name(InheritableKey::Rotate), &InheritedAttributes::rotate}};
  static_assert(std::size(kSlots) + 1 == kInheritablePageKeys.size());
  bool any = false;
  for (const Slot& slot : kSlots) {
    auto value = own_value(node, dict, slot.key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value != nullptr) {
      own.*slot.member = std::move(*value);
      any = true;
    } else {
      own.*slot.member = (*parent).*slot.member;
    }
  }
  // The resources are not followed: a reference keeps what is beneath it.
  own.written_resources = parent->written_resources;
  const Object* resources = syntax::dict_get(dict, inheritable_key_name(InheritableKey::Resources));
  if (resources != nullptr && !resources->is_null()) {
    own.written_resources = std::make_shared<const WrittenResources>(WrittenResources{
        SharedObject(node, resources),
        resources->is_reference() ? parent->written_resources : nullptr});
    any = true;
  }
  if (!any) return parent;
  return std::make_shared<const InheritedAttributes>(std::move(own));
}

std::expected<void, ReadError> PageTreeWalk::check_own_values(const SharedObject& node,
                                                              const syntax::Dictionary& dict) {
  // In the full walk's order, so that the first failure is the same one.
  for (const InheritableKey key : {InheritableKey::MediaBox, InheritableKey::CropBox,
                                   InheritableKey::Rotate}) {
    OSMIRA_TRY_VOID(own_value(node, dict, inheritable_key_name(key)));
  }
  return {};
}

std::expected<void, ReadError> PageTreeWalk::check_count(const SharedObject& pages_value) {
  // The value itself, a reference followed; none when the check is to be skipped.
  const auto resolve = [&](const SharedObject& value) -> std::expected<SharedObject, ReadError> {
    const ObjectId* reference = value->as_reference();
    if (reference == nullptr) return value;
    auto resolved = cos::resolve_reference(reader_, reference->number, reference->generation);
    if (!resolved) {
      if (ends_value_read(resolved.error())) return std::unexpected(std::move(resolved.error()));
      return nullptr;
    }
    return std::move(*resolved);
  };
  auto root = resolve(pages_value);
  if (!root) return std::unexpected(std::move(root.error()));
  if (*root == nullptr) return {};
  const syntax::Dictionary* dict = (*root)->as_dictionary();
  if (dict == nullptr && (*root)->is_stream()) dict = &(*root)->as_stream()->dict();
  if (dict == nullptr) return {};
  const Object* count_entry = syntax::dict_get(*dict, "Count");
  if (count_entry == nullptr) return {};
  auto count = resolve(SharedObject(*root, count_entry));
  if (!count) return std::unexpected(std::move(count.error()));
  if (*count == nullptr) return {};
  const std::int64_t* declared = (*count)->as_integer();
  if (declared == nullptr) return {};
  if (*declared >= 0 && static_cast<std::uint64_t>(*declared) == walked()) return {};
  const ObjectId* reference = pages_value->as_reference();
  return cos::warn(reader_,
                   cos::warning::PageCountMismatch{
                       reference != nullptr ? std::optional(reference->number) : std::nullopt,
                       *declared, walked()});
}

// The value itself as a dictionary, a reference followed; null when it is not one.
std::expected<syntax::SharedDictionary, ReadError> resources_dictionary(const cos::Reader& reader,
                                                                       const SharedObject& value) {
  SharedObject target = value;
  if (const ObjectId* reference = value->as_reference()) {
    auto resolved = cos::resolve_reference(reader, reference->number, reference->generation);
    if (!resolved) {
      if (ends_value_read(resolved.error())) return std::unexpected(std::move(resolved.error()));
      return nullptr;
    }
    target = std::move(*resolved);
  }
  const syntax::Dictionary* dict = target->as_dictionary();
  if (dict == nullptr) return nullptr;
  return syntax::SharedDictionary(target, dict);
}

// The index with what it was read from. The pages that are objects of their own and were
// read whole may change without a new walk, as long as each is still a page.
struct KeptPageIndex {
  std::shared_ptr<const PageIndex> index;
  cos::Footprint footprint;
  std::vector<ObjectId> pages;  // ascending by number
  // The catalog's object and its /Pages as read: the walk reads nothing else of it, and
  // edits of the form or the outline rewrite it.
  std::optional<std::uint32_t> catalog;
  std::optional<Object> pages_entry;
};

std::optional<Object> pages_entry_of(const syntax::Dictionary& catalog) {
  const Object* entry = syntax::dict_get(catalog, "Pages");
  return entry != nullptr ? std::optional(*entry) : std::nullopt;
}

bool same_pages_entry(const cos::Reader& reader, const KeptPageIndex& kept) {
  auto catalog = cos::catalog(reader);
  return catalog && pages_entry_of(**catalog) == kept.pages_entry;
}

bool still_current(const cos::Reader& reader, KeptPageIndex& kept) {
  const auto touched = cos::touched_since(reader, kept.footprint);
  if (!touched) return false;
  if (!touched->empty()) {
    const cos::LoadRecording recording(reader);
    for (const std::uint32_t number : *touched) {
      if (number == kept.catalog) {
        if (!same_pages_entry(reader, kept)) return false;
        continue;
      }
      const auto page = std::ranges::lower_bound(kept.pages, number, {}, &ObjectId::number);
      if (page == kept.pages.end() || page->number != number) return false;
      auto same = PageTreeWalk(reader, PageTreeWalk::Mode::Collect).still_a_page(*page);
      if (!same || !*same) return false;
    }
    kept.footprint.add(recording.footprint().numbers);
  }
  kept.footprint.revision = reader.store.revision();
  return true;
}

PageIndex index_of(const PageTree& tree) {
  PageIndex index;
  index.ids = tree.ids;
  index.objects.reserve(tree.pages.size());
  for (const PageEntry& page : tree.pages) index.objects.push_back(page.object);
  index.index_by_id = tree.index_by_id;
  return index;
}

}  // namespace

PageDictionary::PageDictionary() {
  static const auto kNoEntries = std::make_shared<const syntax::Dictionary>();
  dict_ = kNoEntries;
}

std::expected<PageTree, cos::ReadError> read_page_tree(const cos::Reader& reader) {
  return PageTreeWalk(reader, PageTreeWalk::Mode::Collect).run();
}

std::expected<std::uint64_t, cos::ReadError> count_pages(const cos::Reader& reader) {
  return PageTreeWalk(reader, PageTreeWalk::Mode::Count).count();
}

std::expected<syntax::SharedObject, cos::ReadError> inherited_resources(const cos::Reader& reader,
                                                                       const InheritedAttributes& inherited) {
  const cos::NestingGuard guard(reader);
  for (const WrittenResources* at = inherited.written_resources.get(); at != nullptr; at = at->below.get()) {
    const ObjectId* reference = at->value->as_reference();
    if (reference == nullptr) return at->value;
    auto resolved = cos::resolve_reference(reader, reference->number, reference->generation);
    // A target that cannot be read still sets the key: the page has no resources.
    if (!resolved) {
      if (ends_value_read(resolved.error())) return std::unexpected(std::move(resolved.error()));
      return at->value;
    }
    if (!(*resolved)->is_null()) return at->value;
  }
  return nullptr;
}

std::expected<syntax::SharedDictionary, cos::ReadError> page_resources(const cos::Reader& reader,
                                                                       const PageEntry& page) {
  if (page.inherited == nullptr) return nullptr;
  const cos::NestingGuard guard(reader);
  OSMIRA_TRY(const SharedObject value, inherited_resources(reader, *page.inherited));
  if (value == nullptr) return nullptr;
  return resources_dictionary(reader, value);
}

std::expected<syntax::SharedDictionary, cos::ReadError> page_resources(const PageHandle& page) {
  return page_resources(*page.tree->reader, *page.entry);
}

std::expected<syntax::SharedObject, cos::ReadError> inherited_resources(const PageHandle& page) {
  if (page.entry->inherited == nullptr) return nullptr;
  return inherited_resources(*page.tree->reader, *page.entry->inherited);
}

PageHandle page_at(const PageTree& tree, std::size_t index) {
  return PageHandle{&tree, &tree.pages[index], &tree.ids[index], index};
}

std::expected<std::shared_ptr<const PageIndex>, cos::ReadError> kept_page_index(const cos::Reader& reader) {
  KeptPageIndex& kept = reader.kept.get<KeptPageIndex>();
  if (kept.index) {
    if (still_current(reader, kept)) {
      cos::note_kept_reads(reader, kept.footprint);
      return kept.index;
    }
    kept = KeptPageIndex{};
  }
  const cos::LoadRecording recording(reader);
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  KeptPageIndex made{std::make_shared<const PageIndex>(index_of(*tree)), recording.footprint(), {}, std::nullopt,
                     std::nullopt};
  // The pages found by a repair scan hang on what their /Parent chains reach: any
  // change to them is a new walk.
  if (!tree->recovered) {
    for (const PageEntry& page : tree->pages)
      if (page.object && !page.dict.empty()) made.pages.push_back(*page.object);
    std::ranges::sort(made.pages, {}, &ObjectId::number);
  }
  const Object* root = syntax::dict_get(cos::current_trailer(reader), "Root");
  if (const ObjectId* reference = root != nullptr ? root->as_reference() : nullptr) {
    if (auto catalog = cos::catalog(reader)) {
      made.catalog = reference->number;
      made.pages_entry = pages_entry_of(**catalog);
    }
  }
  kept = std::move(made);
  return kept.index;
}

std::optional<std::size_t> page_position(const PageIndex& index, const ElementId& id) {
  const auto found = index.index_by_id.find(id);
  if (found == index.index_by_id.end() || found->second >= index.ids.size()) return std::nullopt;
  return found->second;
}

std::optional<PageHandle> page_by_id(const PageTree& tree, const ElementId& id) {
  const auto found = tree.index_by_id.find(id);
  if (found == tree.index_by_id.end()) return std::nullopt;
  const std::size_t index = found->second;
  if (index >= tree.pages.size() || index >= tree.ids.size()) return std::nullopt;
  return page_at(tree, index);
}

}  // namespace osmirapdf::model
