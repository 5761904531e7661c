#pragma once

// The fresh save metadata a saved revision gets: an instance id and, when the save
// carries a date, the modification and metadata dates. They are staged in an open
// transaction just before the bytes are written and rolled back right after, so the
// document in memory keeps its old metadata until the saved file is adopted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/records/signing.hpp"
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

// The room a signature gets when the signing names none: 8 KiB for the signed
// attributes, the signature value and what a timestamp may add, beside the
// certificates it carries.
constexpr std::size_t default_signature_reserve(std::size_t certificates_der_length) {
  return 8192 + certificates_der_length;
}

// The signature value of a signing, as the save writes it before its bytes are signed:
// /ByteRange and /Contents stand for the placeholders the writer puts in their place,
// /Contents holding `reserve` bytes.
[[nodiscard]] syntax::Dictionary signature_value_dictionary(const records::SignParams& params,
                                                            std::size_t reserve);

// Stages the held signing in the open transaction: its signature value as a new
// object with the certification and lock the saving services add to it, the field's
// /V naming it and the form's /SigFlags with both bits set. The answer is the new
// object. A field that is gone or no dictionary is unknown-field.
[[nodiscard]] std::expected<syntax::ObjectId, SaveError> stage_signature(
    Document& document, const records::PendingSignature& request, std::size_t reserve);

}  // namespace osmirapdf
