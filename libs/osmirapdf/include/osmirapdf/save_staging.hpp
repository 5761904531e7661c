#pragma once

// The fresh save metadata a saved revision gets: an instance id and, when the save
// carries a date, the modification and metadata dates. They are staged in an open
// transaction just before the bytes are written and rolled back right after, so the
// document in memory keeps its old metadata until the saved file is adopted.

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf {

class Document;

using InstanceId = std::array<std::uint8_t, 16>;

// "uuid:" and the canonical lowercase 8-4-4-4-12 form of the bytes.
std::string instance_id_text(const InstanceId& id);

// The id of what the save is about to write: SHA-256 of a fixed prefix, the
// permanent ID's bytes, every overlay slot in object-number order and the effective
// trailer, made a version 8 UUID. Equal content gives an equal id.
[[nodiscard]] std::expected<InstanceId, SaveError> derive_instance_id(const cos::ObjectStore& store,
                                                        const SaveServices& save);

// Stages the metadata update in a transaction: true when it changed something and the
// transaction is left open, false when nothing changed and no transaction is open.
// No failure leaves a transaction open.
[[nodiscard]] std::expected<bool, SaveError> commit_saved_changes(Document& document,
                                                    const SaveChoices& request);

}  // namespace osmirapdf
