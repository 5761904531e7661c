/*
 * Gathers the object numbers that still count as used, starting outside the candidate forms' own
 * content and following what each used candidate draws. The final function fills one work list
 * from annotation appearances, from plain references in live objects and from XObjects painted by
 * the content it parses. Draining that list marks each number once and parses a marked candidate,
 * which can push further numbers. All steps charge the same budget, and errors go straight back to
 * the caller. Once some content's drawing cannot be told, the whole answer is given up as
 * incomplete.
 */
#include "osmirapdf/ops/sanitise/hidden/form_use.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/sanitise/hidden/oc_states.hpp"
#include "osmirapdf/ops/sanitise/reachable.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

// The result points into value, so value must outlive it. Anything that is neither a stream nor a
// dictionary gives null.
const syntax::Dictionary* form_use_dict_of(const syntax::Object& value) {
  if (const syntax::Stream* stream = value.as_stream()) return &stream->dict();
  return value.as_dictionary();
}

bool is_container_or_reference(const syntax::Object& value) {
  // Numbers, names, strings and other plain values cannot lead to a form, so the reference scan
  // skips them before charging the budget.
  return value.as_array() != nullptr || value.as_dictionary() != nullptr || value.as_stream() != nullptr ||
         value.as_reference() != nullptr;
}

// The object as it now stands; none when it cannot be read, which only the hard
// failures are not allowed to be.
std::expected<syntax::SharedObject, OpError> load_for_form_use(const cos::ObjectStore& store, std::uint32_t number) {
  auto loaded = store.load_base_object(number);
  if (!loaded) {
    // A hard failure ends the whole search, while the null returned for other failures makes the
    // callers pass over the object.
    if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
    return nullptr;
  }
  return std::move(*loaded);
}

// Content that stays, read and its drawing recorded; false when that cannot be told.
class DrawnRecorder {
 public:
  // Only references are held, so the store, budget and list must outlive the recorder. The list is
  // the caller's own: finds are appended to it directly, even while the caller is draining it.
  DrawnRecorder(const cos::ObjectStore& store, WorkBudget& budget, std::vector<std::uint32_t>& work)
      : store_(store), budget_(budget), work_(work) {}

  std::expected<bool, OpError> record(const ContentStreamEntry& entry, const syntax::Dictionary* resources) {
    OSMIRA_TRY(const std::optional<content::PageContent> parsed, parse_for_sanitise(store_, entry, budget_));
    // Unparsed content might draw anything, so it is reported as undecided and not as drawing
    // nothing.
    if (!parsed) return false;
    return record_drawn_xobjects(store_, parsed->ops, resources, budget_, work_);
  }

  std::expected<bool, OpError> record_stream(std::uint32_t number, const syntax::Stream& stream,
                                             const syntax::Dictionary* resources) {
    // Wrapping the stream as an entry lets it take the same path as ready-made entries. The
    // resources are passed separately, because for a page's Contents they come from the page and
    // not from the stream.
    const ContentStreamEntry entry{number, current_generation(store_, number), stream.dict(), stream.data(), {},
                                   ContentStreamKind::Form};
    return record(entry, resources);
  }

 private:
  const cos::ObjectStore& store_;
  WorkBudget& budget_;
  std::vector<std::uint32_t>& work_;
};

// A stream that is not a form may still be content: an appearance without Subtype,
// or anything with resources or a box that is no image, shading or pattern.
std::expected<bool, OpError> is_other_content(const cos::ObjectStore& store, const syntax::Dictionary& dict,
                                              bool is_appearance) {
  if (is_appearance) return true;
  if (!syntax::dict_contains(dict, "Resources") && !syntax::dict_contains(dict, "BBox")) return false;
  if (syntax::dict_contains(dict, "ShadingType") || syntax::dict_contains(dict, "PatternType")) return false;
  // Reached only with Resources or BBox present. A stream with a BBox and no Subtype therefore
  // counts as content, while the same stream with Subtype Image does not.
  OSMIRA_TRY(const auto subtype, dict_resolved_name(store, dict, "Subtype"));
  return !subtype || *subtype != "Image";
}

// The streams of a page's Contents: one stream, or an array of them.
std::expected<bool, OpError> record_page_like(const cos::ObjectStore& store, const syntax::Dictionary& dict,
                                              WorkBudget& budget, DrawnRecorder& recorder) {
  const syntax::Object* contents = syntax::dict_get(dict, "Contents");
  if (contents == nullptr) return true;
  // Only the dictionary's own Resources are looked up, not those of a parent. With none here, a
  // stream that paints an XObject comes back undecided, so its forms are not mistaken for unused
  // ones.
  OSMIRA_TRY(const std::optional<syntax::Dictionary> resources, resolve_dict_value(store, dict, "Resources"));
  const syntax::Dictionary* page_resources = resources ? &*resources : nullptr;
  const auto resolved = cos::resolve_owned(store.reader(), *contents);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  // There are three layers to get through: a failed read, an absent value and a null pointer. The
  // last two mean there is no content, which is a decided answer.
  if (!*resolved || **resolved == nullptr) return true;
  const syntax::Object& value = ***resolved;
  const auto record_item = [&](const syntax::Object& item) -> std::expected<bool, OpError> {
    OSMIRA_TRY_VOID(budget.take());
    const auto stream_value = cos::resolve_owned(store.reader(), item);
    if (!stream_value) return std::unexpected(OpError(std::move(stream_value.error())));
    if (!*stream_value || **stream_value == nullptr) return true;
    const syntax::Stream* stream = (**stream_value)->as_stream();
    if (stream == nullptr) return true;
    const syntax::ObjectId* reference = item.as_reference();
    // The number comes from the reference, since the resolved stream is not asked for it; an item
    // held directly gets 0.
    return recorder.record_stream(reference != nullptr ? reference->number : 0, *stream, page_resources);
  };
  if (const syntax::Array* items = value.as_array()) {
    for (const syntax::Object& item : *items) {
      OSMIRA_TRY(const bool decided, record_item(item));
      // One undecided stream makes the whole page undecided, so the remaining items need not be
      // read.
      if (!decided) return false;
    }
    return true;
  }
  // The unresolved entry is passed, not the resolved value, because record_item takes the object
  // number from the reference.
  return record_item(*contents);
}

}  // namespace

std::expected<std::optional<syntax::Dictionary>, OpError> resolve_dict_value(const cos::ObjectStore& store,
                                                                             const syntax::Dictionary& dict,
                                                                             syntax::BytesView key) {
  const syntax::Object* entry = syntax::dict_get(dict, key);
  if (entry == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(store.reader(), *entry);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved || **resolved == nullptr) return std::nullopt;
  const syntax::Dictionary* found = form_use_dict_of(***resolved);
  if (found == nullptr) return std::nullopt;
  // Returns a copy, because the dictionary found belongs to the resolved object, which is released
  // on return.
  return *found;
}

std::set<std::uint32_t> page_object_numbers(const model::PageTree& pages, std::size_t first, std::size_t end) {
  std::set<std::uint32_t> numbers;
  // The range is half open and cut to the page count: first 0 and end 5 on a tree of 3 pages
  // visits 0, 1 and 2. Pages without an object number add nothing.
  for (std::size_t index = first; index < end && index < pages.pages.size(); ++index) {
    if (const auto& object = pages.pages[index].object) numbers.insert(object->number);
  }
  return numbers;
}

std::expected<bool, OpError> record_drawn_xobjects(const cos::ObjectStore& store,
                                                   std::span<const content::ContentOp> ops,
                                                   const syntax::Dictionary* resources, WorkBudget& budget,
                                                   std::vector<std::uint32_t>& found) {
  OSMIRA_TRY_VOID(budget.take(ops.size()));
  // Without resources the name given to a painting operator cannot be matched to an object, so the
  // answer is undecided. Content that paints no XObject is still decided.
  if (resources == nullptr && std::ranges::any_of(ops, [](const content::ContentOp& op) {
        return op.op().kind == content::OperatorKind::PaintXObject;
      }))
    return false;
  OSMIRA_TRY(const std::set<std::uint32_t> drawn, xobjects_drawn(store, ops, resources, budget));
  // Appends without clearing, so numbers from earlier calls stay. Repeats between calls are
  // harmless, as the final loop marks each number once.
  found.insert(found.end(), drawn.begin(), drawn.end());
  return true;
}

std::expected<void, OpError> collect_form_references(const syntax::Object& value, bool in_xobject_dict,
                                                     const FormCandidates& candidates, WorkBudget& budget,
                                                     std::size_t depth, std::vector<std::uint32_t>& found) {
  // The outermost call starts at depth 0 and each nested value adds one, which bounds the
  // recursion. Going past the limit is an error, not a silent stop that would leave references
  // unseen.
  if (depth > kMaxFormReferenceDepth)
    return std::unexpected(OpError(OpError::Kind::SanitiseLimit, "objects are nested deeper than sanitising follows"));
  if (const syntax::ObjectId* reference = value.as_reference()) {
    // References are noted but not followed: the caller scans each live object in turn, so
    // following them here would repeat work and could loop on cycles.
    if (!in_xobject_dict && candidates.contains(reference->number)) found.push_back(reference->number);
    return {};
  }
  if (const syntax::Array* array = value.as_array()) {
    for (const syntax::Object& item : *array) {
      if (!is_container_or_reference(item)) continue;
      OSMIRA_TRY_VOID(budget.take());
      OSMIRA_TRY_VOID(collect_form_references(item, false, candidates, budget, depth + 1, found));
    }
    return {};
  }
  const syntax::Dictionary* dict = form_use_dict_of(value);
  if (dict == nullptr) return {};
  // A Type held through a reference is not resolved and matches nothing. The entry is then
  // followed, which can only count more forms as used, not fewer.
  const syntax::Object* type_entry = syntax::dict_get(*dict, "Type");
  const syntax::Name* type = type_entry != nullptr ? type_entry->as_name() : nullptr;
  const auto type_is = [&](std::string_view name) { return type != nullptr && type->bytes() == name; };
  for (const syntax::DictEntry& entry : *dict) {
    if (!is_container_or_reference(entry.value)) continue;
    OSMIRA_TRY_VOID(budget.take());
    const auto key = entry.key.bytes();
    // Structure content references and page-piece data name a form without drawing it.
    if ((key == "Obj" && type_is("OBJR")) || (key == "Stm" && type_is("MCR")) || key == "PieceInfo") continue;
    // An entry of an XObject dictionary only gives a form a name. Whether it is drawn is settled
    // by parsing content, so the reference alone must not mark it.
    if (in_xobject_dict && entry.value.as_reference() != nullptr) continue;
    if (key == "XObject") {
      // A direct dictionary is scanned with the flag set, so its references are passed over. One
      // held by reference is skipped here and treated the same way when the caller reaches that
      // object, through xobject_dicts.
      if (entry.value.as_dictionary() != nullptr) {
        OSMIRA_TRY_VOID(collect_form_references(entry.value, true, candidates, budget, depth + 1, found));
        continue;
      }
      if (entry.value.as_reference() != nullptr) continue;
    }
    OSMIRA_TRY_VOID(collect_form_references(entry.value, false, candidates, budget, depth + 1, found));
  }
  return {};
}

std::expected<std::set<std::uint32_t>, OpError> appearance_stream_objects(const cos::ObjectStore& store,
                                                                          WorkBudget& budget) {
  auto inventory = collect_annotation_records(store.reader());
  if (!inventory) return std::unexpected(OpError(std::move(inventory.error())));
  std::set<std::uint32_t> streams;
  for (const PageAnnotations& page : *inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      OSMIRA_TRY_VOID(budget.take());
      const std::optional<syntax::ObjectId> object = record.id.whole_object();
      if (!object) continue;
      OSMIRA_TRY(const syntax::SharedObject loaded, load_for_form_use(store, object->number));
      const syntax::Dictionary* dict = loaded != nullptr ? form_use_dict_of(*loaded) : nullptr;
      if (dict == nullptr) continue;
      OSMIRA_TRY(const std::optional<syntax::Dictionary> appearances, resolve_dict_value(store, *dict, "AP"));
      if (!appearances) continue;
      for (const syntax::DictEntry& entry : *appearances) {
        OSMIRA_TRY_VOID(budget.take());
        // An appearance entry may be a stream or a dictionary of states. With N as 12 0 R, 12 is
        // added whichever it is; if it is a dictionary naming 13 and 14, those are added too. The
        // number of a states dictionary does no harm, since it is not content to parse.
        if (const syntax::ObjectId* reference = entry.value.as_reference()) streams.insert(reference->number);
        const auto resolved = cos::resolve_owned(store.reader(), entry.value);
        if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
        if (!*resolved || **resolved == nullptr) continue;
        const syntax::Dictionary* states = (**resolved)->as_dictionary();
        if (states == nullptr) continue;
        OSMIRA_TRY_VOID(budget.take(states->size()));
        for (const std::uint32_t number : referenced_objects(*states)) streams.insert(number);
      }
    }
  }
  return streams;
}

std::expected<FormUse, OpError> find_forms_used_elsewhere(const cos::ObjectStore& store,
                                                          const FormCandidates& candidates,
                                                          std::span<const ContentStreamEntry> other_streams,
                                                          const model::PageTree& pages, WorkBudget& budget) {
  // Returned whenever some drawing cannot be told. Its empty set says nothing about use, so the
  // false flag has to be checked first.
  const FormUse incomplete{{}, false};
  OSMIRA_TRY(const std::set<std::uint32_t> live, reachable_objects(store, budget));

  // XObject resource dictionaries held in objects of their own: what they name is
  // drawn only where some content draws it.
  std::set<std::uint32_t> xobject_dicts;
  const auto collector = xobject_ref_collector(xobject_dicts);
  const DictVisitor collect = [&collector](std::uint32_t, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    collector(dict);
    return false;
  };
  // This pass must finish before the scan below. If page 20 has XObject 5 0 R, object 5 is visited
  // before 20, and without the finished set its entries would be taken for plain references and
  // marked as used.
  for (const std::uint32_t number : live) {
    OSMIRA_TRY(const syntax::SharedObject loaded, load_for_form_use(store, number));
    if (loaded == nullptr) continue;
    // The visitor takes a mutable dictionary, so the walk runs on a copy and leaves the loaded
    // object alone.
    syntax::Object copy = *loaded;
    OSMIRA_TRY_VOID(walk_value_dicts(copy, 0, budget, number, collect));
  }

  const std::set<std::uint32_t> tree_pages = page_object_numbers(pages, 0, pages.pages.size());
  OSMIRA_TRY(const std::set<std::uint32_t> appearances, appearance_stream_objects(store, budget));
  // Appearances are drawn by their annotations and not by page content, so they are put in the
  // list from the start.
  std::vector<std::uint32_t> work(appearances.begin(), appearances.end());
  DrawnRecorder recorder(store, budget, work);

  for (const std::uint32_t number : live) {
    OSMIRA_TRY(const syntax::SharedObject loaded, load_for_form_use(store, number));
    if (loaded == nullptr) continue;
    OSMIRA_TRY_VOID(collect_form_references(*loaded, xobject_dicts.contains(number), candidates, budget, 0, work));
    const syntax::Dictionary* dict = form_use_dict_of(*loaded);
    if (dict == nullptr) continue;
    // Candidates are left out here, because a form drawn only by an unused form must not count as
    // used. Their content is read in the final loop, once they are known to be used.
    if (const syntax::Stream* stream = loaded->as_stream(); stream != nullptr && !candidates.contains(number)) {
      OSMIRA_TRY(const bool content, is_other_content(store, *dict, appearances.contains(number)));
      if (content) {
        OSMIRA_TRY(const std::optional<syntax::Dictionary> resources, resolve_dict_value(store, *dict, "Resources"));
        OSMIRA_TRY(const bool decided, recorder.record_stream(number, *stream, resources ? &*resources : nullptr));
        if (!decided) return incomplete;
      }
    }
    // What remains are pages and templates outside the page tree, whose content may still draw a
    // candidate.
    if (tree_pages.contains(number)) continue;
    OSMIRA_TRY(const auto type, dict_resolved_name(store, *dict, "Type"));
    if (!type || (*type != "Page" && *type != "Template")) continue;
    OSMIRA_TRY(const bool decided, record_page_like(store, *dict, budget, recorder));
    if (!decided) return incomplete;
  }

  for (const ContentStreamEntry& entry : other_streams) {
    OSMIRA_TRY(const bool decided, recorder.record(entry, entry.resources.get()));
    if (!decided) return incomplete;
  }

  FormUse use;
  // If 7 draws 8 and nothing uses 7, neither is marked. If an annotation uses 7, it is popped and
  // marked, its content pushes 8, and 8 is marked next.
  while (!work.empty()) {
    const std::uint32_t number = work.back();
    work.pop_back();
    OSMIRA_TRY_VOID(budget.take());
    // Marking before reading ends cycles: when 8 draws 7 again, the second insert fails and 7 is
    // not parsed twice.
    if (!use.used.insert(number).second) continue;
    const auto candidate = candidates.find(number);
    // Numbers that are not candidates stay in the used set, but there is no entry here to read for
    // them.
    if (candidate == candidates.end()) continue;
    OSMIRA_TRY(const bool decided, recorder.record(candidate->second, candidate->second.resources.get()));
    if (!decided) return incomplete;
  }
  return use;
}

}  // namespace osmirapdf::ops
