#pragma once

// What the form-text analysis takes from one walk of a page: the forms the page drew,
// the text state at each of their text objects, and the glyphs each drawing showed
// with the reason, if any, that they cannot be seen. The page finder's own walk can
// record it on the way, so that a later analysis of a page nothing has written since
// takes the record in place of walking the page again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "osmirapdf/content/graphics_params.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/page_facts.hpp"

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
  std::tuple<std::int64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t> bits() const;
  friend bool operator<(const TextStateAtBt& a, const TextStateAtBt& b) { return a.bits() < b.bits(); }
  friend bool operator==(const TextStateAtBt& a, const TextStateAtBt& b) { return a.bits() == b.bits(); }
};

// One text showing of a form's own content: its glyphs (a range of the record's) and
// the keyword position of the operation that showed it.
struct FormTextShow {
  std::size_t glyph_start = 0;
  std::size_t glyph_end = 0;
  std::uint64_t position = 0;
};

// One form drawn while a page was walked.
struct FormInvocation {
  std::optional<std::uint32_t> form;  // when the form is an object of its own
  // Drawn under a soft mask or a blend mode other than Normal, or from an invocation
  // that was.
  bool blended = false;
  // Each BT of the form's own content: its keyword position and the text state there.
  std::vector<std::pair<std::uint64_t, TextStateAtBt>> text_objects;
  // The text showings while this invocation was the innermost, in order.
  std::vector<FormTextShow> text_shows;
};

// A glyph a form showed: what measures it (none when its font is no object of its
// own) and why it cannot be seen.
struct FormGlyph {
  std::optional<ShownGlyph> glyph;
  HiddenReason reason = HiddenReason::None;
};

// The graphics state at a BT of a form's own content, first met with its text state.
struct FormBtState {
  std::uint32_t form = 0;
  std::uint64_t position = 0;
  TextStateAtBt text;
  content::GraphicsParams params;
};

struct FormPageRecord {
  // The work the walk was charged: the page's glyphs and operations.
  std::uint64_t charge = 0;
  std::vector<FormInvocation> invocations;
  std::vector<FormBtState> bt_states;  // in the order the walk met them
  std::vector<FormGlyph> glyphs;       // what the text showings' ranges index
};

// The records of pages by index.
using FormPageRecords = std::map<std::uint64_t, FormPageRecord>;

// Rides in a page's text walk; `finish` then makes the page's record.
class FormWalkRecorder final : public content::ContentVisitor {
 public:
  void on_operator(const content::lex::Operation& operation, const content::GraphicsState& state,
                   std::size_t form_depth) override;
  void text_shown(const content::TextShowing& showing, content::TextDisplacement moved) override;
  void begin_form(const content::FormEvent& event) override;
  void end_form(const content::FormEvent& event) override;

  // The operations walked so far, saturating.
  std::uint64_t operations() const { return operations_; }
  // The record of the walk whose text facts are given.
  FormPageRecord finish(const PageTextFacts& facts) &&;

 private:
  struct Drawing {
    FormInvocation invocation;
    std::uint64_t last_op = 0;  // the keyword position of the latest own operation walked
    // Each text showing's number on the page and its operation's keyword position.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> shows;
    std::size_t depth = 0;  // the walk's form depth inside it
  };

  std::vector<Drawing> drawings_;
  std::vector<FormBtState> bt_states_;
  std::set<std::tuple<std::uint32_t, std::uint64_t, TextStateAtBt>> bt_seen_;
  std::vector<std::size_t> stack_;  // indexes into drawings_, innermost last
  std::uint64_t operations_ = 0;
  std::uint32_t text_shows_ = 0;
  bool drawn_blended_ = false;  // at the operation walked last
};

}  // namespace osmirapdf::ops
