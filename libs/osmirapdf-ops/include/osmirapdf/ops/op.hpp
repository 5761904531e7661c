#pragma once

// One decoded operation: its kind and the argument record of that kind, which it
// owns. Every kind is one instance of OpOf over its record; the session holds them
// through its Operation base, the executors take them by their kind.
//
// The records are only named here: a caller that builds or reads an operation of a
// kind includes that kind's record. What an operation runs and what it tells the
// change record are defined for every kind in one place, the dispatch unit
// (src/dispatch/executors.cpp), which fails to compile for a kind that has neither
// an executor nor its `pending` mark.

#include <expected>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/op_kinds.hpp"
#include "osmirapdf/ops/records/captured.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf::ops {

#define OSMIRA_OP(kind, name, record, permission, change, facts) struct record;
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP

struct OpTarget;

class Op : public Operation {
 public:
  OpKind kind() const { return kind_; }
  std::string_view name() const { return op_name(kind_); }
  bool sets_field_value() const override { return has_fact(kind_, KindFact::sets_field_value); }
  // The kind's executor over the record, or the refusal of a pending kind; apply_op
  // runs it under its mark and folds.
  [[nodiscard]] virtual ExecuteResult run(EditContext& context) const = 0;
  // The kind's facts column, or what the record makes of it where the record
  // decides (attachFile by its target).
  virtual KindFacts change_facts() const = 0;
  // The change category and the form elements affected, where the record decides
  // them (a new invisible signature field signs); else the kind's row and none.
  // Read through op_category and op_targets.
  virtual ChangeCategory change_category() const = 0;
  virtual std::vector<OpTarget> change_targets() const = 0;
  // apply_op in the document's open transaction.
  [[nodiscard]] std::expected<ChangeRecordHandle, OpError> apply(Document& document) const final;

  // The same kind with equal arguments.
  friend bool operator==(const Op& a, const Op& b) { return a.kind_ == b.kind_ && a.same_args(b); }

 protected:
  explicit Op(OpKind kind) : kind_(kind) {}
  // Called with an operation of the same kind.
  virtual bool same_args(const Op& other) const = 0;

 private:
  OpKind kind_;
};

using OpPtr = std::shared_ptr<const Op>;

// The record type of each kind, as op_kinds.def names it; the captured arguments
// while its record is still to come.
template <OpKind K>
struct ArgsOf;
#define OSMIRA_OP(kind, name, record, permission, change, facts)                               \
  template <>                                                                                 \
  struct ArgsOf<OpKind::kind> {                                                               \
    using type = std::conditional_t<has_fact(OpKind::kind, KindFact::captured),               \
                                    CapturedOf<OpKind::kind>, record>;                        \
  };
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP

template <OpKind K>
using Args = typename ArgsOf<K>::type;

template <OpKind K>
class OpOf final : public Op {
 public:
  using Record = Args<K>;
  static constexpr OpKind kKind = K;

  explicit OpOf(Record args) : Op(K), args_(std::move(args)) {}

  const Record& args() const { return args_; }

  // Both defined, for every kind, by the dispatch unit.
  [[nodiscard]] ExecuteResult run(EditContext& context) const override;
  KindFacts change_facts() const override;
  ChangeCategory change_category() const override;
  std::vector<OpTarget> change_targets() const override;

 private:
  bool same_args(const Op& other) const override {
    return args_ == static_cast<const OpOf&>(other).args_;
  }

  Record args_;
};

template <OpKind K>
OpPtr make_op(Args<K> args) {
  return std::make_shared<const OpOf<K>>(std::move(args));
}

// The kind whose record a type is.
template <class R>
struct KindOf;
#define OSMIRA_OP(kind, name, record, permission, change, facts) \
  template <>                                                   \
  struct KindOf<record> {                                       \
    static constexpr OpKind value = OpKind::kind;               \
  };
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP

// The operation of the kind whose record it is: make_op(MergeDocuments{...}).
template <class R>
  requires requires { KindOf<R>::value; }
OpPtr make_op(R args) {
  static_assert(std::is_same_v<Args<KindOf<R>::value>, R>, "the kind's record is still captured");
  return make_op<KindOf<R>::value>(std::move(args));
}

// The operation as its kind's type, or null for another kind.
template <OpKind K>
const OpOf<K>* op_as(const Op& op) {
  return op.kind() == K ? static_cast<const OpOf<K>*>(&op) : nullptr;
}

}  // namespace osmirapdf::ops
