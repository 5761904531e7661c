#pragma once

// The JSON names of the engine's value sets as the front end receives them, one
// table per set, shared by the writers and by every reader of the same names.
// Matching is exact and case-sensitive. The tables live beside their types'
// namespaces so that argument-dependent lookup finds them.

#include <cstdint>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf::records {

constexpr auto json_enum(json::Tag<SaveMode>) {
  return json::plain_enum<SaveMode>(
      {{"incremental", SaveMode::Incremental}, {"fullRewrite", SaveMode::FullRewrite}});
}
constexpr auto json_enum(json::Tag<SaveConstraint>) {
  return json::plain_enum<SaveConstraint>({{"free", SaveConstraint::Free},
                                           {"appendOnly", SaveConstraint::AppendOnly},
                                           {"requiresRewrite", SaveConstraint::RequiresRewrite},
                                           {"conflict", SaveConstraint::Conflict}});
}
constexpr auto json_enum(json::Tag<SignatureKind>) {
  return json::plain_enum<SignatureKind>({{"approval", SignatureKind::Approval},
                                          {"certification", SignatureKind::Certification},
                                          {"docTimeStamp", SignatureKind::DocTimeStamp},
                                          {"usageRights", SignatureKind::UsageRights}});
}
constexpr auto json_enum(json::Tag<Reversal>) {
  return json::plain_enum<Reversal>(
      {{"applied", Reversal::Applied}, {"partial", Reversal::Partial}, {"skipped", Reversal::Skipped}});
}

}  // namespace osmirapdf::records

namespace osmirapdf::protocol {

// How a merge treats the sources' outlines and form fields (arguments of
// merge_into_new_file).
constexpr auto json_enum(json::Tag<MergeOutline>) {
  return json::plain_enum<MergeOutline>(
      {{"perFile", MergeOutline::PerFile}, {"keep", MergeOutline::Keep}, {"none", MergeOutline::None}});
}
constexpr auto json_enum(json::Tag<MergeFields>) {
  return json::plain_enum<MergeFields>({{"rename", MergeFields::Rename}, {"link", MergeFields::Link}});
}

}  // namespace osmirapdf::protocol

namespace osmirapdf::desktop {

// What became of a document when its window's engine was restarted.
enum class ReopenState : std::uint8_t { open, locked, closed };

constexpr auto json_enum(json::Tag<ReopenState>) {
  return json::plain_enum<ReopenState>(
      {{"open", ReopenState::open}, {"locked", ReopenState::locked}, {"closed", ReopenState::closed}});
}

}  // namespace osmirapdf::desktop
