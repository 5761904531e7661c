/*
 * Lets two visitors follow a single walk by passing each callback on to both. The first always
 * runs before the second, so whatever it does in a callback has happened when the second gets the
 * same event. Both receive the same arguments, and just one call, show_text, has an answer to
 * choose. A callback that is not forwarded here would reach neither of them.
 */
#include "osmirapdf/content/walk.hpp"

namespace osmirapdf::content {

void PairVisitor::operator_start(const lex::Operation& operation, std::size_t form_depth) {
  first_.operator_start(operation, form_depth);
  second_.operator_start(operation, form_depth);
}

void PairVisitor::on_operator(const lex::Operation& operation, const GraphicsState& state,
                              std::size_t form_depth) {
  first_.on_operator(operation, state, form_depth);
  second_.on_operator(operation, state, form_depth);
}

// The first visitor decides how far the text moves. The second is still called, for its side
// effects, but its displacement is dropped, so the visitor that measures text has to be the first.
TextDisplacement PairVisitor::show_text(const TextShowing& showing) {
  const TextDisplacement moved = first_.show_text(showing);
  second_.show_text(showing);
  return moved;
}

// Both get the displacement the caller passes in, which may differ from what the second returned
// from show_text.
void PairVisitor::text_shown(const TextShowing& showing, TextDisplacement moved) {
  first_.text_shown(showing, moved);
  second_.text_shown(showing, moved);
}

void PairVisitor::path_segment(const PathSegment& segment, const model::Matrix& ctm) {
  first_.path_segment(segment, ctm);
  second_.path_segment(segment, ctm);
}

void PairVisitor::path_painted(const PathPainting& painting) {
  first_.path_painted(painting);
  second_.path_painted(painting);
}

void PairVisitor::ext_gstate_applied(const ExtGStateEvent& event) {
  first_.ext_gstate_applied(event);
  second_.ext_gstate_applied(event);
}

void PairVisitor::shading_painted(const ShadingEvent& event) {
  first_.shading_painted(event);
  second_.shading_painted(event);
}

void PairVisitor::image_placed(const ImagePlacement& placement) {
  first_.image_placed(placement);
  second_.image_placed(placement);
}

void PairVisitor::begin_marked_content(const MarkedContentEvent& event) {
  first_.begin_marked_content(event);
  second_.begin_marked_content(event);
}

void PairVisitor::end_marked_content() {
  first_.end_marked_content();
  second_.end_marked_content();
}

void PairVisitor::marked_content_point(const MarkedContentEvent& event) {
  first_.marked_content_point(event);
  second_.marked_content_point(event);
}

void PairVisitor::begin_form(const FormEvent& event) {
  first_.begin_form(event);
  second_.begin_form(event);
}

void PairVisitor::end_form(const FormEvent& event) {
  first_.end_form(event);
  second_.end_form(event);
}

void PairVisitor::on_warning(const cos::Warning& warning) {
  first_.on_warning(warning);
  second_.on_warning(warning);
}

}  // namespace osmirapdf::content
