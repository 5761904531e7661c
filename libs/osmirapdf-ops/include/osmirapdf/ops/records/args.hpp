#pragma once

// The argument records of every kind, under the names op_kinds.def gives them: those
// of records/ and those an area declares beside its executors. (A kind marked
// `captured` reads its arguments as the log gave them: captured.hpp.)

#include "osmirapdf/ops/added/records.hpp"
#include "osmirapdf/ops/annotations/records.hpp"
#include "osmirapdf/ops/content/execute.hpp"
#include "osmirapdf/ops/forms/behaviour.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/forms/sign_records.hpp"
#include "osmirapdf/ops/marks/records.hpp"
#include "osmirapdf/ops/metadata/execute.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/records/attachments.hpp"
#include "osmirapdf/ops/records/captured.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/ops/records/imports.hpp"
#include "osmirapdf/ops/records/initial_view.hpp"
#include "osmirapdf/ops/records/links.hpp"
#include "osmirapdf/ops/records/metadata.hpp"
#include "osmirapdf/ops/records/named_destinations.hpp"
#include "osmirapdf/ops/records/no_fields.hpp"
#include "osmirapdf/ops/records/outline.hpp"
#include "osmirapdf/ops/records/pages.hpp"
#include "osmirapdf/ops/records/save_metadata.hpp"
#include "osmirapdf/ops/structure/execute.hpp"
#include "osmirapdf/ops/text/execute.hpp"
