/*
 * Checks the pages an edit has touched against the conformance the document claims, and returns
 * findings that name those pages by id. One entry point examines marks placed on pages, for PDF/A
 * claims. The other examines edited content: figures and content tags for PDF/UA claims, new fonts
 * for PDF/A claims. Both read the claims first and return no findings when nothing relevant is
 * claimed. Pages are visited in the order of the page tree, so the findings list them in that
 * order, and a failed read ends a check with an error instead of a partial result.
 */
#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/conformance/colours.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/conformance/review.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

using syntax::Object;

namespace page_review {

// A page of the page tree that is an object of its own.
struct DocumentPage {
  syntax::ObjectId object;
  records::ElementId id;
  // Needed because pages that are not objects of their own are left out of the list. If the second
  // of three pages is skipped, the list holds indexes 0 and 2, and tree.pages must be read with
  // these and not with the position in the list.
  std::size_t index = 0;  // in the page tree
};

// The objects of its own the page tree's pages are, in page order.
std::vector<DocumentPage> document_pages(const model::PageTree& tree) {
  std::vector<DocumentPage> pages;
  for (std::size_t i = 0; i < tree.ids.size(); ++i)
    if (const auto object = tree.ids[i].whole_object()) pages.push_back(DocumentPage{*object, tree.ids[i], i});
  return pages;
}

// The texts of the pages among the objects, in page order.
std::vector<std::string> page_ids_in_set(std::span<const DocumentPage> pages, const std::set<syntax::ObjectId>& set) {
  // Runs over the pages and not over the set, which gives page order and drops objects in the set
  // that are not pages.
  std::vector<std::string> texts;
  for (const DocumentPage& page : pages)
    if (set.contains(page.object)) texts.push_back(model::element_id_text(page.id));
  return texts;
}

// The objects the edits placed on the page, in the order recorded.
std::vector<syntax::ObjectId> recorded_objects_for_page(std::span<const EditedContentTag> placed,
                                                        const ElementId& page) {
  std::vector<syntax::ObjectId> objects;
  for (const EditedContentTag& tag : placed)
    if (tag.element == page) objects.push_back(syntax::ObjectId{tag.number, tag.generation});
  return objects;
}

// Takes a pointer so that the result of dict_get can be passed on untested; a missing entry, a
// dangling one and null all come back as none.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> held(const cos::Reader& reader,
                                                                        const Object* value) {
  if (value == nullptr) return std::nullopt;
  OSMIRA_TRY(auto found, cos::resolve_owned(reader, *value));
  if (!found || !*found || (*found)->is_null()) return std::nullopt;
  return found;
}

const syntax::Dictionary* dict_in(const syntax::SharedObject& object) {
  if (const auto* stream = object->as_stream()) return &stream->dict();
  return object->as_dictionary();
}

// A dictionary entry resolved to a dictionary; none for anything else.
std::expected<std::optional<syntax::Dictionary>, cos::ReadError> dict_entry(const cos::Reader& reader,
                                                                            const syntax::Dictionary& dict,
                                                                            std::string_view key) {
  OSMIRA_TRY(const auto value, held(reader, syntax::dict_get(dict, key)));
  if (!value || (*value)->as_dictionary() == nullptr) return std::nullopt;
  // Returns a copy, because the resolved object that holds the dictionary is released when this
  // function returns.
  return *(*value)->as_dictionary();
}

// A translucent mark, a mark in a transparency group, or one drawing a soft-masked
// or grouped XObject.
std::expected<bool, cos::ReadError> transparent_mark(const cos::Reader& reader, const PlacedItem& mark) {
  // The opacity and the mark's own Group settle the answer without further reads. Otherwise the
  // XObjects its resources list are looked at, and the mere presence of SMask or Group on one of
  // them is enough.
  if (mark.opacity < 1.0 || syntax::dict_get(mark.form_dict, "Group") != nullptr) return true;
  OSMIRA_TRY(const auto resources, dict_entry(reader, mark.form_dict, "Resources"));
  if (!resources) return false;
  OSMIRA_TRY(const auto xobjects, dict_entry(reader, *resources, "XObject"));
  if (!xobjects) return false;
  for (const syntax::DictEntry& entry : *xobjects) {
    OSMIRA_TRY(const auto object, held(reader, &entry.value));
    const syntax::Dictionary* dict = object ? dict_in(*object) : nullptr;
    if (dict != nullptr && (syntax::dict_get(*dict, "SMask") != nullptr || syntax::dict_get(*dict, "Group") != nullptr))
      return true;
  }
  return false;
}

void add_once(std::set<syntax::ObjectId>& pages, const syntax::ObjectId& page) { pages.insert(page); }

// The pages of a structure element: its own /Pg and those of its kids that are
// dictionaries (marked-content and object references).
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> element_pages(const cos::Reader& reader,
                                                                          const syntax::Dictionary& element,
                                                                          const Object& kids) {
  std::vector<syntax::ObjectId> pages;
  // Pg counts when it is a reference, since the result is compared with the object ids of pages.
  // The same page can be added several times; the caller collects the result in a set.
  const auto page_of = [&pages](const syntax::Dictionary& dict) {
    const Object* page = syntax::dict_get(dict, "Pg");
    if (page != nullptr && page->as_reference() != nullptr) pages.push_back(*page->as_reference());
  };
  page_of(element);
  const auto kid = [&](const Object& value) -> std::expected<void, cos::ReadError> {
    // Kids that are plain integers are marked-content ids on the element's own page, which is
    // already listed, so they are skipped without a read.
    if (!value.is_dictionary() && !value.is_reference()) return {};
    OSMIRA_TRY(const auto object, held(reader, &value));
    if (object && (*object)->as_dictionary() != nullptr) page_of(*(*object)->as_dictionary());
    return {};
  };
  // K may hold one kid directly or an array of them, and both forms go through the same lambda.
  if (const syntax::Array* array = kids.as_array()) {
    for (const Object& value : *array) OSMIRA_TRY_VOID(kid(value));
  } else {
    OSMIRA_TRY_VOID(kid(kids));
  }
  return pages;
}

// An empty array or null means the element has no content; another single value counts as one kid.
bool has_kids(const Object& kids) {
  if (const syntax::Array* array = kids.as_array()) return !array->empty();
  return !kids.is_null();
}

// Finds a page broken in one of three ways: an object recorded as placed is no longer drawn,
// something is painted outside marked content, or a painted marked-content id leads to no
// structure element. The first test does not need the parent tree and therefore comes before it is
// read.
std::expected<bool, cos::ReadError> content_tags_broken(const cos::ObjectStore& store, const ChangeSets& trail,
                                                        const model::PageEntry& entry, const DocumentPage& page) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const content::PageContent content, content::load_page_content(reader, entry.dict, page.id));
  const std::vector<syntax::ObjectId> placed = recorded_objects_for_page(trail.edited_content_tags, page.id);
  if (!placed.empty()) {
    OSMIRA_TRY(const syntax::SharedDictionary page_dict_resources, model::page_resources(reader, entry));
    const Object resources = page_dict_resources ? Object(*page_dict_resources) : Object();
    OSMIRA_TRY(const auto xobjects, page_xobject_dictionary(reader, page_dict_resources ? &resources : nullptr));
    std::vector<syntax::ObjectId> named;
    // Collects the references behind the XObject names that the content actually uses. Being
    // listed in the resources is not enough, because a placed object whose drawing operator has
    // gone would still be listed there.
    for (const content::ResourceKey& usage : content::resource_usage(content.ops)) {
      if (usage.first != "XObject" || !xobjects) continue;
      const Object* value = syntax::dict_get(*xobjects, usage.second);
      if (value != nullptr && value->as_reference() != nullptr) named.push_back(*value->as_reference());
    }
    for (const syntax::ObjectId& object : placed)
      if (std::find(named.begin(), named.end(), object) == named.end()) return true;
  }
  OSMIRA_TRY(const auto array, page_parent_tree_array(store, page.id));
  const std::set<std::int64_t> painting = content::painted_mcids(content);
  // Without a parent tree array nothing leads from a marked-content id to a structure element, so
  // one painted id is enough to break the page. A page that paints none is left alone.
  if (!array) return !painting.empty();
  if (content::paints_outside_marked_content(content.ops)) return true;
  // The id is an index into the array, and its entry must be a reference to a structure element.
  // With three entries, ids 0 to 2 are in range and 3 is broken. The negative test comes first
  // because the casts that follow assume a value of zero or more.
  return std::any_of(painting.begin(), painting.end(), [&](std::int64_t mcid) {
    return mcid < 0 || static_cast<std::uint64_t>(mcid) >= array->entries.size() ||
           !array->entries[static_cast<std::size_t>(mcid)].is_reference();
  });
}

// A page's fonts given as new objects, judged as an appearance's are.
std::expected<bool, cos::ReadError> new_fonts_embedded(const cos::Reader& reader, const model::PageEntry& entry,
                                                       std::uint64_t first_new) {
  OSMIRA_TRY(const syntax::SharedDictionary resources, model::page_resources(reader, entry));
  if (!resources) return true;
  OSMIRA_TRY(const auto fonts, dict_entry(reader, *resources, "Font"));
  if (!fonts) return true;
  for (const syntax::DictEntry& font : *fonts) {
    const syntax::ObjectId* reference = font.value.as_reference();
    // Fonts written in place and those numbered below first_new were not added as new objects, so
    // they are passed over and cannot cause a finding.
    if (reference == nullptr || reference->number < first_new) continue;
    OSMIRA_TRY(const auto object, held(reader, &font.value));
    if (!object || (*object)->as_dictionary() == nullptr) continue;
    OSMIRA_TRY(const bool embedded, font_embedded(reader, *(*object)->as_dictionary()));
    if (!embedded) return false;
  }
  return true;
}

}  // namespace page_review

std::expected<bool, cos::ReadError> form_fonts_embedded(const cos::Reader& reader, const syntax::Object& form) {
  // A form's answer depends on the form alone, so each object is looked at once per
  // level: a form that lists itself under many names would otherwise be read that
  // many times to the power of the levels.
  std::set<std::pair<std::uint32_t, unsigned>> walked;
  // A lambda has no name to call itself by, so it receives itself as its first argument. The set
  // lies outside it and is shared by the whole recursion.
  const auto walk = [&](const auto& self, const syntax::Object& value,
                        unsigned depth) -> std::expected<bool, cos::ReadError> {
    // The depth belongs to the key because fewer levels are left to follow further down. True for
    // a repeat means no new objection: had the first look found a font that is not embedded, its
    // false would already have ended the walk.
    if (const syntax::ObjectId* reference = value.as_reference(); reference != nullptr)
      if (!walked.insert({reference->number, depth}).second) return true;
    OSMIRA_TRY(const auto object, page_review::held(reader, &value));
    if (!object || !(*object)->is_stream()) return true;
    OSMIRA_TRY(const auto resources, page_review::dict_entry(reader, (*object)->as_stream()->dict(), "Resources"));
    if (!resources) return true;
    OSMIRA_TRY(const auto fonts, page_review::dict_entry(reader, *resources, "Font"));
    if (fonts) {
      for (const syntax::DictEntry& font : *fonts) {
        OSMIRA_TRY(const auto font_object, page_review::held(reader, &font.value));
        if (!font_object || (*font_object)->as_dictionary() == nullptr) continue;
        OSMIRA_TRY(const bool embedded, font_embedded(reader, *(*font_object)->as_dictionary()));
        if (!embedded) return false;
      }
    }
    // The test stands after the font check, so forms at depths 0 to 4 have their fonts looked at,
    // while XObjects are followed from depths 0 to 3. A form that lists itself is thus read at
    // five levels and no further.
    if (depth > 3) return true;
    OSMIRA_TRY(const auto xobjects, page_review::dict_entry(reader, *resources, "XObject"));
    if (!xobjects) return true;
    for (const syntax::DictEntry& entry : *xobjects) {
      OSMIRA_TRY(const bool embedded, self(self, entry.value, depth + 1));
      if (!embedded) return false;
    }
    return true;
  };
  return walk(walk, form, 0);
}

// Looks at the marks on pages the trail records as marked. Fonts and colours matter for each PDF/A
// part, transparency and optional content for part 1 alone.
std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_page_marks(const cos::ObjectStore& store,
                                                                                const ChangeSets& trail) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto claims, read_claims(reader));
  if (!claims || !claims->pdfa) return std::vector<ConformanceFinding>{};
  const bool pdfa1 = claims->pdfa == 1;
  OSMIRA_TRY(const model::IntentColour intent, model::read_output_intent(reader));
  // Default colour spaces are honoured from part 2 on. An unknown output intent leaves this empty,
  // and the colour check is then skipped for the whole document.
  const std::optional<AllowedDeviceSpaces> colours = allowed_device_spaces(intent, *claims->pdfa >= 2);
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(reader));

  std::vector<std::string> transparency, fonts, colour_pages, optional_content;
  for (std::size_t i = 0; i < tree.pages.size(); ++i) {
    if (!trail.marked_pages.contains(tree.ids[i])) continue;
    const model::PageEntry& entry = tree.pages[i];
    const std::string id = model::element_id_text(tree.ids[i]);
    OSMIRA_TRY(const std::vector<PlacedItem> items, find_placed_items(store, entry));
    // One flag per kind of finding for this page. Once a costly check has set its flag it is not
    // run for later marks, and the page is added after the loop, so several faulty marks list it
    // once.
    bool see_through = false, unembedded = false, off_intent = false, hideable = false;
    for (const PlacedItem& item : items) {
      if (!item.record.mark) continue;
      if (pdfa1 && !see_through) {
        OSMIRA_TRY(see_through, page_review::transparent_mark(reader, item));
      }
      const Object form(item.form);
      if (!unembedded) {
        OSMIRA_TRY(const bool embedded, form_fonts_embedded(reader, form));
        unembedded = !embedded;
      }
      if (colours && !off_intent) {
        OSMIRA_TRY(const syntax::SharedDictionary resources, model::page_resources(reader, entry));
        // The page's resources go along because a form without its own reads names through them,
        // and their default colour spaces apply too. The pointer may be null when the page has
        // none.
        OSMIRA_TRY(const bool ok, check_content_colours(reader, form, *colours, resources.get()));
        off_intent = !ok;
      }
      // Optional content is recognised by the presence of OC on the mark's form; the entry is not
      // resolved.
      if (pdfa1 && syntax::dict_get(item.form_dict, "OC") != nullptr) hideable = true;
    }
    if (see_through) transparency.push_back(id);
    if (unembedded) fonts.push_back(id);
    if (off_intent) colour_pages.push_back(id);
    if (hideable) optional_content.push_back(id);
  }
  std::vector<ConformanceFinding> findings;
  if (!transparency.empty()) findings.emplace_back(finding::PdfaTransparency{{}, std::move(transparency)});
  if (!fonts.empty()) findings.emplace_back(finding::PdfaFontNotEmbedded{{}, std::move(fonts)});
  if (!colour_pages.empty()) findings.emplace_back(finding::PdfaColorSpace{{}, std::move(colour_pages)});
  if (!optional_content.empty()) findings.emplace_back(finding::PdfaOptionalContent{std::move(optional_content)});
  return findings;
}

std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_edited_content(const cos::ObjectStore& store,
                                                                                    const ChangeSets& trail) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto claims, read_claims(reader));
  if (!claims) return std::vector<ConformanceFinding>{};
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(reader));
  const std::vector<page_review::DocumentPage> pages = page_review::document_pages(tree);
  const auto is_document_page = [&pages](const syntax::ObjectId& object) {
    return std::any_of(pages.begin(), pages.end(),
                       [&](const page_review::DocumentPage& page) { return page.object == object; });
  };
  std::vector<ConformanceFinding> findings;

  // The two claims are handled independently, so a document that claims both PDF/UA and PDF/A gets
  // the findings of both blocks.
  if (claims->pdfua == 1 || claims->pdfua == 2) {
    std::set<syntax::ObjectId> figure_pages;
    for (const syntax::ObjectId& figure : trail.figure_elements) {
      OSMIRA_TRY(const syntax::SharedObject element, cos::resolve_reference(reader, figure.number, figure.generation));
      const syntax::Dictionary* dict = element ? element->as_dictionary() : nullptr;
      // The presence of Alt or ActualText is enough, whatever it holds. A figure that no longer
      // resolves to a dictionary is passed over.
      if (dict == nullptr || syntax::dict_get(*dict, "Alt") != nullptr || syntax::dict_get(*dict, "ActualText") != nullptr)
        continue;
      const Object* kids = syntax::dict_get(*dict, "K");
      // A figure without content shows nothing that would need a description.
      if (kids == nullptr || !page_review::has_kids(*kids)) continue;
      OSMIRA_TRY(const auto on, page_review::element_pages(reader, *dict, *kids));
      // One page from the page tree is enough for the figure to count, and its whole list is then
      // taken over. Ids in it that are not pages drop out in page_ids_in_set.
      if (std::any_of(on.begin(), on.end(), is_document_page))
        for (const syntax::ObjectId& page : on) page_review::add_once(figure_pages, page);
    }
    if (auto named = page_review::page_ids_in_set(pages, figure_pages); !named.empty())
      findings.emplace_back(finding::FigureWithoutAlt{std::move(named)});

    std::vector<std::string> broken;
    for (const page_review::DocumentPage& page : pages) {
      // Pages whose content was not edited are skipped, so tagging they already had does not lead
      // to a finding.
      if (!trail.content.contains(page.id)) continue;
      OSMIRA_TRY(const bool is_broken, page_review::content_tags_broken(store, trail, tree.pages[page.index], page));
      if (is_broken) broken.push_back(model::element_id_text(page.id));
    }
    if (!broken.empty()) findings.emplace_back(finding::ContentTagsBroken{std::move(broken)});
  }

  if (claims->pdfa) {
    // The boundary between objects the document had and those added since; new_fonts_embedded
    // judges fonts from this number upward.
    const std::uint64_t first_new = first_new_object_number(reader);
    std::vector<std::string> unembedded;
    for (const page_review::DocumentPage& page : pages) {
      if (!trail.content.contains(page.id)) continue;
      OSMIRA_TRY(const bool embedded, page_review::new_fonts_embedded(reader, tree.pages[page.index], first_new));
      if (!embedded) unembedded.push_back(model::element_id_text(page.id));
    }
    if (!unembedded.empty()) findings.emplace_back(finding::PdfaFontNotEmbedded{{}, std::move(unembedded)});
  }
  return findings;
}

}  // namespace osmirapdf::ops
