/*
 * Checks how a warning or finding becomes a Diagnostic and how that record is written as JSON.
 * finding_diagnostic fills in the code, texts, location and data, and the small helpers below
 * render the result so that it can be compared as an exact string. Such comparisons work because
 * member names come out in byte order, which two tests pin down first. A table then goes through
 * the findings' locations and data, and the last tests cover the code lookup and malformed
 * document text.
 */
#include "osmirapdf/diagnostic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/error_code.hpp"

namespace osmirapdf {
namespace {

namespace w = cos::warning;
namespace f = finding;

// Without an indent argument the JSON is written on one line with no spaces, which the expected
// strings rely on.
std::string dump(const Diagnostic& d) { return nlohmann::json(d).dump(); }

// An empty location gives an empty string instead of JSON, so the table can say "no location" with
// "".
std::string location_text(const Diagnostic& d) {
  return d.location.empty() ? "" : nlohmann::json(d.location).dump();
}

std::string data_text(const Diagnostic& d) {
  return d.data.empty() ? "" : nlohmann::json(d.data).dump();
}

// StaleGeneration{12, 3} is split up: the object number 12 goes into location and the generation 3
// into data. Members with nothing to say, here didYouMean, are left out and not written as null or
// as an empty list.
TEST(DiagnosticTest, WholeRecordComesOutInByteOrderOfMemberNames) {
  const Diagnostic d = finding_diagnostic(cos::Warning{w::StaleGeneration{12, 3}});
  const std::string url = documentation_address("stale-generation");
  // Only the end of the address is fixed here. The full value is spliced into the expected record,
  // so the record check does not depend on the host.
  EXPECT_TRUE(url.ends_with("/reference/codes/stale-generation/")) << url;
  EXPECT_EQ(dump(d),
            R"({"code":"stale-generation","data":{"generation":3},"docsUrl":")" + url +
                R"(","hint":"nothing to do; the reference is treated as missing","kind":"input",)"
                R"("location":{"object":12},"message":"a reference's generation did not match )"
                R"(its xref entry, so it resolved to null"})");

  // Nothing to locate and no data: neither member is written.
  const Diagnostic bare = finding_diagnostic(Finding{f::XfaRemoved{}});
  EXPECT_EQ(nlohmann::json(bare).dump(),
            R"({"code":"xfa-removed","docsUrl":")" + documentation_address("xfa-removed") +
                R"(","hint":")" + std::string(cos::warning_hint(cos::WarningCode::XfaRemoved)) +
                R"(","kind":"unsupported","message":")" +
                std::string(cos::warning_message(cos::WarningCode::XfaRemoved)) + R"("})");
}

// Fills each optional member, with keys inserted out of order, so that the order in the output can
// only come from sorting.
TEST(DiagnosticTest, OptionalMembersAndNonAsciiNamesKeepByteOrder) {
  Diagnostic d;
  d.code = "c";
  d.kind = "k";
  d.message = "m";
  d.hint = "h";
  d.did_you_mean = {"x"};
  // Designated initialisers have to follow the order of declaration, which puts offset first; the
  // output has id first.
  d.location = {.offset = 1, .object = 2, .stream_offset = 3, .page_index = 4, .id = "i"};
  // The order holds only if bytes compare as unsigned. As signed values 0xC3 would be negative and
  // sort before "Z".
  d.data["\xC3\xA9"] = 1;  // U+00E9 sorts after every ASCII name
  d.data["z"] = 2;
  // 0x7F is the highest ASCII byte, so it sorts after "z" but before 0xC3. It is written as it is,
  // without an escape.
  d.data["\x7F"] = 3;
  // Given as b, then a, to show that nested objects are sorted too.
  d.data["Z"] = DataValue::object({{"b", 1}, {"a", 2}});
  d.docs_url = "u";
  EXPECT_EQ(dump(d),
            "{\"code\":\"c\",\"data\":{\"Z\":{\"a\":2,\"b\":1},\"z\":2,\"\x7F\":3,\"\xC3\xA9\":1},"
            "\"didYouMean\":[\"x\"],\"docsUrl\":\"u\",\"hint\":\"h\",\"kind\":\"k\","
            "\"location\":{\"id\":\"i\",\"object\":2,\"offset\":1,\"pageIndex\":4,"
            "\"streamOffset\":3},\"message\":\"m\"}");
}

// Each row pairs a finding with its code and the exact JSON of its location and data, where ""
// means that the member is empty.
TEST(DiagnosticTest, EachFindingFillsItsLocationAndData) {
  struct Row {
    Finding finding;
    std::string code;
    std::string location;
    std::string data;
  };
  // Some rows pin down less obvious rules. An offset or object may appear in both places, as for
  // XrefstmIgnored{512}. ContentSyntax gives a streamOffset only together with an object; without
  // one, 1500 remains in data alone. InvalidPageLabel{-1} has no pageIndex, as -1 cannot be a
  // page, while 4 fills both members. Absent optional values are left out, so XmpInvalid without
  // offset and object keeps just its reason. Lists keep the order they were given in: "a2" stays
  // before "a1".
  const std::vector<Row> rows{
      {cos::Warning{w::MissingHeader{}}, "missing-header", "", ""},
      {cos::Warning{w::XrefstmIgnored{512}}, "xrefstm-ignored", R"({"offset":512})",
       R"({"offset":512})"},
      {cos::Warning{w::StreamLengthRecovered{4}}, "stream-length-recovered", R"({"object":4})", ""},
      {cos::Warning{w::DictionaryKeySkipped{}}, "dictionary-key-skipped", "", ""},
      {cos::Warning{w::DictionaryKeySkipped{8}}, "dictionary-key-skipped", R"({"object":8})", ""},
      {cos::Warning{w::PageCountMismatch{std::nullopt, -1, 3}}, "page-count-mismatch", "",
       R"({"declared":-1,"walked":3})"},
      {cos::Warning{w::InvalidBox{3, "MediaBox", 2}}, "invalid-box",
       R"({"object":3,"pageIndex":2})", R"({"key":"MediaBox"})"},
      {cos::Warning{w::InvalidRotate{std::nullopt, 6}}, "invalid-rotate", R"({"pageIndex":6})", ""},
      {cos::Warning{w::InvalidDate{std::nullopt, "ModDate"}}, "invalid-date", "",
       R"({"key":"ModDate"})"},
      {cos::Warning{w::XmpInvalid{40, 5, "unclosed element"}}, "xmp-invalid", R"({"object":5})",
       R"({"offset":40,"reason":"unclosed element"})"},
      {cos::Warning{w::XmpInvalid{std::nullopt, std::nullopt, "empty"}}, "xmp-invalid", "",
       R"({"reason":"empty"})"},
      {cos::Warning{w::XmpRepaired{9, "undeclared prefix"}}, "xmp-repaired", R"({"object":9})",
       R"({"reason":"undeclared prefix"})"},
      {cos::Warning{w::InvalidPageLabel{-1}}, "invalid-page-label", "", R"({"start":-1})"},
      {cos::Warning{w::InvalidPageLabel{4}}, "invalid-page-label", R"({"pageIndex":4})",
       R"({"start":4})"},
      {cos::Warning{w::ContentSyntax{7, 1500}}, "content-syntax",
       R"({"object":7,"streamOffset":1500})", R"({"offset":1500})"},
      {cos::Warning{w::ContentSyntax{std::nullopt, 1500}}, "content-syntax", "",
       R"({"offset":1500})"},
      {cos::Warning{w::ContentResourceMissing{7, "Font", 20}}, "content-resource-missing",
       R"({"object":7,"streamOffset":20})", R"({"category":"Font","offset":20})"},
      {cos::Warning{w::XobjectCycle{11}}, "xobject-cycle", R"({"object":11})",
       R"({"object":11})"},
      {cos::Warning{w::ExtractLimitBlocks{2, 100}}, "extract-limit-blocks", R"({"pageIndex":2})",
       R"({"limit":100})"},
      {cos::Warning{w::ExtractTableAmbiguous{1}}, "extract-table-ambiguous", R"({"pageIndex":1})",
       ""},
      {cos::Warning{w::ExtractStructTreeIgnored{"low coverage", 3}}, "extract-struct-tree-ignored",
       R"({"pageIndex":3})", R"({"reason":"low coverage"})"},
      {cos::Warning{w::ExtractUntaggedContent{1, 30}}, "extract-untagged-content",
       R"({"pageIndex":1})", R"({"chars":30})"},
      {cos::Warning{w::ExtractNeedsOcr{"image-only", 5}}, "extract-needs-ocr",
       R"({"pageIndex":5})", R"({"status":"image-only"})"},

      {f::TounicodeConflict{"F1", 42, "fi", "f"}, "tounicode-conflict", "",
       R"({"dropped":"f","font":"F1","gid":42,"kept":"fi"})"},
      {f::WholeFontRebuilt{"F2"}, "whole-font-rebuilt", "", R"({"font":"F2"})"},
      {f::CoveredText{12, 2}, "covered-text", "", R"({"chars":12,"regions":2})"},
      {f::RedactionNotApplied{3}, "redaction-not-applied", "", R"({"annotations":3})"},
      {f::TextInEarlierRevision{2, 10, {0, 3}}, "text-in-earlier-revision", "",
       R"({"pages":[0,3],"revision":2,"words":10})"},
      {f::PdfaOneAuthor{2}, "pdfa-one-author", "", R"({"authors":2})"},
      {f::PdfaInfoMismatch{{MetadataField::Title, MetadataField::Modified}}, "pdfa-info-mismatch",
       "", R"({"keys":["title","modified"]})"},
      {f::PdfuaTitleMissing{}, "pdfua-title-missing", "", ""},
      {f::FlattenUntagged{{"a2", "a1"}}, "flatten-untagged", "", R"({"annotations":["a2","a1"]})"},
      {f::FieldLabelMissing{{"name"}}, "field-label-missing", "", R"({"fields":["name"]})"},
      {f::PdfaColorSpace{{"a1"}, {"p2"}}, "pdfa-color-space", "",
       R"({"annotations":["a1"],"pages":["p2"]})"},
      {f::ContentTagsBroken{{"p1"}}, "content-tags-broken", "", R"({"pages":["p1"]})"},
      {f::PdfaAttachmentIncomplete{{"at1"}}, "pdfa-attachment-incomplete", "",
       R"({"attachments":["at1"]})"},
      {f::RichTextSimplified{{"a3"}}, "rich-text-simplified", "", R"({"annotations":["a3"]})"},
      {f::AttachmentStillHeld{{{"file", "annot"}}}, "attachment-still-held", "",
       R"({"attachments":[{"annotation":"annot","attachment":"file"}]})"},
      {f::FieldNameStillUsed{{{"total", "calculation order"}}}, "field-name-still-used", "",
       R"({"names":[{"holder":"calculation order","name":"total"}]})"},
      {f::FieldScriptReplaced{{{"price", "format"}}}, "field-script-replaced", "",
       R"({"scripts":[{"field":"price","trigger":"format"}]})"},
  };
  for (const Row& row : rows) {
    const Diagnostic d = finding_diagnostic(row.finding);
    SCOPED_TRACE(row.code);
    EXPECT_EQ(d.code, row.code);
    EXPECT_EQ(location_text(d), row.location);
    EXPECT_EQ(data_text(d), row.data);
    EXPECT_EQ(d.docs_url, documentation_address(row.code));
    EXPECT_TRUE(d.docs_url.ends_with("/"));
    // Kind, message and hint are compared with the shared warning tables through the finding's
    // code, so rewording a text there needs no change in this table.
    const cos::WarningCode code = finding_code(row.finding);
    EXPECT_EQ(d.kind, cos::finding_kind_name(cos::warning_kind(code)));
    EXPECT_EQ(d.message, cos::warning_message(code));
    EXPECT_EQ(d.hint, std::string(cos::warning_hint(code)));
    EXPECT_TRUE(d.did_you_mean.empty());
  }
}

// Casts the indices 0 to count - 1 to each enumeration, so it relies on enumerators that are
// numbered without gaps and on count constants that are kept up to date. A kind whose name has no
// matching warning code fails here, with the name printed.
TEST(DiagnosticTest, EveryFindingKindIsShownUnderItsOwnCode) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < font_embedding_kind_count; ++i)
    names.push_back(kind_name(static_cast<FontEmbeddingKind>(i)));
  for (std::size_t i = 0; i < hidden_text_kind_count; ++i)
    names.push_back(kind_name(static_cast<HiddenTextKind>(i)));
  for (std::size_t i = 0; i < conformance_kind_count; ++i)
    names.push_back(kind_name(static_cast<ConformanceKind>(i)));
  for (std::size_t i = 0; i < edit_consequence_kind_count; ++i)
    names.push_back(kind_name(static_cast<EditConsequenceKind>(i)));
  for (std::string_view name : names) {
    EXPECT_TRUE(cos::find_warning_code(name).has_value()) << name;
  }
}

// Font names and text come from the document and may hold any bytes. Each bad byte here becomes
// U+FFFD (EF BF BD): "F\xFF" keeps its F, and the lone lead byte C3 turns into one replacement
// character. This has to happen before serialising, because nlohmann's dump throws on invalid
// UTF-8 by default.
TEST(DiagnosticTest, DocumentTextsAreCarriedAsWellFormedUtf8) {
  const Diagnostic d =
      finding_diagnostic(Finding{f::TounicodeConflict{"F\xFF", 1, "\xC3", "ok"}});
  EXPECT_EQ(data_text(d),
            "{\"dropped\":\"ok\",\"font\":\"F\xEF\xBF\xBD\",\"gid\":1,\"kept\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace osmirapdf
