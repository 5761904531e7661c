#pragma once

// The record of changes since the base, as the saving code names it.

#include "osmirapdf/records/change_state.hpp"

namespace osmirapdf::save {

using records::ChangedFieldObject;
using records::ChangeState;
using records::FieldChangeRecord;

}  // namespace osmirapdf::save
