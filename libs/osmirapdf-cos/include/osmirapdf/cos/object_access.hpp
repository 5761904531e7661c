#pragma once

// Getting objects: by number, by following a chain of references to its end,
// leniently as an optional value, or as the document catalog. A wrong generation, a
// free or a missing entry reads as the null object; a reference cycle, an over-long
// chain and an offset where no object parses are failures of the object concerned.
//
// Which way is for whom:
// - resolve: the usual way for code that reads a document and holds a value that
//   may be a reference; the value comes back as it is when it is direct.
// - resolve_owned: the same for lenient readers, to whom a broken object is absent.
// - resolve_reference: for code that holds the (number, generation) of a reference.
// - catalog and current_trailer: the two roots of every walk.
// - load_object: for walks over the numbers themselves (a writer, a survey), where
//   the generation check is the caller's choice and a reference is not followed.
// - load_by_xref, load_at_offset, load_from_object_stream and overlay_load: the
//   reader's own steps, public for the store and for the few writers that must
//   read the base file beneath the overlay; a document reader never needs them.
// The ObjectStore's get_object and load_base_object answer the same for the
// edited document, overlay first.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

// The object numbers of the loads in progress below one top-level load, in order.
using VisitedList = std::vector<std::uint32_t>;

// The object of a number, as the file stores it (it may itself be a Reference). With
// the check on, a generation other than the entry's reads as null and records
// stale-generation.
[[nodiscard]] std::expected<syntax::SharedObject, ReadError> load_object(const Reader& reader,
                                                           std::uint32_t number, GenerationCheck check,
                                                           std::uint16_t generation);

// The object at the end of the reference chain that starts at (number, generation);
// never a Reference.
[[nodiscard]] std::expected<syntax::SharedObject, ReadError> resolve_reference(const Reader& reader,
                                                                 std::uint32_t number,
                                                                 std::uint16_t generation);

// The result of resolve: the given value itself when it was direct (valid as long as
// that value is), else the shared object the reference led to.
class Resolved {
 public:
  explicit Resolved(const syntax::Object& direct) : object_(&direct) {}
  explicit Resolved(syntax::SharedObject shared)
      : object_(shared.get()), shared_(std::move(shared)) {}

  const syntax::Object& operator*() const { return *object_; }
  const syntax::Object* operator->() const { return object_; }
  const syntax::Object& get() const { return *object_; }
  // The object as a shared value; a direct value is copied.
  syntax::SharedObject share() const;

 private:
  const syntax::Object* object_;
  syntax::SharedObject shared_;
};

[[nodiscard]] std::expected<Resolved, ReadError> resolve(const Reader& reader, const syntax::Object& value);

// resolve, with a broken object reading as absent: only strict, data-pending and
// source failures reach the caller. A direct value comes back as a shared copy.
[[nodiscard]] std::expected<std::optional<syntax::SharedObject>, ReadError> resolve_owned(
    const Reader& reader, const syntax::Object& value);

// The document catalog: the trailer's /Root, which must be a dictionary.
[[nodiscard]] std::expected<std::shared_ptr<const syntax::Dictionary>, ReadError> catalog(const Reader& reader);

// The trailer in force.
const syntax::Dictionary& current_trailer(const Reader& reader);

// The base load of one number, with the caller's visited list.
[[nodiscard]] std::expected<syntax::SharedObject, ReadError> load_by_xref(const Reader& reader,
                                                            std::uint32_t number, GenerationCheck check,
                                                            std::uint16_t generation,
                                                            VisitedList& visited);

// Parses and finishes (warnings, decryption) the indirect object at a byte offset. The
// header found there is accepted whatever numbers it holds.
[[nodiscard]] std::expected<syntax::SharedObject, ReadError> load_at_offset(const Reader& reader,
                                                              std::uint32_t number,
                                                              std::uint16_t generation,
                                                              std::uint64_t offset,
                                                              VisitedList& visited);

// The object at an index of an object stream.
[[nodiscard]] std::expected<syntax::SharedObject, ReadError> load_from_object_stream(const Reader& reader,
                                                                       std::uint32_t number,
                                                                       std::uint32_t container,
                                                                       std::uint32_t index,
                                                                       VisitedList& visited);

// The overlay's answer to a load of the reader (number, generation check, generation):
// none when the number has no slot, so the base file answers; otherwise the slot's
// value when it is visible, else the null object (and a stale-generation warning for
// a generation other than the one the number has).
std::optional<std::expected<syntax::SharedObject, ReadError>> overlay_load(
    const Reader& reader, const StoreState& state, std::uint32_t number, GenerationCheck check,
    std::uint16_t generation);

}  // namespace osmirapdf::cos
