/*
 * Checks the conversion between PDF text strings and UTF-8 in both directions. Decoding is tested
 * by marker, by language escapes and byte by byte; encoding is tested for its choice between one
 * byte per character and UTF-16, and then by decoding its own result. The expected values are
 * built with small helpers, one of which uses the library's own UTF-8 encoder, so a fault there
 * would show up here too.
 */
#include "osmirapdf/syntax/text_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::syntax {
namespace {

using namespace std::string_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

std::string utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

// UTF-16BE text-string bytes of the given code units, marker included.
Bytes utf16(std::initializer_list<char16_t> units) {
  // The units are written high byte first and unchecked, so a test can pass half a surrogate pair:
  // 0xD83D becomes D8 3D.
  Bytes out = "\xFE\xFF";
  for (const char16_t unit : units) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  return out;
}

TEST(TextStringTest, DecodesEachEncodingByItsMarker) {
  struct Case {
    Bytes input;
    std::string expected;
  };
  // FE FF selects UTF-16, EF BB BF selects UTF-8, and without a complete marker each byte is one
  // character. The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A high surrogate
  // with no partner is replaced alone, and the unit after it is read afresh, so the A survives.
  // Literals are split after \x1B because a hex escape would swallow the e.
  const std::vector<Case> cases = {
      {"", ""},
      {"A", "A"},
      {"\xFE", utf8(0xFE)},
      {"\xFE\xFF", ""},
      {"\xFE\xFF\x00"s, kFFFD},
      {utf16({'A'}) + Bytes(1, '\0'), "A" + kFFFD},
      {utf16({'A', 0xD83D, 0xDE00}), "A" + utf8(0x1F600)},
      {utf16({0xD83D, 'A'}), kFFFD + "A"},
      {utf16({0xDC00, 'A'}), kFFFD + "A"},
      {utf16({0xD83D, 0xD83D, 0xDE00}), kFFFD + utf8(0x1F600)},
      {utf16({0xD83D}), kFFFD},
      {"\xEF\xBB", utf8(0xEF) + utf8(0xBB)},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF\xC3\xA9", utf8(0xE9)},
      {"\xEF\xBB\xBF\xFF", kFFFD},
      {"\xEF\xBB\xBF\x1B" "en\x1B", "\x1B" "en\x1B"},  // no language escapes in UTF-8
      {"\x80", utf8(0x2022)},
      {"\x9E", utf8(0x017E)},
      {"\xA0", utf8(0x20AC)},
      {"\xAD", utf8(0xAD)},
      {"\x9F\x7F\x00"s, utf8(0x9F) + "\x7F" + Bytes(1, '\0')},
      {"\x18\x1F", utf8(0x02D8) + utf8(0x02DC)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text_string(c.input), c.expected) << ::testing::PrintToString(c.input);
  }
}

TEST(TextStringTest, DropsLanguageEscapesInUtf16) {
  struct Case {
    Bytes input;
    std::string expected;
  };
  // An escape is ESC, two or four letters, and ESC again; it vanishes from the text. An ESC that
  // opens no such form becomes U+FFFD, and the characters after it are kept.
  const std::vector<Case> cases = {
      {utf16({0x1B, 'e', 'n', 0x1B, 'H', 'i'}), "Hi"},
      {utf16({0x1B, 'd', 'e', 'D', 'E', 0x1B, 'H', 'i'}), "Hi"},
      {utf16({'H', 0x1B, 'E', 'N', 0x1B, 'i'}), "Hi"},
      // Digits are no language code, and the second ESC has too few characters left.
      {utf16({0x1B, '1', '2', 0x1B, 'H', 'i'}),
       kFFFD + "12" + kFFFD + "Hi"},
      {utf16({0x1B, 'e', 'n'}), kFFFD + "en"},
      // Three letters match neither form; the closing ESC then stands alone.
      {utf16({0x1B, 'a', 'b', 'c', 0x1B, 'x'}), kFFFD + "abc" + kFFFD + "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text_string(c.input), c.expected) << ::testing::PrintToString(c.input);
  }
}

TEST(TextStringTest, PdfDocEncodingIsExactlyInvertedByEncodeChar) {
  // The length of 11 is given because the literal starts with a zero byte. Tab, line feed and
  // carriage return are absent from the list, since they do have a meaning.
  const std::string undefined = std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C", 11) +
                                "\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x7F\x9F\xAD";
  for (int b = 0; b < 256; ++b) {
    const Bytes byte(1, static_cast<char>(b));
    const std::u32string decoded = utf8_to_code_points(decode_text_string(byte));
    ASSERT_EQ(decoded.size(), 1u) << b;
    const auto encoded = pdfdoc_encode_char(decoded[0]);
    if (undefined.find(static_cast<char>(b)) != std::string::npos) {
      // An undefined byte still decodes, to the code point of the same value, but the encoder
      // refuses that character, so the two directions differ for these bytes.
      EXPECT_EQ(decoded[0], static_cast<char32_t>(b));
      EXPECT_EQ(encoded, std::nullopt) << b;
    } else {
      EXPECT_EQ(encoded, b) << b;
    }
  }
  // No other character has a byte: each one that does reads back as itself.
  for (char32_t c = 0; c < 0x30000; ++c) {
    // A byte decodes to one character, so if two characters were given the same byte, one of them
    // would fail here.
    if (const auto byte = pdfdoc_encode_char(c)) {
      EXPECT_EQ(decode_text_string(Bytes(1, static_cast<char>(*byte))), utf8(c))
          << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(TextStringTest, EncodesCompactlyWhenSafeAndElseAsUtf16) {
  struct Case {
    std::string text;
    Bytes expected;
  };
  // A single character without a byte moves the whole text to UTF-16. U+00A0 is such a case,
  // because byte A0 is the euro sign. ESC is replaced in UTF-16 too, or a decoder would drop the
  // "en" between the two as a language code.
  const std::vector<Case> cases = {
      {"", ""},
      {"Hello", "Hello"},
      {"a" + utf8(0x2014) + "b", "a\x84" "b"},
      {utf8(0xE9) + utf8(0x20AC), "\xE9\xA0"},
      {utf8(0xA0), utf16({0xA0})},
      {utf8(0x65E5) + utf8(0x672C), utf16({0x65E5, 0x672C})},
      {"x" + utf8(0x1F600), utf16({'x', 0xD83D, 0xDE00})},
      // Bytes that would read as a byte-order mark.
      {utf8(0xFE) + utf8(0xFF), utf16({0xFE, 0xFF})},
      {utf8(0xEF) + utf8(0xBB) + utf8(0xBF), utf16({0xEF, 0xBB, 0xBF})},
      {utf8(0xFE) + "x", "\xFE" "x"},
      {utf8(0xEF) + utf8(0xBB) + "x", "\xEF\xBB" "x"},
      // ESC would open a language escape.
      {"a\x1B" "en\x1B", utf16({'a', 0xFFFD, 'e', 'n', 0xFFFD})},
      {"\xFF", utf16({0xFFFD})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_pdf_text_string(c.text), c.expected) << ::testing::PrintToString(c.text);
  }
  // These texts contain no ESC and no ill-formed bytes, which encoding would replace, so they must
  // come back unchanged. The third is U+00FE U+00FF, whose single bytes would look like a marker.
  for (const std::string text : {"Hello", "a\xE2\x80\x94" "b", "\xC3\xBE\xC3\xBF",
                                 "x\xF0\x9F\x98\x80", "\xE6\x97\xA5 \xC2\xA0"}) {
    EXPECT_EQ(decode_text_string(encode_pdf_text_string(text)), text);
  }
}

TEST(ObjectTextTest, StringsAndNames) {
  EXPECT_EQ(object_text(PdfString{"plain", false}), "plain");
  // The hex flag has no effect on decoding. The explicit length keeps the zero bytes.
  EXPECT_EQ(object_text(PdfString{std::string("\xFE\xFF\x00\x41\x00\xE9", 6), true}), "A\xC3\xA9");
  // A name is read as UTF-8 and its stray byte replaced; as a text string, FF would have been a
  // character of its own.
  EXPECT_EQ(object_text(Name("A\xFF" "B")), "A\xEF\xBF\xBD" "B");
  // Other kinds of object give no value at all, which stays distinct from an empty text.
  EXPECT_EQ(object_text(Object(3)), std::nullopt);
  EXPECT_EQ(object_text(Object()), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::syntax
