/*
 * Resets a change record to its default-constructed state, dropping what it held.
 */
#include "osmirapdf/ops/change/record.hpp"

namespace osmirapdf::ops {

void init_change_record(OpChangeRecord& record) { record = OpChangeRecord{}; }

}  // namespace osmirapdf::ops
