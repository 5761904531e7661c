/*
 * Turns an object tree into PDF syntax, appended to the caller's buffer. write_object chooses the
 * form from the type held in the variant and calls itself again through arrays, dictionaries and
 * streams, so nesting depth becomes call depth. Dictionary entries come out in iteration order. No
 * function here reports failure: a real that cannot be formatted is written as 0.
 */
#include "osmirapdf/syntax/serialiser.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::syntax {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append_hex_byte(unsigned char byte, Bytes& out) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

// Signedness picks the writer, so an unsigned stream length is not forced through a signed type.
template <typename I>
void append_integer(I value, Bytes& out) {
  if constexpr (std::is_signed_v<I>)
    append_int64(out, value);
  else
    append_uint64(out, value);
}

void append_real(double value, Bytes& out) {
  // The buffer may already hold earlier output; this marks where the number begins, for the checks
  // on its text alone.
  const std::size_t start = out.size();
  if (!append_fixed(out, value, 6)) {
    out.push_back('0');
    return;
  }
  // Six decimals are always written, so the point is there to stop at.
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  const std::string_view text = std::string_view(out).substr(start);
  if (text == "-0") {
    out.replace(start, 2, "0");
    return;
  }
  // Whole values below 10^15 are written as integers on purpose (612, not 612.0), but
  // larger ones stay reals where they are made, and digits alone would read back as an
  // integer wherever they fit one: they keep their point.
  if (std::abs(value) >= 1e15 && text.find('.') == std::string_view::npos && read_int64(text))
    out.append(".0");
}

void append_string(const PdfString& string, Bytes& out) {
  if (string.hex()) {
    out.push_back('<');
    for (const char byte : string.bytes()) append_hex_byte(static_cast<unsigned char>(byte), out);
    out.push_back('>');
    return;
  }
  // Parentheses are escaped even when balanced, which saves tracking their depth.
  out.push_back('(');
  for (const char byte : string.bytes()) {
    switch (byte) {
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(byte);
        break;
      // A PDF reader takes a bare carriage return inside a literal string as a line feed, so this
      // byte must be escaped to survive a round trip.
      case '\r':
        out.append("\\r");
        break;
      default:
        out.push_back(byte);
    }
  }
  out.push_back(')');
}

bool name_byte_needs_escape(unsigned char byte) {
  // Printable ASCII passes this test; spaces, controls, DEL and high bytes do not. The switch then
  // catches the delimiters, the comment sign and the # that starts an escape itself.
  if (byte <= 0x20 || byte >= 0x7F) return true;
  switch (byte) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void write_object(const Object& object, Bytes& out);

// Writes the key with a space on either side; the caller must append the value straight after it,
// giving for example << /Type /Page >>.
void write_entry(const DictEntry& entry, Bytes& out) {
  out.push_back(' ');
  write_name(entry.key.bytes(), out);
  out.push_back(' ');
}

void write_dictionary(const Dictionary& dict, Bytes& out) {
  out.append("<<");
  for (const DictEntry& entry : dict) {
    write_entry(entry, out);
    write_object(entry.value, out);
  }
  out.append(" >>");
}

// The stream's dictionary as it would read with /Length set to the data's size,
// written straight from the original entries rather than from a copy.
void write_stream(const Stream& stream, Bytes& out) {
  const std::size_t length = stream.data().size();
  bool length_written = false;
  out.append("<<");
  for (const DictEntry& entry : stream.dict()) {
    write_entry(entry, out);
    if (!length_written && entry.key == BytesView("Length")) {
      append_integer(length, out);
      length_written = true;
    } else {
      write_object(entry.value, out);
    }
  }
  // A dictionary that had no Length entry gets one at the end, since a reader needs it to find
  // where the data stops.
  if (!length_written) {
    out.append(" /Length ");
    append_integer(length, out);
  }
  out.append(" >>");
  out.append("\nstream\n");
  // The bytes go out as stored, with no encoding step, so the dictionary's filter entries must
  // already describe them.
  out.append(stream.data());
  out.append("\nendstream");
}

void write_object(const Object& object, Bytes& out) {
  std::visit(
      [&out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Null>) {
          out.append("null");
        } else if constexpr (std::is_same_v<T, bool>) {
          out.append(value ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          append_integer(value, out);
        } else if constexpr (std::is_same_v<T, double>) {
          append_real(value, out);
        } else if constexpr (std::is_same_v<T, PdfString>) {
          append_string(value, out);
        } else if constexpr (std::is_same_v<T, Name>) {
          write_name(value.bytes(), out);
        } else if constexpr (std::is_same_v<T, Array>) {
          out.push_back('[');
          for (std::size_t i = 0; i < value.size(); ++i) {
            // The separator keeps neighbouring numbers apart: without it, 1 and 2 would read back
            // as 12.
            if (i != 0) out.push_back(' ');
            write_object(value[i], out);
          }
          out.push_back(']');
        } else if constexpr (std::is_same_v<T, Dictionary>) {
          write_dictionary(value, out);
        } else if constexpr (std::is_same_v<T, Stream>) {
          write_stream(value, out);
        } else {
          // A type added to the variant without its own branch stops the build here instead of
          // being written as a reference.
          static_assert(std::is_same_v<T, ObjectId>);
          append_integer(value.number, out);
          out.push_back(' ');
          append_integer(value.generation, out);
          out.append(" R");
        }
      },
      object.variant());
}

}  // namespace

void object_cos_write(const Object& object, Bytes& out) { write_object(object, out); }

Bytes object_to_bytes(const Object& object) {
  Bytes out;
  write_object(object, out);
  return out;
}

std::string format_real(double value) {
  std::string out;
  append_real(value, out);
  return out;
}

// Each escaped byte becomes # and two hex digits, so the name "A B" is written /A#20B. An empty
// name leaves a lone slash.
void write_name(BytesView name, Bytes& out) {
  out.push_back('/');
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (name_byte_needs_escape(byte)) {
      out.push_back('#');
      append_hex_byte(byte, out);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace osmirapdf::syntax
