#include "osmirapdf/ops/signing/reads.hpp"

namespace osmirapdf::ops {

std::vector<ElementId> fields_named(const Sign& args) {
  if (const auto* field = std::get_if<sign_target::Field>(&args.target)) return {field->field};
  return {};
}

bool certifies(const Sign& args) { return args.params.certify.has_value(); }

}  // namespace osmirapdf::ops
