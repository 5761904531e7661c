#pragma once

// Decrypting loaded objects in place, so that every object in memory holds plain
// data: strings decrypted with the string method, stream data with the method the
// stream's own dictionary chooses, still encoded by its filters.

#include <cstdint>
#include <functional>
#include <optional>

#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

// Follows a value that may be a reference while a stream's crypt method is chosen;
// nothing when it cannot be followed. Any other value comes back unchanged.
using CryptValueResolver = std::function<std::optional<syntax::Object>(const syntax::Object&)>;

// /Type /Sig or /DocTimeStamp, or a /ByteRange together with a /Contents string:
// such a dictionary's /Contents stay as stored.
bool is_signature_dict(const syntax::Dictionary& dict);

// The method for a stream's data: metadata left clear, a crypt filter named in
// /DecodeParms, embedded files, or the handler's stream method.
syntax::CryptMethod stream_crypt_method(const SecurityHandler& handler,
                                        const syntax::Dictionary& dict,
                                        const CryptValueResolver& resolve);

// Decrypts every string in the value (for a stream only its dictionary). The answer
// is whether every AES piece was intact.
bool decrypt_value(const SecurityHandler& handler, syntax::Object& value, syntax::ObjectId id);

// Decrypts a loaded object. The Encrypt dictionary's own object and cross-reference
// streams are left alone. The answer is whether every AES piece was intact.
bool decrypt_object(const SecurityHandler& handler, syntax::Object& object, syntax::ObjectId id,
                    const CryptValueResolver& resolve);

// Removes a leading /Crypt filter and its parameters; any other filter, and a Crypt
// filter that is not first, stays.
void strip_crypt_filter(syntax::Dictionary& filter_entries);

}  // namespace osmirapdf::cos
