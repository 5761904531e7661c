/*
 * Rotates pages through set_page_rotation and reports the changed ones in the change record, as
 * reshaped targets and as touched ids.
 */
#include "osmirapdf/ops/document/rotate_page.hpp"

#include <utility>

#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/ops/pages/rotation.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

ExecuteResult execute(EditContext& context, const RotatePage& args) {
  OSMIRA_TRY(std::vector<ElementId> changed, set_page_rotation(context.document, args));
  OpChangeRecord record;
  // The targets are read from changed, so this has to come before the next line moves it away.
  OSMIRA_TRY(record.targets, page_field_targets(context.document.reader(), changed, PageChangeReason::Reshaped));
  record.touched = std::move(changed);
  return record;
}

}  // namespace osmirapdf::ops
