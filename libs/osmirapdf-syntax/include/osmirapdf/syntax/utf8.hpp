#pragma once

// Unicode text held as UTF-8. Text that comes from outside (files, the desktop
// program) may be ill-formed; every function here accepts any bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace osmirapdf::syntax {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One unit of a UTF-8 text: a well-formed character, or a maximal ill-formed
// subsequence (code_point is then U+FFFD and valid is false). length is at least 1
// for a non-empty input.
struct Utf8Unit {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};

// The unit at the front of the bytes; an empty input gives length 0.
Utf8Unit utf8_decode_unit(std::string_view bytes);

// The bytes as well-formed UTF-8, one U+FFFD for every maximal ill-formed
// subsequence (the Unicode recommended practice).
std::string utf8_decode_lossy(std::string_view bytes);

// The code points of the bytes, decoded as utf8_decode_lossy does.
std::u32string utf8_to_code_points(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends the character's UTF-8 form; a surrogate or a value above U+10FFFF is
// appended as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
// The same into a buffer of four bytes, for storage that is not a std::string; the
// number of bytes written.
std::size_t encode_utf8(char32_t code_point, char (&out)[4]);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text without White_Space characters at its start, its end, or both. An
// ill-formed subsequence is not white space and stops the trimming.
std::string_view trim_unicode_white_space(std::string_view text);
std::string_view trim_unicode_white_space_start(std::string_view text);
std::string_view trim_unicode_white_space_end(std::string_view text);

// The longest prefix of the text of at most max_bytes bytes that does not split a
// character (nor a maximal ill-formed subsequence).
std::string_view utf8_truncate(std::string_view text, std::size_t max_bytes);

}  // namespace osmirapdf::syntax
