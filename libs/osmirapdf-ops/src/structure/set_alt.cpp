/*
 * Sets the Alt text of the one figure that owns a chosen page object. The SetAlt operation checks
 * the text, finds the page's parent array and the object, and collects the object's MCIDs;
 * figures_of_mcids climbs from each MCID's owner to the nearest figure, and set_element_alt writes
 * to it. The checks all come before that single write, so a refusal comes before any Alt is
 * changed.
 */
#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/role_map.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/execute.hpp"
#include "osmirapdf/ops/structure/figures.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {

// Counted in decoded characters, not bytes; the refusal message in execute repeats the number and
// has to change with it.
constexpr std::size_t kMaxAltCharacters = 2000;

OpError refused(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // Each pass takes a whole decoded unit off the front, so the two bytes of é count once.
    text.remove_prefix(syntax::utf8_decode_unit(text).length);
    ++count;
  }
  return count;
}

}  // namespace

// Gives the figures in the order their first MCID comes up, each once. If MCIDs 0 and 1 belong to
// two spans inside the same figure, the list has one entry, which execute needs to tell one figure
// from several.
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> figures_of_mcids(const model::StructTree& tree,
                                                                            const PageStructArray& array,
                                                                            const cos::ObjectStore& store,
                                                                            const std::set<std::int64_t>& mcids) {
  const cos::Reader& reader = store.reader();
  const std::uint64_t bound = chain_walk_bound(store);
  std::vector<syntax::ObjectId> figures;
  for (const std::int64_t mcid : mcids) {
    if (mcid < 0 || static_cast<std::uint64_t>(mcid) >= array.entries.size()) continue;
    const syntax::Object& owner = array.entries[static_cast<std::size_t>(mcid)];
    if (!owner.is_reference()) continue;
    syntax::ObjectId element = *owner.as_reference();
    // A P chain that comes back on itself would otherwise run the whole bound.
    std::set<syntax::ObjectId> seen;
    for (std::uint64_t step = 0; step < bound && seen.insert(element).second; ++step) {
      OSMIRA_TRY(const std::optional<syntax::Dictionary> dict, resolve_ref(reader, element.number, element.generation));
      if (!dict) break;
      // The type is followed through the tree's renames first, so a custom type mapped to Figure
      // is found too.
      if (const auto type = syntax::dict_get_name(*dict, "S");
          type && model::follow_renames(tree, *type) == "Figure") {
        if (std::find(figures.begin(), figures.end(), element) == figures.end()) figures.push_back(element);
        // The nearest figure ends the climb, so one that encloses it isn't counted as a second
        // owner.
        break;
      }
      const std::optional<syntax::ObjectId> parent = reference_at(*dict, "P");
      if (!parent) break;
      element = *parent;
    }
  }
  return figures;
}

std::expected<void, cos::ReadError> set_element_alt(cos::ObjectStore& store, syntax::ObjectId element,
                                                    const syntax::PdfString& alt) {
  return edit_dictionary_object(store, element,
                                [&](syntax::Dictionary& dict) { syntax::dict_set_string(dict, "Alt", alt); });
}

ExecuteResult execute(EditContext& context, const SetAlt& args) {
  // Text of white space alone is refused, but text that passes is stored untrimmed.
  if (syntax::trim_unicode_white_space(args.alt).empty()) {
    return std::unexpected(refused("setAlt needs alternative text that isn't empty"));
  }
  if (scalar_count(args.alt) > kMaxAltCharacters) {
    return std::unexpected(refused("setAlt's text is longer than 2000 characters"));
  }
  Document& document = context.document;
  const cos::Reader& reader = document.reader();
  OSMIRA_TRY(const model::PageTree pages, model::read_page_tree(reader));
  const std::optional<model::PageHandle> page = model::page_by_id(pages, args.page);
  if (!page) return std::unexpected(unknown_page(args.page));
  OSMIRA_TRY(const std::optional<model::StructTree> tree, model::read_struct_tree(reader));
  if (!tree) return std::unexpected(refused("setAlt needs a tagged page"));
  // A document without a structure tree and a page without a parent array get the same refusal.
  OSMIRA_TRY(const std::optional<PageStructArray> array, page_parent_tree_array(document.store(), args.page));
  if (!array) return std::unexpected(refused("setAlt needs a tagged page"));

  OSMIRA_TRY(content::PageContent content, content::load_page_content(reader, page->entry->dict, args.page));
  OSMIRA_TRY(const model::PageGeometry geometry, model::page_geometry(*page));
  OSMIRA_TRY_VOID(locate_content_objects(reader, *page, content, geometry));
  OSMIRA_TRY(const std::uint32_t object, resolve_object_ref(content, args.page, args.object));

  const content::ResourceUsage usage = content::object_resource_usage(content, object);
  OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(*page));
  OSMIRA_TRY(const std::vector<syntax::ObjectId> tagged_forms,
             structure_parented_xobjects(reader, resources.get(), std::span(&usage, 1)));
  OSMIRA_TRY(const std::vector<syntax::ObjectId> figures,
             figures_of_mcids(*tree, *array, document.store(), content::content_object_mcids(content, object)));
  // Tagged forms matter just when no figure was found: they turn the general refusal into one that
  // says why.
  if (figures.empty() && !tagged_forms.empty()) {
    return std::unexpected(refused("setAlt can't reach the figures inside a form that is tagged itself"));
  }
  if (figures.empty()) return std::unexpected(refused("setAlt names an object that no figure owns"));
  // One text can't be assigned when the object's MCIDs lead to different figures, so none of them
  // is changed.
  if (figures.size() > 1) return std::unexpected(refused("setAlt names an object that belongs to more than one figure"));
  OSMIRA_TRY_VOID(set_element_alt(document.store(), figures.front(), syntax::pdf_text_string(args.alt)));

  OpChangeRecord record;
  // The page is reported as touched although the write went to a structure element.
  record.touched.push_back(args.page);
  return record;
}

}  // namespace osmirapdf::ops
