/*
 * Sorts changes into categories, by a rule or by a signature's name and widget rectangles, and
 * passes on what an operation states about itself. A signature counts as signing only when it is
 * invisible; otherwise it is a structure change.
 */
#include "osmirapdf/ops/change/category.hpp"

#include "osmirapdf/ops/objects.hpp"

namespace osmirapdf::ops {

ChangeCategory category_of_rule(ChangeRule rule) {
  switch (rule) {
    case ChangeRule::metadata: return ChangeCategory::metadata;
    case ChangeRule::fill: return ChangeCategory::fill;
    case ChangeRule::annotate: return ChangeCategory::annotate;
    case ChangeRule::pages: return ChangeCategory::pages;
    case ChangeRule::content: return ChangeCategory::content;
    case ChangeRule::structure:
    case ChangeRule::signature_test: return ChangeCategory::structure;
  }
  // Reached only by a value outside the listed rules, which then counts as structure.
  return ChangeCategory::structure;
}

// A dot means the field sits below a parent, so "Sig1" can pass and "Form.Sig1" cannot. The size
// test must precede front(), which needs a widget.
bool is_invisible_signature(std::string_view name, std::span<const model::Rect> widgets) {
  return name.find('.') == std::string_view::npos && widgets.size() == 1 && rect_is_point(widgets.front());
}

ChangeCategory signature_category(std::string_view name, std::span<const model::Rect> widgets) {
  return is_invisible_signature(name, widgets) ? ChangeCategory::sign : ChangeCategory::structure;
}

ChangeCategory op_category(const Op& op) { return op.change_category(); }

std::vector<OpTarget> op_targets(const Op& op) { return op.change_targets(); }

}  // namespace osmirapdf::ops
