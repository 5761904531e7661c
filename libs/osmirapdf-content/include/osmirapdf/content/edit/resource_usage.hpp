#pragma once

// Which named resources a run of content operations refers to, judged by operator
// texts and operands alone: the resource dictionary is not read and forms are not
// followed into their own content. Callers keep or drop resource entries by it.

#include <cstdint>
#include <set>
#include <span>

#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/write/page_edit.hpp"

namespace osmirapdf::content {

// (category, name) pairs in byte order of the category, then of the name.
using ResourceUsage = std::set<ResourceKey>;

ResourceUsage resource_usage(std::span<const ContentOp> ops);

// The usage of the object's operations; empty for an id not in the content.
ResourceUsage object_resource_usage(const PageContent& content, std::uint32_t id);

}  // namespace osmirapdf::content
