/*
 * Copies pages from a source document into a target store and brings along their fields,
 * annotations, destinations and tags, plus outline and layers in a merge. import_pages drives the
 * work: the carry steps share one copy context and fill one ImportResult, and a sweep then deletes
 * the copies that ended up unreferenced. It does not place the pages itself. insert_imported_pages
 * or place_replacement_pages puts the new page objects into the page tree, and
 * import_change_record folds the result into a change record.
 */
#include "osmirapdf/ops/pages/import_pages.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/ops/pages/carry_acroform.hpp"
#include "osmirapdf/ops/pages/carry_annotations.hpp"
#include "osmirapdf/ops/pages/carry_destinations.hpp"
#include "osmirapdf/ops/pages/carry_fields.hpp"
#include "osmirapdf/ops/pages/copy_pages.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/tags/carry_tree.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;
using syntax::ObjectId;

// Bounds the recursion over directly nested arrays and dictionaries. References are recorded, not
// followed, so a cycle between objects cannot recurse here.
constexpr std::size_t kSweepDepth = 64;

// Every reference inside the value, depth first, down to kSweepDepth levels below it.
void collect_nested_refs(const syntax::Object& value, std::size_t depth, std::vector<std::uint32_t>& out) {
  // Tested ahead of the depth limit, so a reference sitting exactly at level 64 is still recorded,
  // while an array at that level is not opened.
  if (const ObjectId* ref = value.as_reference()) {
    out.push_back(ref->number);
    return;
  }
  if (depth >= kSweepDepth) return;
  const auto each_entry = [&](const syntax::Dictionary& dict) {
    for (const syntax::DictEntry& entry : dict) collect_nested_refs(entry.value, depth + 1, out);
  };
  if (const syntax::Array* array = value.as_array()) {
    for (const syntax::Object& item : *array) collect_nested_refs(item, depth + 1, out);
  } else if (const syntax::Dictionary* dict = value.as_dictionary()) {
    each_entry(*dict);
  } else if (const syntax::Stream* stream = value.as_stream()) {
    each_entry(stream->dict());
  }
}

// Reads one side of a version text. One leading plus is dropped, so "+1" gives 1, while "", "++1"
// and "-1" give nothing, as does a value that does not fit in 32 bits.
std::optional<std::uint32_t> version_number(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  const auto value = syntax::read_uint64(digits);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Claims differ when the source has none, the parts differ, exactly one states a
// conformance, or both do and the texts differ.
bool claims_differ(const model::PdfaClaim& target, const std::optional<model::PdfaClaim>& source) {
  return !source || source->part != target.part || source->conformance != target.conformance;
}

std::vector<ElementId> page_ids(std::span<const ObjectId> pages) {
  std::vector<ElementId> ids;
  ids.reserve(pages.size());
  for (const ObjectId page : pages) ids.push_back(ElementId::of_object(records::IdKind::Page, page));
  return ids;
}

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// Reads the source outline up front, so a failure there surfaces before any step uses the context.
// The context keeps plain pointers to source and copy, so both must outlive it. The name and
// destination collections start empty.
std::expected<CarryContext, OpError> new_carry_context(const cos::Reader& source, model::CopyContext& copy,
                                                       const model::PageTree* pages) {
  auto outline = model::read_outline(source, pages);
  if (!outline) return std::unexpected(OpError(std::move(outline.error())));
  return CarryContext{.source = &source, .copy = &copy, .outline = std::move(*outline), .names_in_use = {},
                      .destination_renames = {}, .carried_destinations = {}};
}

// The order of the steps matters, since later ones use what earlier ones left in copy, context and
// carry. An error returns at once, and this function undoes nothing that was already written to
// the target. field_names is handed to carry_fields by reference, so the caller's own set is the
// one in use.
std::expected<ImportResult, OpError> import_pages(cos::ObjectStore& target, const cos::Reader& source,
                                                  std::span<const ElementId> pages, const ImportOptions& options,
                                                  std::set<std::string>& field_names) {
  auto tree = model::read_page_tree(source);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  ImportResult result;
  std::vector<model::PageEntry> entries;
  // Entries, source_pages and source_indexes are filled in step, so position i in each describes
  // the same page. Here that is simply tree order.
  if (options.all_pages) {
    entries = tree->pages;
    result.source_pages = tree->ids;
    for (std::size_t i = 0; i < entries.size(); ++i) result.source_indexes.push_back(i);
  }
  std::set<ElementId> taken;
  // With the selection emptied, the loop below does not run, so an explicit list is ignored when
  // all pages are asked for.
  if (options.all_pages) pages = {};
  // Keeps the caller's order and drops repeats: for a selection of the third page, the first, then
  // the third again, source_indexes becomes 2, 0.
  for (auto at = next_selected_page(pages.begin(), pages.end(), taken); at != pages.end();
       at = next_selected_page(at + 1, pages.end(), taken)) {
    const ElementId& page = *at;
    const auto found = tree->index_by_id.find(page);
    if (found == tree->index_by_id.end())
      return std::unexpected(OpError(OpError::Kind::UnknownPage, "no such page in the source", page));
    entries.push_back(tree->pages[found->second]);
    result.source_pages.push_back(page);
    result.source_indexes.push_back(found->second);
  }
  // Nothing has been written to the target yet, so an empty selection leaves it as it was.
  if (entries.empty()) return result;

  // Every object the carry creates is numbered from here on.
  const std::uint64_t first_new = target.state().next_number().value_or(target.base_size());
  model::CopyContext copy(source);
  // The copy runs under the target's limits instead of those of the source.
  copy.limits = target.reader().limits();
  OSMIRA_TRY(result.new_pages, copy_pages_from_source(copy, target, entries));
  CarryResult& carry = result.carry;
  carry.new_pages = result.new_pages;

  // Fields go before annotations because left_out, the set returned here, is an input of
  // carry_annotations below.
  OSMIRA_TRY(const std::set<ObjectId> left_out,
             carry_fields(target, source, copy, result.source_pages, result.new_pages, options.fields, options.signatures,
                          field_names, carry));
  // The catalog is looked up after the field step, so the test below sees the state that step
  // left. The form dictionary is carried when fields were noted or the target already has an
  // AcroForm; otherwise the step is skipped.
  auto catalog = cos::catalog(target.reader());
  if (!catalog) return std::unexpected(OpError(std::move(catalog.error())));
  if (!carry.field_notes.empty() || syntax::dict_contains(**catalog, "AcroForm"))
    OSMIRA_TRY_VOID(carry_acroform_dict(target, copy));

  OSMIRA_TRY(CarryContext context, new_carry_context(source, copy, &*tree));
  for (const ObjectId page : result.new_pages)
    OSMIRA_TRY_VOID(carry_annotations(target, page, options.annotations, left_out, context, carry));
  // The copied pages are not in the page tree yet, so nothing in the target need point at them.
  // Without them as roots, the sweep would delete the pages and whatever only they reach.
  std::vector<ObjectId> roots = result.new_pages;
  if (options.merge) {
    // The ids of the carried outline items join the roots for the same reason: the sweep must not
    // take them for leftovers.
    OSMIRA_TRY(const std::vector<ObjectId> items,
               carry_outline_and_layers(result, target, copy, context, options.outline));
    roots.insert(roots.end(), items.begin(), items.end());
  }
  // Read once the annotations and the outline are done, because both take the context by mutable
  // reference and may add renames to it.
  carry.renamed_destinations = renamed_destinations(context);
  OSMIRA_TRY_VOID(carry_named_destinations(context, target));
  const ImportSpan span{.first_new_number = first_new, .pages = result.new_pages};
  OSMIRA_TRY(result.structure, carry_struct_tree(target, source, copy, span, options.structure));

  // Has to follow the last step that copies objects. Run earlier, it could delete a copy that a
  // later step was about to link, and it would miss copies made after it.
  if (auto swept = sweep_unreachable_copies(target, first_new, roots); !swept)
    return std::unexpected(OpError(std::move(swept.error())));
  if (auto raised = carry_version(target, source); !raised) return std::unexpected(OpError(std::move(raised.error())));

  // The source's claim is read only when the target makes one, since without a target claim there
  // is nothing the new pages could contradict. On a mismatch all new pages are listed as
  // unchecked.
  auto target_claim = read_source_claims(target.reader());
  if (!target_claim) return std::unexpected(OpError(std::move(target_claim.error())));
  if (*target_claim) {
    auto source_claim = read_source_claims(source);
    if (!source_claim) return std::unexpected(OpError(std::move(source_claim.error())));
    if (claims_differ(**target_claim, *source_claim)) result.pages_pdfa_unchecked = page_ids(result.new_pages);
  }
  // Skipped when no structure is carried. Otherwise the new pages are listed only if the target
  // states a conformance here and the source states none; unlike the check above, two stated
  // values are not compared.
  if (!std::holds_alternative<StructCarry::Skip>(options.structure.mode)) {
    auto target_ua = model::document_conformance(target.reader());
    if (!target_ua) return std::unexpected(OpError(std::move(target_ua.error())));
    if (*target_ua) {
      auto source_ua = model::document_conformance(source);
      if (!source_ua) return std::unexpected(OpError(std::move(source_ua.error())));
      if (!*source_ua) result.pages_pdfua_unchecked = page_ids(result.new_pages);
    }
  }
  return result;
}

std::expected<std::vector<ObjectId>, OpError> carry_outline_and_layers(ImportResult& record, cos::ObjectStore& target,
                                                                      const model::CopyContext& copy,
                                                                      CarryContext& context, bool outline) {
  // Without the outline, the target and the context's outline are left alone, but the layers are
  // still read. The returned list then comes from whatever record.outline already held, which for
  // import_pages is a fresh result.
  if (outline) return carry_outline_and_layers_always(record, target, copy, context);
  OSMIRA_TRY(record.layers, source_layers(*context.source, copy));
  return flatten_carried_items(record.outline.items);
}

std::expected<std::vector<ObjectId>, OpError> carry_outline_and_layers_always(ImportResult& record,
                                                                             cos::ObjectStore& target,
                                                                             const model::CopyContext& copy,
                                                                             CarryContext& context) {
  // The outline must be stored in the record before the last line flattens its items into the ids
  // that the caller uses as sweep roots.
  OSMIRA_TRY(record.outline, carry_outline(target, context));
  OSMIRA_TRY(record.layers, source_layers(*context.source, copy));
  return flatten_carried_items(record.outline.items);
}

// Finds the next id not seen before and records it in taken as a side effect. The caller must
// therefore resume at at + 1: calling again with the same position would skip the id just
// returned.
std::span<const ElementId>::iterator next_selected_page(std::span<const ElementId>::iterator at,
                                                        std::span<const ElementId>::iterator end,
                                                        std::set<ElementId>& taken) {
  while (at != end && !taken.insert(*at).second) ++at;
  return at;
}

// Trimming serves only the test. A title with text comes back with its outer spaces intact, while
// one made of white space alone counts as no title.
std::optional<std::string> nonblank_title(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  if (syntax::trim_unicode_white_space(*text).empty()) return std::nullopt;
  return text;
}

// A mark and sweep limited to objects numbered from first_new on. Marking starts from the roots,
// the trailer override and the older objects that have a slot in the store's state; fresh objects
// that are never reached are deleted. Older objects are only read, never deleted.
std::expected<void, cos::ReadError> sweep_unreachable_copies(cos::ObjectStore& target, std::uint64_t first_new,
                                                             std::span<const ObjectId> roots) {
  const cos::StoreState& state = target.state();
  // A flag per number from first_new on, since a merge sweeps every object it copied.
  enum : std::uint8_t { kOld, kFresh, kMarked };
  std::vector<std::uint8_t> flags;
  bool any_fresh = false;
  std::vector<std::uint32_t> work;
  for (const std::uint32_t number : state.slot_numbers()) {
    const cos::OverlaySlot* slot = state.slot(number);
    // A deleted slot is neither a candidate for deletion nor a holder of references.
    if (slot->kind() == cos::OverlaySlot::Kind::Deleted) continue;
    if (number >= first_new) {
      // Flags are indexed by distance from first_new: with first_new 100, object 103 uses index 3
      // and the vector grows to 4. Numbers in the gaps stay kOld, so they are neither marked nor
      // deleted.
      const std::size_t at = number - first_new;
      if (at >= flags.size()) flags.resize(at + 1, kOld);
      flags[at] = kFresh;
      any_fresh = true;
    } else {
      // Older objects changed during the import may now point at copies, so their references are
      // starting points too.
      collect_nested_refs(*slot->value(), 0, work);
    }
  }
  // Without fresh objects there is nothing to delete, so the trailer and the roots need no walk.
  if (!any_fresh) return {};
  for (const ObjectId root : roots) work.push_back(root.number);
  if (const syntax::SharedDictionary& trailer = state.trailer_override())
    for (const syntax::DictEntry& entry : *trailer) collect_nested_refs(entry.value, 1, work);

  while (!work.empty()) {
    const std::uint32_t number = work.back();
    work.pop_back();
    // The first test must come first: the subtraction is unsigned and would wrap for a number
    // below first_new. The second drops references beyond the highest fresh object.
    if (number < first_new || number - first_new >= flags.size()) continue;
    std::uint8_t& flag = flags[number - first_new];
    // Marking before loading means each fresh object is expanded at most once, so cycles among the
    // copies come to an end.
    if (flag != kFresh) continue;
    flag = kMarked;
    OSMIRA_TRY(const syntax::SharedObject object, target.load_base_object(number));
    if (object) collect_nested_refs(*object, 0, work);
  }
  // Two copies that refer only to each other still carry kFresh here and are both deleted, which
  // counting references would not achieve.
  for (std::size_t at = 0; at < flags.size(); ++at)
    if (flags[at] == kFresh)
      OSMIRA_TRY_VOID(target.delete_object(ObjectId{static_cast<std::uint32_t>(first_new + at), 0}));
  return {};
}

// Splits at the first dot, and both sides must be numbers: "1.7" gives 1 and 7, while "17", ".7"
// and "2." give nothing.
std::optional<model::PdfVersion> parse_pdf_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = version_number(text.substr(0, dot));
  const auto minor = version_number(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return model::PdfVersion{*major, *minor};
}

// Raises the target's version and never lowers it. A source version of 2.0 replaces a target's
// 1.7, but 1.7 leaves 2.0 alone. A source version that is absent or does not parse changes
// nothing.
std::expected<void, cos::ReadError> carry_version(cos::ObjectStore& target, const cos::Reader& source) {
  OSMIRA_TRY(const std::optional<std::string> source_text, model::catalog_version(source));
  if (!source_text) return {};
  const auto source_version = parse_pdf_version(*source_text);
  if (!source_version) return {};
  OSMIRA_TRY(const std::optional<std::string> target_text, model::catalog_version(target.reader()));
  // A target text that is absent or does not parse does not return here, so the source's text is
  // written over it, exactly as the source spells it.
  if (target_text)
    if (const auto target_version = parse_pdf_version(*target_text); target_version && *target_version >= *source_version)
      return {};
  return model::set_catalog_entry(target, "Version", syntax::Object(syntax::Name(*source_text)));
}

// Used for the target as well as the source. Any reading other than a parsed packet counts as no
// claim, not as an error; only a failed read is reported.
std::expected<std::optional<model::PdfaClaim>, cos::ReadError> read_source_claims(const cos::Reader& document) {
  OSMIRA_TRY(const model::XmpReading reading, model::read_xmp_metadata(document));
  const auto* packet = std::get_if<model::ParsedPacket>(&reading);
  if (packet == nullptr) return std::nullopt;
  return model::read_pdfa_claim(packet->properties);
}

bool page_label_ranges_equal(std::span<const model::PageLabelRange> a, std::span<const model::PageLabelRange> b) {
  return std::ranges::equal(a, b);
}

// Gathers the names from the field tree, then adds those of widgets found on the given pages,
// which catches a widget the tree does not lead to. The set absorbs names found both ways.
std::expected<std::set<std::string>, OpError> field_name_set(const cos::ObjectStore& document,
                                                             std::span<const ElementId> pages) {
  const cos::Reader& reader = document.reader();
  auto tree = model::read_field_tree(reader);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  std::set<std::string> names;
  for (auto& [name, field] : *tree) names.insert(name);
  for (const ElementId& page : pages) {
    const auto object = page.holder_object();
    // Only an id that stands for a whole object, with no path below it, is looked up as a page.
    if (!object || !page.path.empty()) continue;
    OSMIRA_TRY(const std::vector<ObjectId> annots, page_annot_refs(document, object->number));
    for (const ObjectId annot : annots) {
      auto value = document.get_object(annot);
      if (!value) return std::unexpected(OpError(std::move(value.error())));
      const syntax::Dictionary* dict = *value ? model::dict_of(***value) : nullptr;
      if (dict == nullptr || syntax::dict_get_name(*dict, "Subtype") != std::optional<syntax::BytesView>("Widget"))
        continue;
      auto name = model::field_qualified_name(reader, annot);
      if (!name) return std::unexpected(OpError(std::move(name.error())));
      // Widgets without a qualified name, or with an empty one, reserve nothing.
      if (*name && !(*name)->empty()) names.insert(std::move(**name));
    }
  }
  return names;
}

// A target already marked as tagged stays so whatever the sources say. Otherwise flag must be set
// and no source may be untagged; with flag set and an empty source list the answer is true.
std::expected<bool, OpError> tagging_decision(const cos::Reader& target, bool flag,
                                              std::span<const cos::Reader* const> sources) {
  auto marked = model::read_mark_info(target);
  if (!marked) return std::unexpected(OpError(std::move(marked.error())));
  if (*marked) return true;
  if (!flag) return false;
  for (const cos::Reader* source : sources) {
    auto tagged = model::read_mark_info(*source);
    if (!tagged) return std::unexpected(OpError(std::move(tagged.error())));
    if (!*tagged) return false;
  }
  return true;
}

std::expected<StructCarry, OpError> struct_carry_mode(const cos::Reader& target, bool target_has_pages,
                                                      const cos::Reader& source) {
  const cos::Reader* const sources[] = {&source};
  // The flag is set only for a target without pages, which then follows the source. A target that
  // has pages but no mark skips the structure, even if the source is tagged.
  OSMIRA_TRY(const bool tagged, tagging_decision(target, !target_has_pages, sources));
  if (tagged) return StructCarry{StructCarry::Plain{}};
  return StructCarry{StructCarry::Skip{}};
}

// Places the pages in an in-memory list and writes the tree once at the end, so a failed placement
// returns before the tree is touched. The write consumes the list.
std::expected<std::vector<ElementId>, OpError> insert_imported_pages(cos::ObjectStore& document,
                                                                     std::span<const ObjectId> new_pages,
                                                                     const model::PagePosition& at) {
  auto list = model::page_refs(document);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  auto placed = model::import_pages(*list, new_pages, at);
  if (!placed) return std::unexpected(page_tree_error(std::move(placed.error())));
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  return std::move(*placed);
}

// Pairs new and replaced pages by index. The replaced pages are only used as anchors and stay in
// the list, so they must still be in the tree when this runs.
std::expected<std::vector<ElementId>, OpError> place_replacement_pages(cos::ObjectStore& document,
                                                                       std::span<const ObjectId> new_pages,
                                                                       std::span<const ElementId> replaced) {
  auto list = model::page_refs(document);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  std::vector<ElementId> placed;
  placed.reserve(new_pages.size());
  for (std::size_t i = 0; i < new_pages.size(); ++i) {
    // With A and B replaced by X, Y and Z, X goes before A, Y before B and Z after Y, giving X A Y
    // Z B. If nothing is replaced, the first page goes to the end and the rest follow it in order.
    const model::PagePosition position = i < replaced.size() ? model::PagePosition::before(replaced[i])
                                         : placed.empty()    ? model::PagePosition::end()
                                                             : model::PagePosition::after(placed.back());
    auto id = model::import_page(*list, new_pages[i], position);
    if (!id) return std::unexpected(page_tree_error(std::move(id.error())));
    placed.push_back(std::move(*id));
  }
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  return placed;
}

// Takes its arguments by value and moves the lists out of them, so a caller that still needs the
// result must pass a copy.
OpChangeRecord import_change_record(ImportResult result, std::vector<ElementId> placed,
                                    std::vector<ElementId> page_order) {
  OpChangeRecord record;
  record.touched = std::move(placed);
  record.page_order = std::move(page_order);
  CarryResult& carry = result.carry;
  record.carried_fields = std::move(carry.field_notes);
  record.changed = std::move(carry.touched);
  record.pages_with_removed_links = std::move(carry.pages_with_removed_links);
  for (TextPair& pair : carry.renamed_destinations) record.translated_name_pairs.push_back(std::move(pair));
  append(record.pages_with_dropped_tags, std::move(result.structure.touched_pages));
  record.struct_renames = std::move(result.structure.renames);
  record.pages_pdfa_unchecked = std::move(result.pages_pdfa_unchecked);
  record.pages_pdfua_unchecked = std::move(result.pages_pdfua_unchecked);
  return record;
}

}  // namespace osmirapdf::ops
