#pragma once

// What one save is asked to do, as the engine builds it from a save request and the
// document's pending changes, and the security settings a pending protection change
// leaves for the writer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "osmirapdf/records/pending.hpp"

namespace osmirapdf::save {

enum class ModePreference : std::uint8_t { IncrementalOnly = 0, FullRewrite = 1, Automatic = 2 };

struct SaveOptions {
  std::optional<std::string> metadata_date;
  bool invalidate_signatures = false;
  // Write the document without encryption.
  bool remove_encryption = false;
  // An incremental save outputs only the section that follows the base.
  bool skip_base_copy = false;
  // A full rewrite numbers the live objects 1 to N in their old order, generation 0.
  bool renumber_objects = false;
  // A full rewrite writes a classic table and no object streams.
  bool classic_xref = false;
  // Classic table entries end with a space and LF instead of CR and LF.
  bool xref_eol_space = false;
  std::optional<std::array<std::uint8_t, 16>> instance_id;
  // The seed of every random value the save needs; absent when the operating system
  // could not supply it.
  std::optional<std::array<char, 32>> entropy;
  ModePreference mode_preference = ModePreference::Automatic;
  // The object number of a signature value still to be signed: it is written with
  // placeholders for its /ByteRange and /Contents, in the clear, and never packed.
  std::optional<std::uint32_t> signature_value;
};

using records::PrintPermission;
using records::SecurityPermissions;
using records::SecuritySettings;

}  // namespace osmirapdf::save
