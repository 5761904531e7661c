#pragma once

// Hidden text that pages show through a form XObject. The page finder cannot take it
// out: the form may be drawn on other pages, several times, or by things that are no
// page content. This analysis follows every form's text through every place a page
// draws it and plans a rewrite of the form's own content only where every one of
// those places hides the same glyphs, nothing else draws the form, and the cut comes
// out byte for byte the same whatever text state the form is entered with. The forms
// whose hidden text has to stay are named.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_cache.hpp"

namespace osmirapdf::ops {

// The text state in force at a BT: what a glyph cut's adjustments depend on, and the
// mode. Ordered by mode, then by the bits of each number, so that every distinct
// state is told apart.
struct TextStateAtBt {
  std::int64_t render_mode = 0;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scaling = 1;

  static TextStateAtBt of(const content::GraphicsParams& params);
  friend bool operator<(const TextStateAtBt& a, const TextStateAtBt& b);
  friend bool operator==(const TextStateAtBt& a, const TextStateAtBt& b);
};

// One form drawn while a page is walked.
struct FormInvocation {
  std::optional<std::uint32_t> form;  // when the form is an object of its own
  // Drawn under a soft mask or a blend mode other than Normal, or from an invocation
  // that was.
  bool blended = false;
  std::uint64_t last_op = 0;  // the keyword position of the latest own operation walked
  // Each BT of the form's own content: its keyword position and the text state there.
  std::vector<std::pair<std::uint64_t, TextStateAtBt>> text_objects;
  // Each text showing while this invocation is the innermost: its number on the page
  // and the keyword position of the operation that showed it.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> text_shows;
  std::size_t depth = 0;  // the walk's form depth inside it
};

// The graphics state met at each (form, BT position), one per distinct text state.
using FormBtStates = std::map<std::pair<std::uint32_t, std::uint64_t>, std::map<TextStateAtBt, content::GraphicsParams>>;

// Rides in the page text walk. Its state map is kept across pages; the rest is
// emptied before each page.
class FormInvocationTracker final : public content::ContentVisitor {
 public:
  void begin_page();

  void on_operator(const content::lex::Operation& operation, const content::GraphicsState& state,
                   std::size_t form_depth) override;
  void text_shown(const content::TextShowing& showing, content::TextDisplacement moved) override;
  void begin_form(const content::FormEvent& event) override;
  void end_form(const content::FormEvent& event) override;

  const std::vector<FormInvocation>& invocations() const { return invocations_; }
  const FormBtStates& bt_states() const { return bt_states_; }
  std::uint64_t operations() const { return operations_; }

 private:
  FormBtStates bt_states_;
  std::vector<FormInvocation> invocations_;
  std::vector<std::size_t> stack_;  // indexes into invocations_, innermost last
  std::uint64_t operations_ = 0;
  std::uint32_t text_shows_ = 0;
  bool drawn_blended_ = false;  // at the operation walked last
};

// The labels a glyph was hidden with, as bits; in an item's order: by name.
enum HiddenTextLabel : std::uint8_t { kLabelCovered = 1, kLabelLowContrast = 2, kLabelTiny = 4 };

// One text object of a form, over every invocation.
struct FormTextObjectState {
  // The glyphs it shows, up to the first one whose font is no object of its own.
  std::optional<std::vector<ShownGlyph>> glyphs;
  std::vector<std::uint8_t> labels;         // per glyph, the labels of any invocation
  std::vector<std::uint8_t> always_hidden;  // per glyph, 1 while every invocation labelled it
  bool labelled = false;
  bool inconsistent = false;
  std::set<TextStateAtBt> text_states;  // at most kMaxFormTextStates
};

inline constexpr std::size_t kMaxFormTextStates = 64;

// One form met on any page.
struct FormTextState {
  bool analysable = false;
  std::optional<content::PageContent> content;
  OpObjects objects;  // content object by operation index
  std::uint64_t operation_count = 0;
  std::map<std::uint32_t, FormTextObjectState> text_objects;  // by content-object id
  bool hidden_found = false;
  bool unmatched_hidden = false;
};

struct FormRewritePlan {
  // The content to write back with the findings applied; none when the form stays.
  std::optional<content::PageContent> content;
  HiddenFindings findings;
  std::uint32_t form = 0;
};

struct FormTextPlan {
  std::vector<FormRewritePlan> plans;  // ascending by form
  std::set<std::uint32_t> left_forms;  // forms whose hidden text stays, wholly or in part
};

// Walks every page. A page whose text cannot be examined (other than for a hard read
// failure, which is returned) makes the answer empty: no form is rewritten on the
// strength of pages not seen. `fonts` are the run's decoded fonts.
[[nodiscard]] std::expected<FormTextPlan, OpError> plan_form_text_removal(const Document& document,
                                                                        WorkBudget& budget, text::FontCache& fonts);

// The removals the plans outside `skip` would make, plans without content included.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_form_text_removals(const Document& document,
                                                                           const std::set<std::uint32_t>& skip,
                                                                           WorkBudget& budget,
                                                                           text::FontCache& fonts);

// Whether labelled text of the form stays after the findings are applied.
bool form_text_left(const FormTextState& state, const HiddenFindings& findings);

}  // namespace osmirapdf::ops
