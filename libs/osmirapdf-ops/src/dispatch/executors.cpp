// The dispatch unit: every area's executors in sight, and what each kind of
// op_kinds.def runs and tells the change record, defined here once for all. A row
// whose executor is missing, misspelled or not included here, and that is not
// marked pending, stops the build at its check.

#include <concepts>
#include <utility>

#include "osmirapdf/ops/added/execute.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/flatten/flatten_annots.hpp"
#include "osmirapdf/ops/attachments/execute.hpp"
#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/content/execute.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/document/execute.hpp"
#include "osmirapdf/ops/forms/create_field.hpp"
#include "osmirapdf/ops/forms/reads.hpp"
#include "osmirapdf/ops/forms/widget_ops.hpp"
#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/ops/forms/field_tree_edits.hpp"
#include "osmirapdf/ops/forms/flatten/flatten_form.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/forms/signing/sign_field.hpp"
#include "osmirapdf/ops/links/execute.hpp"
#include "osmirapdf/ops/marks/execute.hpp"
#include "osmirapdf/ops/metadata/execute.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/records/args.hpp"
#include "osmirapdf/ops/sanitise/execute.hpp"
#include "osmirapdf/ops/signing/reads.hpp"
#include "osmirapdf/ops/structure/execute.hpp"
#include "osmirapdf/ops/text/execute.hpp"

namespace osmirapdf::ops {

namespace {

// A record that decides its kind's facts has change_facts beside it.
template <class R>
concept DecidesFacts = requires(const R& record) {
  { change_facts(record) } -> std::same_as<KindFacts>;
};

}  // namespace

template <OpKind K>
ExecuteResult OpOf<K>::run(EditContext& context) const {
  if constexpr (has_fact(K, KindFact::pending)) {
    return std::unexpected(unavailable(K));
  } else {
    return run_executor(context, args_);
  }
}

template <OpKind K>
KindFacts OpOf<K>::change_facts() const {
  if constexpr (DecidesFacts<Record>) {
    return ops::change_facts(args_);
  } else {
    return op_kind_info(K).facts;
  }
}

// A record that decides its category or its targets has op_category or op_targets
// beside it.
template <OpKind K>
ChangeCategory OpOf<K>::change_category() const {
  if constexpr (requires { op_category(args_); }) {
    return op_category(args_);
  } else {
    return category_of_rule(op_kind_info(K).change);
  }
}

template <OpKind K>
std::vector<OpTarget> OpOf<K>::change_targets() const {
  if constexpr (requires { op_targets(args_); }) {
    return op_targets(args_);
  } else {
    return {};
  }
}

#define OSMIRA_OP(kind, name, record, permission, change, facts) \
  OSMIRA_CHECK_OP_ROW(OpKind::kind, Args<OpKind::kind>);        \
  template class OpOf<OpKind::kind>;
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP

}  // namespace osmirapdf::ops
