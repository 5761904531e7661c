#pragma once

// The argument records of every kind, under the names op_kinds.def gives them. A
// kind whose record is still to come reads its arguments as captured; its line
// here gives way to the record's own header when that lands.

#include "osmirapdf/ops/records/attachments.hpp"
#include "osmirapdf/ops/records/captured.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/ops/records/imports.hpp"
#include "osmirapdf/ops/records/initial_view.hpp"
#include "osmirapdf/ops/records/labels.hpp"
#include "osmirapdf/ops/records/links.hpp"
#include "osmirapdf/ops/records/metadata.hpp"
#include "osmirapdf/ops/records/named_destinations.hpp"
#include "osmirapdf/ops/records/no_fields.hpp"
#include "osmirapdf/ops/records/outline.hpp"
#include "osmirapdf/ops/records/pages.hpp"
#include "osmirapdf/ops/records/save_metadata.hpp"

namespace osmirapdf::ops {

using AddAnnot = CapturedArgs;
using UpdateAnnot = CapturedArgs;
using DeleteAnnot = CapturedArgs;
using AddReply = CapturedArgs;
using SetReviewState = CapturedArgs;
using FlattenAnnots = CapturedArgs;
using MarkRedaction = CapturedArgs;
using SetFieldValueArgs = CapturedArgs;
using SetFieldHiddenArgs = CapturedArgs;
using CreateField = CapturedArgs;
using DeleteField = CapturedArgs;
using UpdateFieldDef = CapturedArgs;
using RenameField = CapturedArgs;
using MoveWidget = CapturedArgs;
using AddWidget = CapturedArgs;
using RemoveWidget = CapturedArgs;
using SetFieldBehaviour = CapturedArgs;
using SetCalculationOrder = CapturedArgs;
using SetTabOrder = CapturedArgs;
using FlattenFormArgs = CapturedArgs;
using Sign = CapturedArgs;
using AddContentObject = CapturedArgs;
using UpdateContentObject = CapturedArgs;
using DeleteContentObject = CapturedArgs;
using AddText = CapturedArgs;
using AddWatermark = CapturedArgs;
using AddBackground = CapturedArgs;
using SetHeaderFooter = CapturedArgs;
using ApplyBates = CapturedArgs;
using UpdatePageMark = CapturedArgs;
using DeletePageMark = CapturedArgs;
using EditContent = CapturedArgs;
using EditText = CapturedArgs;
using ReplaceText = CapturedArgs;
using SetTextStyle = CapturedArgs;
using SetAlt = CapturedArgs;

}  // namespace osmirapdf::ops
