/*
 * Finds the items placed on a page by reading its content streams back, and gathers what an edit
 * needs to know of its target pages. A stream counts as an item only if its operators match one
 * exact pattern and the form it draws carries a readable item record, so other page content is
 * passed over. find_placed_items reads the page's resources once and tries the /Contents entries
 * in turn through item_of_entry; collect_mark_pages adds the page's label and its layout. Nothing
 * here changes the store.
 */
#include "osmirapdf/ops/added/placed_items.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

using content::OperatorKind;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;

// A dictionary, or a stream's dictionary.
const Dictionary* dict_or_stream_dict(const Object& value) {
  if (const Dictionary* dict = value.as_dictionary()) return dict;
  if (const syntax::Stream* stream = value.as_stream()) return &stream->dict();
  return nullptr;
}

// The resource category the key holds, resolved; empty when it holds no dictionary.
std::expected<Dictionary, cos::ReadError> resolved_dict(const cos::Reader& reader, const Dictionary* dict,
                                                        std::string_view key) {
  // Returns a copy, so the result outlives the resolved object it came from. A null dictionary, a
  // missing key and a value of another type all give an empty dictionary, and only a failed read
  // is an error.
  const Object* value = dict ? syntax::dict_get(*dict, key) : nullptr;
  if (value == nullptr) return Dictionary{};
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
  const Dictionary* found = dict_or_stream_dict(*resolved);
  return found ? *found : Dictionary{};
}

// What the operators of a placing stream give, once they matched exactly.
struct PlacingRun {
  model::Matrix matrix;
  // The resource name given to gs, empty when the stream sets no graphics state; state_opacity
  // then answers 1.
  std::optional<syntax::Bytes> state;
  PlacementTag tag;
  syntax::Bytes form;
};

// Only an integer held directly counts; a reference is not followed.
std::optional<std::int64_t> direct_mcid(const Dictionary& properties) {
  const Object* mcid = syntax::dict_get(properties, "MCID");
  const std::int64_t* value = mcid ? mcid->as_integer() : nullptr;
  if (value == nullptr) return std::nullopt;
  return *value;
}

// No value means the stream is no item at all, which differs from placement_tag::None, the tag of
// a stream without marked content. P and Figure must carry an MCID, while an Artifact is accepted
// with any properties: a class from artifact_class makes it a pagination artifact, the others are
// layout artifacts.
std::optional<PlacementTag> tag_of(const syntax::Name& tag, const Dictionary& properties) {
  if (tag == "P" || tag == "Figure") {
    const auto mcid = direct_mcid(properties);
    if (!mcid) return std::nullopt;
    if (tag == "P") return PlacementTag(placement_tag::Paragraph{*mcid});
    return PlacementTag(placement_tag::Figure{*mcid});
  }
  if (tag != "Artifact") return std::nullopt;
  if (const auto found = artifact_class(properties))
    return PlacementTag(placement_tag::PaginationArtifact{static_cast<std::uint8_t>(*found)});
  return PlacementTag(placement_tag::LayoutArtifact{});
}

const syntax::Name* single_name(const std::vector<Object>& operands) {
  return operands.size() == 1 ? operands[0].as_name() : nullptr;
}

// q, cm of six numbers, optionally gs of a name, optionally BDC of a name and a
// direct dictionary, Do of a name, EMC when BDC was there, Q; nothing else at all.
std::optional<PlacingRun> match_placing_run(syntax::BytesView data) {
  // Reads the operations first and matches them after, so the lexer stops early on a long stream.
  // An item that is neither an operation nor the end refuses the stream as well.
  content::ContentLexer lexer(data, cos::Limits{});
  std::vector<content::lex::Operation> ops;
  while (true) {
    content::LexItem item = lexer.read_next_op();
    if (std::holds_alternative<content::lex::End>(item)) break;
    auto* op = std::get_if<content::lex::Operation>(&item);
    // Seven operations at most: anything longer is no placing stream.
    if (op == nullptr || ops.size() == 7) return std::nullopt;
    ops.push_back(std::move(*op));
  }
  std::size_t at = 0;
  // Tests the bounds before the kind, so the steps below may ask past the last operation and get
  // false.
  const auto next_is = [&](OperatorKind kind) { return at < ops.size() && ops[at].op.kind == kind; };
  PlacingRun run;
  if (!next_is(OperatorKind::Save) || !ops[at].operands.empty()) return std::nullopt;
  ++at;
  if (!next_is(OperatorKind::Concat) || ops[at].operands.size() != 6) return std::nullopt;
  const auto numbers = numbers_of_array(ops[at].operands);
  if (!numbers) return std::nullopt;
  run.matrix = {(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3], (*numbers)[4], (*numbers)[5]};
  ++at;
  if (next_is(OperatorKind::ExtGState)) {
    const syntax::Name* state = single_name(ops[at].operands);
    if (state == nullptr) return std::nullopt;
    run.state = state->to_bytes();
    ++at;
  }
  // Remembers that BDC was there, because EMC is required in that case and refused otherwise.
  bool marked = false;
  run.tag = placement_tag::None{};
  if (next_is(OperatorKind::BeginMarkedProperties)) {
    const std::vector<Object>& operands = ops[at].operands;
    if (operands.size() != 2 || !operands[0].is_name() || !operands[1].is_dictionary()) return std::nullopt;
    auto tag = tag_of(*operands[0].as_name(), *operands[1].as_dictionary());
    if (!tag) return std::nullopt;
    run.tag = *tag;
    marked = true;
    ++at;
  }
  if (!next_is(OperatorKind::PaintXObject)) return std::nullopt;
  const syntax::Name* form = single_name(ops[at].operands);
  if (form == nullptr) return std::nullopt;
  run.form = form->to_bytes();
  ++at;
  if (marked) {
    if (!next_is(OperatorKind::EndMarked) || !ops[at].operands.empty()) return std::nullopt;
    ++at;
  }
  // Q must be the last operation. For q, cm, Do, Q it sits at index 3 of 4 and 3 + 1 equals the
  // size; one more operation after it refuses the stream.
  if (!next_is(OperatorKind::Restore) || !ops[at].operands.empty() || at + 1 != ops.size()) return std::nullopt;
  return run;
}

// A reference loaded: the reader's strict, data-pending and source failures end the
// search; other damage is no object.
std::expected<syntax::SharedObject, cos::ReadError> load_or_none(const cos::Reader& reader, ObjectId id) {
  auto loaded = cos::resolve_reference(reader, id.number, id.generation);
  if (loaded) return std::move(*loaded);
  if (loaded.error().always_reaches_caller()) return std::unexpected(std::move(loaded.error()));
  return syntax::SharedObject();
}

// Copies of the two resource categories a placing stream names things in, shared by all entries of
// the page.
struct PageResources {
  Dictionary xobjects;
  Dictionary states;
};

// The fill opacity /ca comes first and the stroke opacity /CA only stands in when it is missing.
// Whatever can't be read as a number gives 1, fully opaque, and the result is kept within 0 and 1:
// a /ca of 1.7 gives 1, one of -0.2 gives 0.
std::expected<double, cos::ReadError> state_opacity(const cos::Reader& reader, const Dictionary& states,
                                                    const std::optional<syntax::Bytes>& name) {
  if (!name || !syntax::is_valid_utf8(*name)) return 1.0;
  const Object* entry = syntax::dict_get(states, *name);
  if (entry == nullptr) return 1.0;
  OSMIRA_TRY(const cos::Resolved state, cos::resolve(reader, *entry));
  const Dictionary* dict = dict_or_stream_dict(*state);
  if (dict == nullptr) return 1.0;
  const Object* alpha = syntax::dict_get(*dict, "ca");
  if (alpha == nullptr) alpha = syntax::dict_get(*dict, "CA");
  const std::optional<double> value = alpha ? alpha->number() : std::nullopt;
  if (!value) return 1.0;
  return std::min(std::max(*value, 0.0), 1.0);
}

// The item one /Contents entry gives, or none.
std::expected<std::optional<PlacedItem>, cos::ReadError> item_of_entry(const cos::ObjectStore& store,
                                                                      const PageResources& resources,
                                                                      const Object& entry, std::uint64_t position) {
  const cos::Reader& reader = store.reader();
  // The stream's id becomes the item's content_stream, so an entry held directly can't be an item.
  const ObjectId* stream_id = entry.as_reference();
  if (stream_id == nullptr) return std::nullopt;
  OSMIRA_TRY(const syntax::SharedObject placing, load_or_none(reader, *stream_id));
  const syntax::Stream* stream = placing ? placing->as_stream() : nullptr;
  // The size is tested on the data the stream holds, before stream_data is asked for it, so large
  // page content is passed over cheaply.
  if (stream == nullptr || stream->data().size() > kMaxPlacingStreamBytes) return std::nullopt;
  const auto data = store.stream_data(*stream);
  // A stream whose data can't be had is no item, and the search goes on with the next entry.
  if (!data) return std::nullopt;
  auto run = match_placing_run(*data);
  if (!run || !syntax::is_valid_utf8(run->form)) return std::nullopt;

  // The form has to be a reference too, as its id is handed back with the item.
  const Object* form_entry = syntax::dict_get(resources.xobjects, run->form);
  const ObjectId* form_id = form_entry ? form_entry->as_reference() : nullptr;
  if (form_id == nullptr) return std::nullopt;
  OSMIRA_TRY(const syntax::SharedObject form, load_or_none(reader, *form_id));
  const syntax::Stream* form_stream = form ? form->as_stream() : nullptr;
  if (form_stream == nullptr) return std::nullopt;
  // This tells an added item from other content with the same operators: without a record that has
  // a valid id and a kind, the form is not one.
  auto record = read_item_record(item_record_dict(form_stream->dict()));
  if (!record) return std::nullopt;

  // Read last, so the graphics state is resolved only for a stream known to be an item.
  OSMIRA_TRY(const double opacity, state_opacity(reader, resources.states, run->state));
  return PlacedItem{.record = std::move(*record),
                    .form_name = std::move(run->form),
                    .state_name = std::move(run->state),
                    .tag = run->tag,
                    .matrix = run->matrix,
                    .form_dict = form_stream->dict(),
                    .content_stream = *stream_id,
                    .position = position,
                    .form = *form_id,
                    .opacity = opacity};
}

}  // namespace

// /Type /Background is a class of its own and needs no subtype. Under /Pagination a missing or
// unknown subtype gives Other, and any other type, or none, gives no class, which tag_of turns
// into a layout artifact.
std::optional<ArtifactClass> artifact_class(const Dictionary& properties) {
  const auto type = syntax::dict_get_name(properties, "Type");
  if (!type) return std::nullopt;
  if (*type == "Background") return ArtifactClass::Background;
  if (*type != "Pagination") return std::nullopt;
  const auto subtype = syntax::dict_get_name(properties, "Subtype");
  if (!subtype) return ArtifactClass::Other;
  if (*subtype == "Watermark") return ArtifactClass::Watermark;
  if (*subtype == "Header") return ArtifactClass::Header;
  if (*subtype == "Footer") return ArtifactClass::Footer;
  if (*subtype == "Bates") return ArtifactClass::Bates;
  return ArtifactClass::Other;
}

std::expected<std::vector<PlacedItem>, cos::ReadError> find_placed_items(const cos::ObjectStore& store,
                                                                        const model::PageEntry& page) {
  // A page without an object of its own has no items to report, and this is not an error.
  if (!page.object) return std::vector<PlacedItem>();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto page_dict, resolve_ref(reader, page.object->number, page.object->generation));
  const Dictionary empty;
  const Dictionary& dict = page_dict ? *page_dict : empty;

  std::vector<Object> contents;
  if (const Object* value = syntax::dict_get(dict, "Contents")) {
    // /Contents may be an array or a single stream. For a single one the unresolved value is kept,
    // because item_of_entry needs the reference and not the stream behind it.
    OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
    if (const syntax::Array* array = resolved->as_array())
      contents = *array;
    else
      contents.push_back(*value);
  }

  // These two own what resources points to, so they are declared out here and stay alive until the
  // categories have been copied.
  std::optional<Dictionary> own_resources;
  syntax::SharedObject inherited;
  const Dictionary* resources = nullptr;
  // The page's own /Resources hides the inherited one even when it holds no dictionary; the
  // categories are then empty and no form can be found.
  if (const Object* value = syntax::dict_get(dict, "Resources")) {
    OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(reader, *value));
    if (const Dictionary* found = dict_or_stream_dict(*resolved)) resources = &own_resources.emplace(*found);
  } else if (page.inherited) {
    OSMIRA_TRY(inherited, model::inherited_resources(reader, *page.inherited));
    if (inherited) resources = inherited->as_dictionary();
  }
  PageResources categories;
  OSMIRA_TRY(categories.xobjects, resolved_dict(reader, resources, "XObject"));
  OSMIRA_TRY(categories.states, resolved_dict(reader, resources, "ExtGState"));

  std::vector<PlacedItem> items;
  // The position counts every entry of /Contents, items or not: if only the third entry is an
  // item, its position is 2.
  for (std::uint64_t position = 0; position < contents.size(); ++position) {
    OSMIRA_TRY(auto item, item_of_entry(store, categories, contents[position], position));
    if (item) items.push_back(std::move(*item));
  }
  return items;
}

// Describes the page as it is shown: upright, origin at the upper left, y downwards, in units of
// 1/72 inch. The matrix leads from there back to the page's own space, so lengths grow by
// user_unit one way and shrink by s the other. A box of 100 by 200 with a user unit of 2 is 200 by
// 400 in the layout, and s is 0.5.
PageLayout page_layout(const model::PageGeometry& g) {
  const double s = 1 / g.user_unit;
  const bool turned = g.rotation % 2 == 1;
  const double width = (g.x1 - g.x0) * g.user_unit;
  const double height = (g.y1 - g.y0) * g.user_unit;
  PageLayout layout{turned ? height : width, turned ? width : height, {}};
  // The rotation counts quarter turns, and the offset is the corner of the box that is shown at
  // the upper left. For a 612 by 792 box at the origin, turned once, the layout is 792 by 612: its
  // (0, 0) maps to (0, 0) and its (792, 612) to (612, 792).
  switch (g.rotation % 4) {
    case 0: layout.matrix = {s, 0, 0, -s, g.x0, g.y1}; break;
    case 1: layout.matrix = {0, s, s, 0, g.x0, g.y0}; break;
    case 2: layout.matrix = {-s, 0, 0, s, g.x1, g.y0}; break;
    default: layout.matrix = {0, -s, -s, 0, g.x1, g.y1}; break;
  }
  return layout;
}

// Accepts one to kMaxMarkPages pages, each named once; an empty list, too many pages and a
// duplicate get the same refusal.
std::expected<void, OpError> check_mark_pages(std::span<const records::ElementId> pages) {
  const auto refuse = [] { return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(kMarkRequestMessage))); };
  if (pages.empty() || pages.size() > kMaxMarkPages) return refuse();
  std::set<records::ElementId> seen;
  for (const records::ElementId& page : pages)
    if (!seen.insert(page).second) return refuse();
  return {};
}

std::expected<std::vector<MarkTargetPage>, OpError> collect_mark_pages(const cos::ObjectStore& store,
                                                                      std::span<const records::ElementId> pages) {
  // Reads the page tree for this one call; a caller that has the tree already uses the overload
  // below.
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(store.reader()));
  return collect_mark_pages(store, tree, pages);
}

std::expected<std::vector<MarkTargetPage>, OpError> collect_mark_pages(const cos::ObjectStore& store,
                                                                      const model::PageTree& tree,
                                                                      std::span<const records::ElementId> pages) {
  const cos::Reader& reader = store.reader();
  // One cache serves the label lookups of all pages in the call.
  model::PageLabelCache labels;
  std::vector<MarkTargetPage> collected;
  collected.reserve(pages.size());
  // The results keep the order of the ids, one per id. The first unknown page or failed read ends
  // the call, and nothing of the pages already collected is returned.
  for (const records::ElementId& id : pages) {
    const auto handle = model::page_by_id(tree, id);
    if (!handle) return std::unexpected(unknown_page(id));
    OSMIRA_TRY(const model::PageGeometry geometry, model::page_geometry(*handle));
    OSMIRA_TRY(const auto label, model::page_label(labels, reader, handle->index));
    OSMIRA_TRY(auto items, find_placed_items(store, *handle->entry));
    // A page without a label gets its number counted from one, so the page at index 0 is "1".
    collected.push_back(MarkTargetPage{.page = *handle->entry,
                                       .label = label ? *label : std::to_string(handle->index + 1),
                                       .items = std::move(items),
                                       .page_id = id,
                                       .layout = page_layout(geometry),
                                       .index = handle->index});
  }
  return collected;
}

}  // namespace osmirapdf::ops
