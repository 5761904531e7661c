/*
 * Prints PDF objects in failed GoogleTest assertions in their written syntax, using the library's
 * own serialiser. Both overloads end in show, which limits the length.
 */
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/printers.hpp"

namespace osmirapdf::syntax {

namespace {

// Enough to tell two values apart; a stream's data is summarised, not dumped.
constexpr std::size_t kShownBytes = 2000;

void show(const Object& object, std::ostream& out) {
  Bytes text;
  if (const Stream* stream = object.as_stream()) {
    // Only the dictionary is serialised, wrapped as an object of its own, so the data never enter
    // the text.
    object_cos_write(Object(stream->dict()), text);
    text += " stream (" + std::to_string(stream->data().size()) + " bytes)";
  } else {
    object_cos_write(object, text);
  }
  // The count given after a cut is that of the full text.
  if (text.size() > kShownBytes) {
    out << std::string_view(text).substr(0, kShownBytes) << "... (" << text.size() << " bytes)";
    return;
  }
  out << text;
}

}  // namespace

void PrintTo(const Object& object, std::ostream* out) { show(object, *out); }

void PrintTo(const std::shared_ptr<const Object>& object, std::ostream* out) {
  // A null pointer gets its own text, because show needs an object to refer to.
  if (!object) {
    *out << "(no object)";
    return;
  }
  show(*object, *out);
}

}  // namespace osmirapdf::syntax
