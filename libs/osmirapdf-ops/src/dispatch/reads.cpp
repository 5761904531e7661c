/*
 * Answers questions about an op of any kind by passing its arguments to a function of the same
 * name for that argument type. The choice falls at compile time: an argument type without such an
 * overload gets the neutral answer, an empty list, false or no id. An overload that isn't visible
 * here is therefore passed over without a build error.
 */
#include "osmirapdf/ops/dispatch/reads.hpp"

#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/dispatch/visit.hpp"
#include "osmirapdf/ops/forms/reads.hpp"
#include "osmirapdf/ops/signing/reads.hpp"

namespace osmirapdf::ops {

std::vector<ElementId> fields_named(const Op& op) {
  return visit_args(op, []<class R>(const R& args) -> std::vector<ElementId> {
    if constexpr (requires { fields_named(args); }) {
      return fields_named(args);
    } else {
      return {};
    }
  });
}

bool certifies(const Op& op) {
  return visit_args(op, []<class R>(const R& args) {
    if constexpr (requires { certifies(args); }) {
      return certifies(args);
    } else {
      return false;
    }
  });
}

std::optional<ElementId> deleted_attachment(const Op& op) {
  return visit_args(op, []<class R>(const R& args) -> std::optional<ElementId> {
    if constexpr (requires { deleted_attachment(args); }) {
      return deleted_attachment(args);
    } else {
      return std::nullopt;
    }
  });
}

bool changes_form_structure(const Op& op) {
  // The category is asked for only when the arguments report a structure change.
  const bool form = visit_args(op, []<class R>(const R& args) {
    if constexpr (requires { changes_form_structure(args); }) {
      return changes_form_structure(args);
    } else {
      return false;
    }
  });
  // An invisible signature field signs rather than changes the form.
  return form && op_category(op) != ChangeCategory::sign;
}

}  // namespace osmirapdf::ops
