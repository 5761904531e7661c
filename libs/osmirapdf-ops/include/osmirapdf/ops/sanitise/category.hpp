#pragma once

#include <cstdint>

#include "osmirapdf/json/enums.hpp"

namespace osmirapdf::ops {

// The categories of content sanitising removes; the index is the byte the sanitise
// report holds.
enum class SanitiseCategory : std::uint8_t { History, Metadata, Attachments, ActiveContent, Annotations, HiddenContent };

inline constexpr auto kSanitiseCategories = json::plain_enum<SanitiseCategory>({
    {"history", SanitiseCategory::History},
    {"metadata", SanitiseCategory::Metadata},
    {"attachments", SanitiseCategory::Attachments},
    {"active-content", SanitiseCategory::ActiveContent},
    {"annotations", SanitiseCategory::Annotations},
    {"hidden-content", SanitiseCategory::HiddenContent},
});
constexpr auto json_enum(json::Tag<SanitiseCategory>) { return kSanitiseCategories; }

}  // namespace osmirapdf::ops
