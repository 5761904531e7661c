#pragma once

// Whether a page's resource entries may be taken out once its content stops naming
// them. A form XObject or Type3 font without resources of its own draws with the
// page's, by names that the page's content never shows, so no entry of such a page
// may go.

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// True when the resources (through references) hold, under /XObject, a form without
// /Resources, or under /Font, a Type3 font without /Resources. Values that can't be
// read count as neither.
bool resources_use_forms_or_type3(const cos::Reader& reader, const syntax::Object* resources);

}  // namespace osmirapdf::ops
