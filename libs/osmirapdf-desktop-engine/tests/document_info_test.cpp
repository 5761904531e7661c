/*
 * Pins down the exact JSON text that write_document_info produces: the order of its keys, which
 * ones are left out when a value is absent, and how texts are escaped. Two cases compare the whole
 * output as one string, so a moved or renamed key fails them even where a JSON parser would see no
 * difference in order. The third looks only at the parts it is about.
 */
#include "osmirapdf/engine/queries/document_info.hpp"

#include <gtest/gtest.h>

namespace osmirapdf::engine {
namespace {

std::string written(const DocumentInfo& info) {
  // The text already there must survive, which shows that the writer appends to its output and
  // does not replace it.
  std::string out = "prefix:";
  write_document_info(info, out);
  return out;
}

// Only optional values vanish. Counts of 0, false flags and the empty font list are still written.
TEST(DocumentInfoTest, AbsentValuesLeaveTheirKeysOut) {
  EXPECT_EQ(written(DocumentInfo{}),
            "prefix:{\"pageCount\":0,\"fileSize\":0,\"linearized\":false,\"tagged\":false,"
            "\"fonts\":[],\"signatures\":0,\"contains\":{\"javascript\":false,"
            "\"attachments\":0,\"forms\":false}}");
}

TEST(DocumentInfoTest, EveryMemberInItsOrder) {
  DocumentInfo info;
  info.title = "T";
  info.author = "A";
  info.subject = "S";
  info.keywords = "K";
  info.creator = "C";
  info.producer = "P";
  info.created = "2024-03-05T07:08:09Z";
  info.modified = "2024-03-06T07:08:09+01:00";
  info.xmp = "<x/>";
  info.version = "1.7";
  // The largest 32-bit and 64-bit unsigned values must come out digit for digit; a detour through
  // a double would round the second one.
  info.page_count = 4'294'967'295u;
  info.file_size = 18'446'744'073'709'551'615u;
  info.linearized = true;
  info.tagged = true;
  info.encryption = DocumentEncryption{6, 256, "AES-256",
                                       records::PermissionSummary{true, false, true, false, true, false,
                                                                  true, false}};
  // The second font has neither name nor kind, so its object holds only the two flags.
  info.fonts = {{"Helvetica", "Type1", false, false}, {std::nullopt, std::nullopt, true, true}};
  info.signatures = 2;
  info.contains = {true, 3, true};
  EXPECT_EQ(written(info),
            "prefix:{\"title\":\"T\",\"author\":\"A\",\"subject\":\"S\",\"keywords\":\"K\","
            "\"creator\":\"C\",\"producer\":\"P\",\"created\":\"2024-03-05T07:08:09Z\","
            "\"modified\":\"2024-03-06T07:08:09+01:00\",\"xmp\":\"<x/>\",\"version\":\"1.7\","
            "\"pageCount\":4294967295,\"fileSize\":18446744073709551615,\"linearized\":true,"
            "\"tagged\":true,\"encryption\":{\"revision\":6,\"keyBits\":256,\"cipher\":"
            "\"AES-256\",\"permissions\":{\"print\":true,\"printHighQuality\":false,"
            "\"modify\":true,\"copy\":false,\"annotate\":true,\"fillForms\":false,"
            "\"accessibility\":true,\"assemble\":false}},\"fonts\":[{\"name\":\"Helvetica\","
            "\"kind\":\"Type1\",\"embedded\":false,\"subset\":false},{\"embedded\":true,"
            "\"subset\":true}],\"signatures\":2,\"contains\":{\"javascript\":true,"
            "\"attachments\":3,\"forms\":true}}");
}

TEST(DocumentInfoTest, EncryptionWithoutPermissionsAndEscapedTexts) {
  DocumentInfo info;
  // The length is given so that exactly these 12 bytes are taken. Quote, backslash, tab and the
  // two control bytes must be escaped, while the slash, 0x7f and the two UTF-8 bytes pass through
  // as they are.
  info.title = std::string("q\"b\\t\t\x01\x1f/\x7f\xc3\xa9", 12);
  info.encryption = DocumentEncryption{2, 40, "RC4", std::nullopt};
  const std::string out = written(info);
  EXPECT_TRUE(out.starts_with("prefix:{\"title\":\"q\\\"b\\\\t\\t\\u0001\\u001f/\x7f\xc3\xa9\","))
      << out;
  // The brace straight after the cipher shows that absent permissions leave no key behind, not
  // even a null.
  EXPECT_NE(out.find("\"encryption\":{\"revision\":2,\"keyBits\":40,\"cipher\":\"RC4\"},"
                     "\"fonts\""),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace osmirapdf::engine
