/*
 * Checks a document's annotations against the PDF/A and PDF/UA conformance it claims and turns
 * broken rules into findings. check_annotations walks the inventory page by page, gathers failing
 * identifiers in one list per rule, and makes findings from the lists that are not empty.
 * check_flattening starts from the change sets instead, since a flattened annotation is no longer
 * in the inventory to be looked at. Several rules bind only new objects, told apart by an object
 * number at or above the first new one.
 */
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/conformance/colours.hpp"
#include "osmirapdf/ops/conformance/review.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace annotation_review {

using model::AnnotKindTag;
using syntax::Object;

// The flags PDF/A needs in one state: Invisible, Hidden, Print, NoView, ToggleNoView.
constexpr std::uint32_t kPdfaFlagMask = 295;

// Takes the result of a dictionary lookup as it is: a missing key gives an empty optional. Callers
// have to test both the optional and the pointer inside it.
std::expected<std::optional<syntax::SharedObject>, cos::ReadError> owned(const cos::Reader& reader,
                                                                         const Object* value) {
  if (value == nullptr) return std::nullopt;
  return cos::resolve_owned(reader, *value);
}

const syntax::Dictionary* dict_of_object(const syntax::SharedObject& object) {
  if (!object) return nullptr;
  if (const auto* stream = object->as_stream()) return &stream->dict();
  return object->as_dictionary();
}

bool is_number_below_one(const Object* value) {
  if (value == nullptr) return false;
  if (const double* real = value->as_real()) return *real < 1.0;
  if (const std::int64_t* integer = value->as_integer()) return *integer < 1;
  return false;
}

bool blends(const Object* mode) {
  const syntax::Name* name = mode == nullptr ? nullptr : mode->as_name();
  return name != nullptr && *name != "Normal" && *name != "Compatible";
}

// The annotation's own CA is tried first, as it needs no further reading. Otherwise one graphics
// state in the appearance is enough, through its fill opacity (ca), stroke opacity (CA) or blend
// mode (BM).
std::expected<bool, cos::ReadError> transparent(const cos::Reader& reader, const syntax::Dictionary& annot) {
  if (is_number_below_one(syntax::dict_get(annot, "CA"))) return true;
  OSMIRA_TRY(const auto states, appearance_resources(reader, annot, "ExtGState"));
  return std::any_of(states.begin(), states.end(), [](const syntax::Dictionary& state) {
    return is_number_below_one(syntax::dict_get(state, "ca")) || is_number_below_one(syntax::dict_get(state, "CA")) ||
           blends(syntax::dict_get(state, "BM"));
  });
}

// An empty Contents string counts as no description.
bool has_description(const syntax::Dictionary& annot) {
  const Object* contents = syntax::dict_get(annot, "Contents");
  return contents != nullptr && contents->as_string() != nullptr && !contents->as_string()->bytes().empty();
}

// Identifiers as text, one list per rule. field_labels names fields; the other lists name
// annotations.
struct Lists {
  std::vector<std::string> without_contents, not_tagged, field_labels, flags, transparency, fonts, colours;
};

// The field a new widget belongs to: the widget itself when it is merged with its
// field or has no parent object, else its parent (an empty dictionary when the parent
// cannot be found).
std::expected<std::pair<syntax::ObjectId, syntax::Dictionary>, cos::ReadError> widget_field(
    const cos::Reader& reader, syntax::ObjectId widget_id, const syntax::Dictionary& widget) {
  const Object* parent = syntax::dict_get(widget, "Parent");
  if (syntax::dict_get(widget, "T") != nullptr || parent == nullptr || parent->as_reference() == nullptr)
    return std::pair{widget_id, widget};
  // The parent's identifier is kept even when the parent cannot be read. The empty dictionary then
  // has no TU, so the caller reports that field as unlabelled.
  const syntax::ObjectId parent_id = *parent->as_reference();
  OSMIRA_TRY(const auto found, owned(reader, parent));
  const syntax::Dictionary* dict = found ? dict_of_object(*found) : nullptr;
  return std::pair{parent_id, dict != nullptr ? *dict : syntax::Dictionary{}};
}

// The appearance streams of an N entry that are new objects: N itself when it refers
// to one, else the state entries of its dictionary that do, in entry order.
std::expected<std::vector<syntax::ObjectId>, cos::ReadError> new_appearance_streams(const cos::Reader& reader,
                                                                                    const Object& normal,
                                                                                    std::uint64_t first_new_number) {
  // With a first new number of 50, a reference to object 52 is new and one to 49 is not; a direct
  // value never is.
  const auto is_new = [first_new_number](const Object& value) {
    const syntax::ObjectId* reference = value.as_reference();
    return reference != nullptr && reference->number >= first_new_number;
  };
  OSMIRA_TRY(const auto target, cos::resolve_owned(reader, normal));
  if (!target || !*target) return std::vector<syntax::ObjectId>{};
  if ((*target)->is_stream()) {
    if (is_new(normal)) return std::vector{*normal.as_reference()};
    return std::vector<syntax::ObjectId>{};
  }
  // The state entries are judged by their own numbers, so an old dictionary of states can still
  // yield a new stream.
  std::vector<syntax::ObjectId> streams;
  if (const syntax::Dictionary* states = (*target)->as_dictionary())
    for (const syntax::DictEntry& entry : *states)
      if (is_new(entry.value)) streams.push_back(*entry.value.as_reference());
  return streams;
}

// The texts of the identifiers that are not among the current ones, in order.
std::vector<std::string> missing_element_ids(const std::set<ElementId>& ids, const std::set<ElementId>& current) {
  std::vector<std::string> missing;
  // With ids {A, B} and only B current, the result is A alone.
  for (const ElementId& id : ids)
    if (!current.contains(id)) missing.push_back(model::element_id_text(id));
  return missing;
}

}  // namespace annotation_review

// Tells whether a font carries its own glyphs. A Type3 font does by definition, since its glyphs
// are content streams inside the font, so no font file is asked for.
std::expected<bool, cos::ReadError> font_embedded(const cos::Reader& reader, const syntax::Dictionary& font) {
  const syntax::Object* subtype = syntax::dict_get(font, "Subtype");
  const syntax::Name* kind = subtype == nullptr ? nullptr : subtype->as_name();
  if (kind != nullptr && *kind == "Type3") return true;
  // Keeps the descendant font alive, because judged points into it until the end of the function.
  syntax::SharedObject descendant_holder;
  const syntax::Dictionary* judged = &font;
  // A Type0 font has no descriptor of its own; the descriptor belongs to its descendant font. A
  // missing, empty or unreadable descendant counts as not embedded.
  if (kind != nullptr && *kind == "Type0") {
    OSMIRA_TRY(const auto descendants, annotation_review::owned(reader, syntax::dict_get(font, "DescendantFonts")));
    const syntax::Array* array = descendants && *descendants ? (*descendants)->as_array() : nullptr;
    if (array == nullptr || array->empty()) return false;
    OSMIRA_TRY(const auto first, cos::resolve_owned(reader, (*array)[0]));
    if (!first || !*first || (*first)->as_dictionary() == nullptr) return false;
    descendant_holder = std::move(*first);
    judged = descendant_holder->as_dictionary();
  }
  OSMIRA_TRY(const auto descriptor, annotation_review::owned(reader, syntax::dict_get(*judged, "FontDescriptor")));
  const syntax::Dictionary* dict = descriptor ? annotation_review::dict_of_object(*descriptor) : nullptr;
  if (dict == nullptr) return false;
  // One font file key of any of the three formats is enough; the font program itself is not
  // opened.
  return syntax::dict_get(*dict, "FontFile") != nullptr || syntax::dict_get(*dict, "FontFile2") != nullptr ||
         syntax::dict_get(*dict, "FontFile3") != nullptr;
}

// An appearance that names no fonts passes, and the first font that is not embedded settles the
// answer.
std::expected<bool, cos::ReadError> annotation_fonts_embedded(const cos::Reader& reader,
                                                              const syntax::Dictionary& annot) {
  OSMIRA_TRY(const auto fonts, appearance_resources(reader, annot, "Font"));
  for (const syntax::Dictionary& font : fonts) {
    OSMIRA_TRY(const bool embedded, font_embedded(reader, font));
    if (!embedded) return false;
  }
  return true;
}

std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_annotations(const cos::ObjectStore& store,
                                                                                 const ChangeSets&) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto claims, read_claims(reader));
  // Goes on only for a PDF/A claim of any part or a claim of PDF/UA part 1. A document claiming
  // only another PDF/UA part gets no findings here.
  if (!claims || (!claims->pdfa && claims->pdfua != 1)) return std::vector<ConformanceFinding>{};
  const bool pdfa = claims->pdfa.has_value();
  const bool pdfa1 = claims->pdfa == 1;
  const bool pdfua1 = claims->pdfua == 1;
  // Stays empty without a PDF/A claim, so testing it below also tests for that claim.
  std::optional<AllowedDeviceSpaces> colours;
  if (pdfa) {
    OSMIRA_TRY(const model::IntentColour intent, model::read_output_intent(reader));
    colours = allowed_device_spaces(intent, *claims->pdfa >= 2);
  }
  const std::uint64_t first_new = first_new_object_number(reader);
  OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));

  annotation_review::Lists lists;
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      const model::AnnotKindTag kind = record.kind.tag;
      // Links and popups are left out of all the rules below, colours included.
      if (kind == model::AnnotKindTag::Link || kind == model::AnnotKindTag::Popup) continue;
      const std::optional<syntax::ObjectId> object = record.id.whole_object();
      // Passes over annotations that are not whole objects, and those whose number has no slot in
      // the store's state.
      if (!object || store.state().slot(object->number) == nullptr) continue;
      OSMIRA_TRY(const syntax::SharedObject loaded, cos::resolve_reference(reader, object->number, object->generation));
      const syntax::Dictionary* annot = loaded ? loaded->as_dictionary() : nullptr;
      if (annot == nullptr) continue;
      const std::string id = model::element_id_text(record.id);
      const bool is_new = object->number >= first_new;

      const syntax::Object* appearances = syntax::dict_get(*annot, "AP");
      OSMIRA_TRY(const auto ap, annotation_review::owned(reader, appearances));
      const syntax::Dictionary* ap_dict = ap ? annotation_review::dict_of_object(*ap) : nullptr;
      const syntax::Object* normal = ap_dict != nullptr ? syntax::dict_get(*ap_dict, "N") : nullptr;
      // Runs before the widget branch so that widget appearances are judged for colour as well.
      // Only new streams are read; colours in older appearances are not reported.
      if (colours && normal != nullptr) {
        OSMIRA_TRY(const auto streams, annotation_review::new_appearance_streams(reader, *normal, first_new));
        for (const syntax::ObjectId& stream : streams) {
          OSMIRA_TRY(const bool ok, check_content_colours(reader, syntax::Object(stream), *colours));
          if (!ok) {
            lists.colours.push_back(id);
            // One failing stream is enough, and stopping here keeps the annotation from being
            // listed once per state.
            break;
          }
        }
      }

      if (kind == model::AnnotKindTag::Widget) {
        // The font check depends on the appearance being new, not the widget, so an old widget
        // whose N now refers to a new object is checked too.
        const bool new_normal = normal != nullptr && normal->as_reference() != nullptr &&
                                normal->as_reference()->number >= first_new;
        if (pdfa && new_normal) {
          OSMIRA_TRY(const bool embedded, annotation_fonts_embedded(reader, *annot));
          if (!embedded) lists.fonts.push_back(id);
        }
        // Tagging and labels are asked only of new widgets; older ones are not reported for
        // lacking them.
        if (pdfua1 && is_new) {
          if (syntax::dict_get(*annot, "StructParent") == nullptr) lists.not_tagged.push_back(id);
          OSMIRA_TRY(const auto field, annotation_review::widget_field(reader, *object, *annot));
          if (syntax::dict_get(field.second, "TU") == nullptr) {
            const std::string field_id =
                model::element_id_text(records::ElementId::of_object(records::IdKind::Field, field.first));
            // Several new widgets can share one parent field, which is then named once, at the
            // place it was first met.
            if (std::find(lists.field_labels.begin(), lists.field_labels.end(), field_id) == lists.field_labels.end())
              lists.field_labels.push_back(field_id);
          }
        }
        // The rules on Contents, flags and transparency below are not applied to widgets.
        continue;
      }
      if (pdfua1) {
        // Unlike tagging on the next line, a description is asked of old annotations as well as
        // new ones.
        if (!annotation_review::has_description(*annot)) lists.without_contents.push_back(id);
        if (is_new && syntax::dict_get(*annot, "StructParent") == nullptr) lists.not_tagged.push_back(id);
      }
      if (pdfa) {
        // Print has to be set and the other masked flags clear. Print with Locked is 4 + 128 =
        // 132, and 132 & 295 = 4, which passes; Print with Hidden is 6, which stays 6 and is
        // listed.
        if ((record.flags & annotation_review::kPdfaFlagMask) != kAnnotPrintFlag) lists.flags.push_back(id);
        // Of the annotations that get this far, only stamps and free text have their fonts
        // checked, whether new or old.
        if (kind == model::AnnotKindTag::Stamp || kind == model::AnnotKindTag::FreeText) {
          OSMIRA_TRY(const bool embedded, annotation_fonts_embedded(reader, *annot));
          if (!embedded) lists.fonts.push_back(id);
        }
      }
      // Only part 1 of PDF/A forbids transparency, so later parts skip this reading of graphics
      // states.
      if (pdfa1) {
        OSMIRA_TRY(const bool see_through, annotation_review::transparent(reader, *annot));
        if (see_through) lists.transparency.push_back(id);
      }
    }
  }

  // The lists are moved out in a fixed order, at most one finding per rule. An empty result means
  // no rule was found broken.
  std::vector<ConformanceFinding> findings;
  if (!lists.without_contents.empty())
    findings.emplace_back(finding::AnnotWithoutContents{std::move(lists.without_contents)});
  if (!lists.not_tagged.empty()) findings.emplace_back(finding::AnnotNotTagged{std::move(lists.not_tagged)});
  if (!lists.field_labels.empty()) findings.emplace_back(finding::FieldLabelMissing{std::move(lists.field_labels)});
  if (!lists.flags.empty()) findings.emplace_back(finding::PdfaAnnotFlags{std::move(lists.flags)});
  if (!lists.transparency.empty())
    findings.emplace_back(finding::PdfaTransparency{std::move(lists.transparency), {}});
  if (!lists.fonts.empty()) findings.emplace_back(finding::PdfaFontNotEmbedded{std::move(lists.fonts), {}});
  if (!lists.colours.empty()) findings.emplace_back(finding::PdfaColorSpace{std::move(lists.colours), {}});
  return findings;
}

// Reports what flattening lost, from identifiers noted in the change sets while the annotations
// still existed.
std::expected<std::vector<ConformanceFinding>, cos::ReadError> check_flattening(const cos::ObjectStore& store,
                                                                                const ChangeSets& trail) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto claims, read_claims(reader));
  if (!claims) return std::vector<ConformanceFinding>{};
  OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));
  // Everything still on a page. A noted element found here was not flattened away in the present
  // state, so it is not reported.
  std::set<ElementId> current;
  for (const PageAnnotations& page : inventory)
    for (const model::AnnotRecord& record : page.annotations) current.insert(record.id);
  std::vector<ConformanceFinding> findings;
  // The two claims are judged separately, so one flattened annotation can appear in both findings.
  if (claims->pdfua == 1)
    if (auto missing = annotation_review::missing_element_ids(trail.flattened_untagged, current); !missing.empty())
      findings.emplace_back(finding::FlattenUntagged{std::move(missing)});
  if (claims->pdfa)
    if (auto missing = annotation_review::missing_element_ids(trail.elements_with_unembedded_fonts, current);
        !missing.empty())
      findings.emplace_back(finding::PdfaFontNotEmbedded{std::move(missing), {}});
  return findings;
}

}  // namespace osmirapdf::ops
