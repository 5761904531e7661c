/*
 * Copies one page of a source document into the target store as a form XObject, then wraps it so
 * that the page as displayed fills the unit square. The content stream is rewritten without the
 * optional content that is off, while the resources and group are brought over under new numbers.
 * Content that stays is copied as byte slices and not written anew, so its operands keep their
 * spelling and its resource names still match the copied dictionary. The page number, the content
 * and the frame matrix are all checked before the first object is added to the target.
 */
#include "builder/page_form.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/builder/added_content.hpp"
#include "osmirapdf/content/lexer.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/model/optional_content.hpp"
#include "osmirapdf/model/page_contents.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::build {

namespace {

using content::OperatorKind;

std::unexpected<cos::ReadError> page_refused(std::string_view message) {
  return std::unexpected(cos::ReadError::invalid_structure(std::string(kAddedContentPlace), std::string(message)));
}

// Whether optional content is off in the source's default configuration; the
// configuration is read once, on the first question.
class VisibilityTest {
 public:
  explicit VisibilityTest(const cos::Reader& reader) : reader_(reader) {}

  // A source without a configuration hides nothing, and any verdict other than Hidden counts as
  // visible. A failed read leaves config_ unset, so the next question tries again.
  std::expected<bool, cos::ReadError> hides(const syntax::Object& oc) {
    if (!config_) {
      OSMIRA_TRY(auto config, model::read_oc_config(reader_));
      config_ = std::move(config);
    }
    if (!*config_) return false;
    OSMIRA_TRY(const model::OcVerdict verdict, model::oc_verdict(**config_, reader_, oc));
    return verdict == model::OcVerdict::Hidden;
  }

 private:
  // Held by reference, so the reader must outlive this object.
  const cos::Reader& reader_;
  // Two levels: the outer one is empty until the configuration has been read, the inner one is
  // empty when the source turned out to have none.
  std::optional<std::optional<model::OcConfig>> config_;
};

// Gives null both for a missing operand and for one that is not a name, so callers treat the two
// alike.
const syntax::Name* first_name(const std::vector<syntax::Object>& operands, std::size_t index) {
  return index < operands.size() ? operands[index].as_name() : nullptr;
}

std::string_view name_text(const syntax::Name& name) { return name.bytes(); }

// Whether a marked-content sequence opened by BDC is hidden by its /OC properties.
std::expected<bool, cos::ReadError> marked_content_hidden(const cos::ObjectStore& source,
                                                          const syntax::Dictionary* resources,
                                                          const std::vector<syntax::Object>& operands,
                                                          VisibilityTest& visibility) {
  const syntax::Name* tag = first_name(operands, 0);
  const syntax::Name* properties = first_name(operands, 1);
  // Only the form "/OC /Name BDC" can hide. Another tag, or a property dictionary written inline,
  // leaves the sequence visible.
  if (operands.size() < 2 || tag == nullptr || properties == nullptr || name_text(*tag) != "OC") return false;
  OSMIRA_TRY(auto found, find_resource(source, resources, "Properties", name_text(*properties)));
  // A name that the resources do not define cannot be judged, so its content is kept.
  if (!found) return false;
  return visibility.hides(*found);
}

// Whether a painted XObject carries /OC that is off.
std::expected<bool, cos::ReadError> xobject_hidden(const cos::ObjectStore& source,
                                                   const syntax::Dictionary* resources,
                                                   const std::vector<syntax::Object>& operands,
                                                   VisibilityTest& visibility) {
  const syntax::Name* name = first_name(operands, 0);
  if (name == nullptr) return false;
  OSMIRA_TRY(auto found, find_resource(source, resources, "XObject", name_text(*name)));
  if (!found) return false;
  // The resource entry may be a reference, and /OC sits in the dictionary of the stream it leads
  // to, so it has to be resolved first. Whatever does not resolve to a stream counts as visible.
  OSMIRA_TRY(const cos::Resolved resolved, cos::resolve(source.reader(), *found));
  const syntax::Stream* stream = resolved.get().as_stream();
  const syntax::Object* oc = stream != nullptr ? syntax::dict_get(stream->dict(), "OC") : nullptr;
  if (oc == nullptr) return false;
  return visibility.hides(*oc);
}

// Gives the offset just past the operation. A "Do" whose keyword starts at 40 ends at 42; an
// inline image ends after its data, which the keyword's length alone would miss.
std::uint64_t operation_end(const content::lex::Operation& operation) {
  if (operation.inline_image) return operation.inline_image->end;
  return operation.keyword_position + content::operator_name(operation.op).size();
}

syntax::Array real_box(double x0, double y0, double x1, double y1) {
  return {syntax::Object(x0), syntax::Object(y0), syntax::Object(x1), syntax::Object(y1)};
}

// Maps the page as displayed (top-left origin, y downward, in user units) back to
// the page's own space.
model::Matrix frame_matrix(const model::PageGeometry& g) {
  // Displayed lengths were multiplied by the user unit, so the way back divides by it: a unit of 2
  // gives a scale of 0.5.
  const double s = 1 / g.user_unit;
  // Rotation counts quarter turns. For a box 0 0 612 792 with a unit of 1, the displayed point
  // (10, 20) maps to (10, 772) unrotated, and to (20, 10) with one quarter turn, where the page's
  // lower left corner is shown at the top left.
  switch (g.rotation) {
    case 1:
      return {0, s, s, 0, g.x0, g.y0};
    case 2:
      return {-s, 0, 0, s, g.x1, g.y0};
    case 3:
      return {0, -s, -s, 0, g.x1, g.y1};
    default:
      return {s, 0, 0, -s, g.x0, g.y1};
  }
}

// Zero, negative and NaN values all fail the comparison and become the smallest normal double,
// whose reciprocal is still finite.
double at_least_smallest_normal(double value) {
  constexpr double kSmallestNormal = 2.2250738585072014e-308;
  return value >= kSmallestNormal ? value : kSmallestNormal;
}

// The page's resources and group as copies in this document: every object they
// reach gets a new number here.
struct CopiedPageParts {
  // Holds an empty dictionary when the page has no resources, so the form can be given a Resources
  // entry in every case.
  syntax::Object resources;
  std::optional<syntax::Object> group;
};

std::expected<CopiedPageParts, cos::ReadError> copy_page_parts(cos::ObjectStore& store,
                                                               const cos::ObjectStore& source,
                                                               const model::PageEntry& page) {
  // A temporary carrier for both entries, so that one walk and one copy context serve the
  // resources and the group together.
  syntax::Dictionary root;
  OSMIRA_TRY(const syntax::SharedDictionary resources, model::page_resources(source.reader(), page));
  if (resources) root.push_back({syntax::Name("Resources"), syntax::Object(*resources)});
  const syntax::Object* group = syntax::dict_get(page.dict, "Group");
  if (group != nullptr) root.push_back({syntax::Name("Group"), *group});

  model::CopyContext context(source.reader());
  model::CopyJournal journal;
  const std::vector<syntax::Dictionary> roots{root};
  OSMIRA_TRY(const model::ImportWalk walk, model::walk_import_graph(context, roots, {}));
  model::digest_objects(context, walk);
  OSMIRA_TRY_VOID(model::copy_object_graph(context, store, {}, {}, walk, journal));
  // Comes after the copy, because the references in the carrier still use the source's numbers and
  // are rewritten through the context that the copy has worked with.
  syntax::Object copied = model::remap_value(context, syntax::Object(std::move(root)));
  const syntax::Dictionary& parts = *copied.as_dictionary();
  CopiedPageParts out{.resources = syntax::Object(syntax::Dictionary{}), .group = std::nullopt};
  if (const syntax::Object* resources = syntax::dict_get(parts, "Resources")) out.resources = *resources;
  if (const syntax::Object* copied_group = syntax::dict_get(parts, "Group")) out.group = *copied_group;
  return out;
}

}  // namespace

// Each operation owns the bytes from the end of the one before it to its own end, so operands,
// spaces and comments go or stay with their operator. In "q /X0 Do Q" with X0 hidden, "q" is
// copied, " /X0 Do" is dropped and " Q" follows a newline, giving "q\n Q".
std::expected<syntax::Bytes, cos::ReadError> copy_page_content(const cos::ObjectStore& source,
                                                               syntax::BytesView content,
                                                               const syntax::Dictionary* resources) {
  content::ContentLexer lexer(content, cos::Limits{});
  VisibilityTest visibility(source.reader());
  // One entry for each open marked-content sequence. An entry already includes the state of those
  // around it, so looking at the last one is enough.
  std::vector<bool> hidden_stack;
  const auto hidden = [&] { return !hidden_stack.empty() && hidden_stack.back(); };
  syntax::Bytes out;
  out.reserve(content.size());
  std::uint64_t previous_end = 0;
  bool left_out = false;
  bool last_was_skip = false;
  for (;;) {
    content::LexItem item = lexer.read_next_op();
    if (std::holds_alternative<content::lex::End>(item)) break;
    if (std::holds_alternative<content::lex::Failed>(item)) return page_refused(kPageContentUnreadable);
    last_was_skip = std::holds_alternative<content::lex::Skipped>(item);
    auto* operation = std::get_if<content::lex::Operation>(&item);
    // Skipped input does not move previous_end, so its bytes travel with the next operation.
    if (operation == nullptr) continue;

    // Stays false for the marked-content operators, so they are left out even where the content
    // they enclose is visible.
    bool copied = false;
    switch (operation->op.kind) {
      case OperatorKind::BeginMarked:
        // A sequence without properties hides nothing itself, but it still needs an entry, or its
        // EMC would pop that of the enclosing sequence.
        hidden_stack.push_back(hidden());
        break;
      case OperatorKind::BeginMarkedProperties: {
        OSMIRA_TRY(const bool off, marked_content_hidden(source, resources, operation->operands, visibility));
        // A visible sequence inside a hidden one stays hidden: with the outer entry true and off
        // false, true is pushed, and its EMC returns to the outer entry.
        hidden_stack.push_back(hidden() || off);
        break;
      }
      case OperatorKind::EndMarked:
        // An EMC without an opening operator is ignored, since popping an empty vector is
        // undefined.
        if (!hidden_stack.empty()) hidden_stack.pop_back();
        break;
      case OperatorKind::MarkPoint:
      case OperatorKind::MarkPointProperties:
        break;
      case OperatorKind::PaintXObject: {
        // Inside hidden content the XObject is dropped whatever its own /OC says, so the lookup
        // and its possible errors are avoided.
        if (hidden()) break;
        OSMIRA_TRY(const bool off, xobject_hidden(source, resources, operation->operands, visibility));
        copied = !off;
        break;
      }
      default:
        copied = !hidden();
    }
    const std::uint64_t end = std::min<std::uint64_t>(operation_end(*operation), content.size());
    if (copied) {
      // The bytes between the two slices are gone, and with them perhaps the white space that kept
      // their tokens apart.
      if (left_out) out.push_back('\n');
      // The inner minimum keeps the unsigned length from wrapping when an operation ends before
      // previous_end; the slice is then empty.
      out.append(content.substr(previous_end, end - std::min(previous_end, end)));
    }
    left_out = !copied;
    // Moves on for dropped operations too, otherwise the next copied slice would bring their bytes
    // back.
    previous_end = std::max(previous_end, end);
  }
  // What runs on to the end without closing was never read whole: a string or an
  // array the content leaves open.
  if (last_was_skip) return page_refused(kPageContentUnreadable);
  // What follows the last operation, such as white space or a comment, is kept unless a hidden
  // sequence is still open at the end.
  if (!hidden()) out.append(content.substr(std::min<std::uint64_t>(previous_end, content.size())));
  return out;
}

std::expected<syntax::ObjectId, cos::ReadError> build_page_form(cos::ObjectStore& store,
                                                                const cos::ObjectStore& source,
                                                                std::uint32_t page_number) {
  const cos::Reader& reader = source.reader();
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(reader));
  // Page numbers count from zero, so the page count itself is already out of range.
  if (page_number >= tree.page_count()) return page_refused(kPageNotInSource);
  const model::PageHandle page = model::page_at(tree, page_number);
  OSMIRA_TRY(const model::PageGeometry geometry, model::page_geometry(page));
  OSMIRA_TRY(const syntax::Bytes bytes, model::page_content_bytes(reader, page.entry->dict));
  OSMIRA_TRY(const syntax::SharedDictionary resources, model::page_resources(page));
  // Visibility is looked up through the source's own resources, whose references are valid in the
  // source and not in the target.
  OSMIRA_TRY(syntax::Bytes copied, copy_page_content(source, bytes, resources.get()));

  const model::Matrix frame = frame_matrix(geometry);
  // The frame leads from the displayed page to page space, while the wrapper needs the opposite
  // direction, so a frame without an inverse is refused.
  const std::optional<model::Matrix> inverse = model::invert_matrix(frame);
  if (!inverse) return page_refused(kPageNotCopyable);

  OSMIRA_TRY(CopiedPageParts parts, copy_page_parts(store, source, *page.entry));
  syntax::Dictionary inner;
  inner.push_back({syntax::Name("Type"), syntax::Object(syntax::Name("XObject"))});
  inner.push_back({syntax::Name("Subtype"), syntax::Object(syntax::Name("Form"))});
  // The box is in the page's own space, as the copied content is. The inner form has no Matrix;
  // turning and scaling are left to the wrapper.
  inner.push_back(
      {syntax::Name("BBox"), syntax::Object(real_box(geometry.x0, geometry.y0, geometry.x1, geometry.y1))});
  inner.push_back({syntax::Name("Resources"), std::move(parts.resources)});
  if (parts.group) inner.push_back({syntax::Name("Group"), std::move(*parts.group)});
  OSMIRA_TRY(const syntax::ObjectId inner_id,
             store.add_object(syntax::Object(syntax::flate_encode_stream(std::move(inner), copied))));

  double width = (geometry.x1 - geometry.x0) * geometry.user_unit;
  double height = (geometry.y1 - geometry.y0) * geometry.user_unit;
  // An odd number of quarter turns exchanges the sides: a 612 by 792 page is displayed as 792 by
  // 612.
  if (geometry.rotation % 2 == 1) std::swap(width, height);
  const model::Matrix to_unit{1 / at_least_smallest_normal(width), 0, 0, 1 / at_least_smallest_normal(height), 0, 0};
  // The inverse applies first and the scaling second. On an unrotated 612 by 792 page at the
  // origin, with a unit of 1, the point (306, 792) becomes (306, 0) as displayed and then (0.5, 0)
  // in the unit square.
  return wrap_xobject(store, "P0", inner_id, model::matrix_concat(*inverse, to_unit), {0, 0, 1, 1});
}

}  // namespace osmirapdf::build
