/*
 * Pins the number and the text of each error code. The table's index is the code's number, and the
 * first test walks it in both directions, from number to name with code_name and from name to
 * number with parse_error_code. An entry put into the middle of the table alone shifts the ones
 * behind it, and the round trip fails from there on. The other tests cover what lies around the
 * table: near-miss names, numbers past its end, the no_error_code value and the documentation
 * address made from a name.
 */
#include "osmirapdf/error_code.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace osmirapdf {
namespace {

// Every code's name, at its number.
constexpr std::string_view kNames[] = {
    "not-pdf",  // 0
    "missing-root",  // 1
    "reference-cycle",  // 2
    "limit-exceeded",  // 3
    "strict",  // 4
    "data-pending",  // 5
    "source",  // 6
    "type",  // 7
    "invalid-structure",  // 8
    "unset-object",  // 9
    "repaired-base",  // 10
    "encrypted-base",  // 11
    "password-required",  // 12
    "wrong-password",  // 13
    "unsupported-security-handler",  // 14
    "unexpected-eof",  // 15
    "syntax",  // 16
    "unsupported-filter",  // 17
    "decompress",  // 18
    "nested-transaction",  // 19
    "no-transaction",  // 20
    "unknown-page",  // 21
    "direct-page",  // 22
    "unsupported-version",  // 23
    "invalid-op-log",  // 24
    "saved-not-rebased",  // 25
    "no-pending-save",  // 26
    "malformed-xmp",  // 27
    "unknown-source",  // 28
    "open-action-not-destination",  // 29
    "unknown-outline-item",  // 30
    "direct-outline-item",  // 31
    "outline-not-a-sibling",  // 32
    "outline-move-into-itself",  // 33
    "unknown-named-destination",  // 34
    "named-destination-exists",  // 35
    "empty-destination-name",  // 36
    "link-uri-refused",  // 37
    "view-not-finite",  // 38
    "xmp-claim-read-only",  // 39
    "invalid-xmp-packet",  // 40
    "invalid-xmp-property",  // 41
    "no-pages-left",  // 42
    "invalid-op",  // 43
    "unknown-annotation",  // 44
    "annotation-locked",  // 45
    "annotation-not-editable",  // 46
    "not-a-link",  // 47
    "link-not-tagged",  // 48
    "appearance-unavailable",  // 49
    "appearance-needs-text",  // 50
    "annotation-glyph-missing",  // 51
    "annotation-font-invalid",  // 52
    "stamp-image-invalid",  // 53
    "invalid-label-ranges",  // 54
    "content-object-stale",  // 55
    "content-not-editable",  // 56
    "unknown-blob",  // 57
    "images-unavailable",  // 58
    "flatten-widget",  // 59
    "unknown-attachment",  // 60
    "attachment-too-large",  // 61
    "unknown-field",  // 62
    "field-is-signature",  // 63
    "sign-field-signed",  // 64
    "sign-certify-not-first",  // 65
    "field-value-invalid",  // 66
    "field-name-taken",  // 67
    "field-name-invalid",  // 68
    "pdfa-field-actions",  // 69
    "tab-order-needs-structure",  // 70
    "tab-order-invalid",  // 71
    "content-id-in-use",  // 72
    "unknown-content-object",  // 73
    "unknown-page-mark",  // 74
    "content-object-invalid",  // 75
    "content-needs-alt-text",  // 76
    "content-glyph-missing",  // 77
    "content-font-invalid",  // 78
    "content-font-not-embeddable",  // 79
    "encryption-no-password",  // 80
    "encryption-pdfa-conflict",  // 81
    "secret-missing",  // 82
    "owner-password-required",  // 83
    "not-encrypted",  // 84
    "sanitise-incomplete",  // 85
    "sanitise-limit",  // 86
    "redaction-mark-missing",  // 87
    "redaction-incomplete",  // 88
    "sink",  // 89
    "not-rebased",  // 90
    "sink-not-empty",  // 91
    "would-invalidate-signatures",  // 92
    "requires-rewrite",  // 93
    "encryption-incomplete",  // 94
    "encryption-no-entropy",  // 95
    "sign-placeholder-too-small",  // 96
    "sign-key-unsupported",  // 97
    "sign-signer-failed",  // 98
    "sign-document-changed",  // 99
    "signature-malformed",  // 100
    "signature-algorithm-unsupported",  // 101
    "invalid-font",  // 102
    "collection-index",  // 103
    "unknown-axis",  // 104
    "font-not-embeddable",  // 105
    "missing-glyph",  // 106
    "glyph-out-of-range",  // 107
    "unknown-font",  // 108
    "subset-failed",  // 109
    "invalid-axis-value",  // 110
    "wrong-document",  // 111
    "invalid-feature",  // 112
    "invalid-text-range",  // 113
    "invalid-spans",  // 114
    "unsupported-layout-option",  // 115
    "font-mismatch",  // 116
    "encoding-full",  // 117
    "font-not-shapable",  // 118
    "invalid-image",  // 119
    "unsupported-image",  // 120
    "image-too-large",  // 121
    "image-data-length",  // 122
    "invalid-icc-profile",  // 123
    "color-components",  // 124
    "invalid-color",  // 125
    "invalid-geometry",  // 126
    "text-overflow",  // 127
    "page-index-out-of-range",  // 128
    "unknown-destination",  // 129
    "invalid-page-labels",  // 130
    "tag-element-not-open",  // 131
    "tag-element-unclosed",  // 132
    "profile-version-conflict",  // 133
    "missing-title",  // 134
    "missing-lang",  // 135
    "missing-alt-text",  // 136
    "untagged-content",  // 137
    "heading-level-skipped",  // 138
    "unnumbered-heading-misused",  // 139
    "invalid-structure-nesting",  // 140
    "link-without-structure",  // 141
    "link-without-contents",  // 142
    "font-not-embedded",  // 143
    "glyph-without-unicode",  // 144
    "device-color-without-output-intent",  // 145
    "embedded-file-forbidden",  // 146
    "embedded-file-without-mime-type",  // 147
    "flow-content-too-large",  // 148
    "flow-layout-unstable",  // 149
    "invalid-document",  // 150
    "template-data-missing",  // 151
    "template-data-type",  // 152
    "template-too-large",  // 153
    "render-too-large",  // 154
    "render-failed",  // 155
    "render-backend-unavailable",  // 156
    "export-failed",  // 157
    "model-failed",  // 158
    "model-result-unexpected",  // 159
    "model-needs-host",  // 160
    "interchange-unknown-format",  // 161
    "interchange-malformed",  // 162
    "interchange-dtd",  // 163
    "submit-pdf-refused",  // 164
    "submit-url-refused",  // 165
    "interchange-too-large",  // 166
    "cancelled",  // 167
    "job-finished",  // 168
    "document-changed",  // 169
    "revision-index-out-of-range",  // 170
    "no-bookmarks",  // 171
    "sound-unavailable",  // 172
    "builder-finished",  // 173
    "disposed",  // 174
    "invalid-argument",  // 175
    "source-budget-exceeded",  // 176
    "unknown-option",  // 177
    "invalid-command-line",  // 178
    "invalid-page-range",  // 179
    "binary-output-to-terminal",  // 180
    "unknown-code",  // 181
    "overwrite-refused",  // 182
    "input-unreadable",  // 183
    "output-unwritable",  // 184
    "path-outside-roots",  // 185
};

// A new code needs its number, its name and a table entry at the same index; leaving one of them
// behind fails here. The number written beside an entry is only a reading aid, the position is
// what gets compared.
TEST(ErrorCodeTest, EveryCodeHasItsNameAndParsesBack) {
  // Must stop the test and not merely record a failure: the loop indexes kNames up to
  // error_code_count, so a shorter table would be read past its end. Entries 0 to 185 make the
  // count 186.
  ASSERT_EQ(std::size(kNames), error_code_count);
  for (std::size_t i = 0; i < error_code_count; ++i) {
    SCOPED_TRACE(kNames[i]);
    // The cast relies on the codes running from 0 without gaps. For i = 13 it must give the code
    // that is named "wrong-password".
    const auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(code_name(code), kNames[i]);
    // Also keeps the names unique: parsing one text can give only one number, so the second of two
    // equal entries could not get its own index back.
    EXPECT_EQ(parse_error_code(kNames[i]), code);
  }
  // The loop works on bare numbers and would not see two enumerators that changed places. These
  // two lines tie the enumerators at both ends, 0 and 185, to their texts.
  EXPECT_EQ(code_name(ErrorCode::NotPdf), "not-pdf");
  EXPECT_EQ(code_name(ErrorCode::PathOutsideRoots), "path-outside-roots");
}

// Parsing matches the whole text, with case and blanks counted. An unknown text is reported
// through the return value, so a caller has to compare with no_error_code before using the result
// as a listed code.
TEST(ErrorCodeTest, OnlyAnExactNameParses) {
  // Each text is a small step away from "not-pdf": upper case, a blank behind, a blank in front,
  // nothing at all, one letter short, an underscore for the hyphen. The short one would get
  // through if a prefix were enough.
  for (std::string_view text : {"NOT-PDF", "not-pdf ", " not-pdf", "", "not-pd", "not_pdf"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_error_code(text), no_error_code);
  }
  // 255 lies well above the last listed number, 185, so the value can't be mistaken for a listed
  // code as long as the list stays below it.
  EXPECT_EQ(static_cast<int>(no_error_code), 255);
  // A number without a name gives an empty text, not a placeholder word, and the lookup has to
  // check its bound before it reads a table.
  EXPECT_EQ(code_name(no_error_code), "");
  // 186 is the first number behind the list, which catches a bound that is off by one. When a code
  // takes 186, this line has to move on to the next free number.
  EXPECT_EQ(code_name(static_cast<ErrorCode>(186)), "");
}

TEST(ErrorCodeTest, DocumentationAddressEndsInTheCodesPage) {
  const std::string address = documentation_address(ErrorCode::WrongPassword);
  EXPECT_TRUE(address.starts_with("https://"));
  // The host and whatever comes before this path are left open here. The slash at the end belongs
  // to the address, and the expected text below counts on it.
  EXPECT_TRUE(address.ends_with("/reference/codes/wrong-password/"));
  // An address can also be made from a plain name, and that name need not be in the list:
  // "stale-generation" has no table entry. The expected text takes the first address, cuts off the
  // 15 characters of "wrong-password/" and puts the other name in their place, so both forms must
  // share the same start.
  EXPECT_EQ(documentation_address("stale-generation"),
            address.substr(0, address.size() - std::string_view("wrong-password/").size()) +
                "stale-generation/");
}

}  // namespace
}  // namespace osmirapdf
