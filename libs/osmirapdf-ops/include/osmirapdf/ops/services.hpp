#pragma once

// The operation library as the document session sees it: the reading and running of
// operation logs, and the bookkeeping of what the committed steps changed.

#include <memory>

#include "osmirapdf/session_services.hpp"

namespace osmirapdf::ops {

std::shared_ptr<const EditServices> edit_services();
std::shared_ptr<const ChangeRecordServices> change_record_services();

}  // namespace osmirapdf::ops
