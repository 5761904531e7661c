#pragma once

// The content-object locator: a visitor that, while the operator walk runs over the
// source text of a PageContent, finds each content object's bounds in the page's
// view frame, the state in force at its first and at its last operation, whether a Do
// draws an image or a form, and which object and operation each text showing came
// from. Walked operations are matched to parsed ones by their keyword's offset, so the
// walk must run over the PageContent's own source text.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::content {

// Where one text showing came from.
struct TextOrigin {
  std::optional<std::uint64_t> op;  // the parsed operation, when matched
  bool in_form = false;             // shown inside a form XObject
  friend bool operator==(const TextOrigin&, const TextOrigin&) = default;
};

// What the locator writes, owned by the caller.
struct LocatorTarget {
  // Its objects' bounds, states and kinds are written.
  PageContent& content;
  // One entry per text showing, in walk order: the object it belongs to, if any.
  std::vector<std::optional<std::uint32_t>> object_of_text;
  std::vector<TextOrigin> op_of_text;
  // While set, operations are not matched and text is not recorded; bounds still
  // grow for the object last located.
  bool frozen = false;
};

class ContentObjectLocator final : public ContentVisitor {
 public:
  ContentObjectLocator(const model::PageGeometry& geometry, LocatorTarget& target);

  void on_operator(const lex::Operation& operation, const GraphicsState& state,
                   std::size_t form_depth) override;
  void text_shown(const TextShowing& showing, TextDisplacement moved) override;
  void path_painted(const PathPainting& painting) override;
  void shading_painted(const ShadingEvent& event) override;
  void image_placed(const ImagePlacement& placement) override;
  void begin_form(const FormEvent& event) override;
  void end_form(const FormEvent& event) override;

 private:
  ContentObject* located_object();
  void grow(const model::Rect& page_rect);

  bool located_ = false;
  std::size_t object_index_ = 0;
  bool matched_ = false;
  std::size_t op_index_ = 0;
  model::PageGeometry geometry_;
  LocatorTarget& target_;
  std::uint64_t form_depth_ = 0;
  // (keyword position, operation index) of the operations read from source, which
  // stay in source order however edits inserted others between them.
  std::vector<std::pair<std::uint64_t, std::size_t>> keywords_;
};

}  // namespace osmirapdf::content
