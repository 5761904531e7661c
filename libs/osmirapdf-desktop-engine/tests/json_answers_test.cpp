/*
 * Builds small answer values by hand, runs them through the JSON writers and compares the whole
 * text, so member order, number spelling and omitted members are all fixed by the expected
 * strings. Destinations, outline items and attachments each get a bare value beside a full one,
 * which shows what a writer leaves out when there is nothing to say. Outline nodes and attachment
 * records first pass through a converting step, outline_answer_items or attachment_answer_records,
 * and the writers take its result. The last test drives the single-field helpers inside one
 * object.
 */
#include "osmirapdf/engine/queries/json_answers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/document_error.hpp"

namespace osmirapdf::engine {
namespace {

using model::ElementId;
using model::IdKind;
using namespace model::query;

// Starts a fresh writer for each answer and ends it by moving it into take(), so no text carries
// over from one case to the next.
std::string destination(const DestinationAnswer& answer) {
  json::Writer out;
  write_destination_json(out, answer);
  return std::move(out).take();
}

TEST(JsonAnswersTest, DestinationsWriteOnlyTheViewMembersTheyHave) {
  // Infinity and NaN have no JSON spelling. The fit-rect case puts them in y0 and y1 and expects
  // null there, while its finite neighbours stay numbers.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    DestinationAnswer answer;
    const char* text;
  };
  // An absent coordinate drops its key, but a present zero does not: x0 of 0 is written as 0.0,
  // and -0.0 keeps its sign. Whole doubles keep a fraction (2.0) and large ones get a signed
  // exponent (1e+16). Page 4294967295 is the largest 32-bit unsigned value, so a writer going
  // through a signed type would fail here.
  for (const auto& [answer, text] : {
           Case{{0, ViewAt{}}, R"({"page":0,"view":{"kind":"at"}})"},
           Case{{0, ViewAt{{}, {}, 2.0}}, R"({"page":0,"view":{"kind":"at","zoom":2.0}})"},
           Case{{3, ViewAt{1.5, -0.0, {}}}, R"({"page":3,"view":{"kind":"at","x":1.5,"y":-0.0}})"},
           Case{{1, ViewFit{}}, R"({"page":1,"view":{"kind":"fit"}})"},
           Case{{1, ViewFitWidth{}}, R"({"page":1,"view":{"kind":"fit-width"}})"},
           Case{{1, ViewFitHeight{1e16}}, R"({"page":1,"view":{"kind":"fit-height","x":1e+16}})"},
           Case{{4294967295u, ViewFitRect{0, -inf, 1.5e-7, std::nan("")}},
                R"({"page":4294967295,"view":{"kind":"fit-rect","x0":0.0,"y0":null,"x1":1.5e-7,"y1":null}})"},
       }) {
    EXPECT_EQ(destination(answer), text);
  }
}

TEST(JsonAnswersTest, OutlineItemsCarryOnlyWhatTheyHave) {
  OutlineNode bare;
  bare.id = ElementId::of_object(IdKind::OutlineItem, {12, 0});
  bare.title = "";
  // Copied from the bare node, so the fields not set below, such as italic, keep their defaults
  // and must still appear as false.
  OutlineNode full = bare;
  full.id = ElementId::of_object(IdKind::OutlineItem, {13, 0});
  full.title = "T\"";
  full.open = true;
  full.target = TargetView{2, ViewFit{}};
  full.destination_name = "n";
  full.uri = "u";
  full.other_action = "Named";
  // Each channel becomes two lowercase hex digits with leading zeros kept: 0, 0x7f, 0xff gives
  // "#007fff".
  full.color = std::array<std::uint8_t, 3>{0, 0x7f, 0xff};
  full.bold = true;
  // The child goes through the same writer as a top-level item, so its text in the expected string
  // equals that of the first item. This must be set before nodes is built, since nodes takes
  // copies.
  full.children = {bare};
  const std::vector<OutlineNode> nodes = {bare, full};
  json::Writer out;
  write_outline_items_json(out, outline_answer_items(nodes));
  EXPECT_EQ(std::move(out).take(),
            R"([{"id":"o12.0","title":"","open":false,"bold":false,"italic":false,"children":[]},)"
            R"({"id":"o13.0","title":"T\"","open":true,"target":{"page":2,"view":{"kind":"fit"}},)"
            R"("destinationName":"n","uri":"u","otherAction":"Named","color":"#007fff","bold":true,)"
            R"("italic":false,"children":[{"id":"o12.0","title":"","open":false,"bold":false,)"
            R"("italic":false,"children":[]}]}])");
}

TEST(JsonAnswersTest, AttachmentsNameTheirHoldersPagesWhereTheListHasThem) {
  const ElementId page = ElementId::of_object(IdKind::Page, {3, 0});
  // This page is not in the list passed below, so holders naming it lose their "page" member but
  // are still written.
  const ElementId gone = ElementId::of_object(IdKind::Page, {30, 0});
  const ElementId annot = ElementId::of_object(IdKind::Annot, {8, 0});
  model::AttachmentRecord bare;
  bare.id = ElementId::of_object(IdKind::Attachment, {9, 0});
  model::AttachmentRecord full = bare;
  full.key = "k";
  full.name = "a.txt";
  full.description = "";
  full.mime = "text/plain";
  // The largest 64-bit unsigned value, which a detour through double or a signed integer would
  // change.
  full.size = 18'446'744'073'709'551'615u;
  syntax::PdfDate created_on;
  created_on.year = 2024;
  created_on.month = 3;
  created_on.day = 5;
  full.created = created_on;
  // The digest itself is not written; its presence alone turns hasChecksum to true.
  full.checksum = std::array<std::uint8_t, 16>{};
  full.relationship = model::AfRelationship::EncryptedPayload;
  full.embedded = true;
  full.holders = {model::EmbeddedFilesHolder{}, model::PageHolder{gone},
                  model::AnnotationHolder{page, annot}, model::FileAttachmentHolder{gone, annot},
                  model::ObjectHolder{4}, model::DocumentHolder{}};
  // The wanted page stands at indexes 1 and 2, and the annotation holder must report 1, the first
  // match.
  const std::vector<ElementId> pages = {ElementId::of_object(IdKind::Page, {2, 0}), page, page};
  const std::vector<model::AttachmentRecord> records = {bare, full};
  // The expected date comes from date_text itself, so this test checks where the date goes and
  // leaves its format open.
  const std::string created = *date_text(full.created);
  EXPECT_EQ(write_attachments_json(attachment_answer_records(records, pages)),
            R"([{"id":"e9.0","hasChecksum":false,"embedded":false,"holders":[]},)"
            R"({"id":"e9.0","key":"k","name":"a.txt","description":"","mime":"text/plain",)"
            R"("size":18446744073709551615,"created":")" +
                created +
                R"(","hasChecksum":true,"relationship":"encryptedPayload","embedded":true,)"
                R"("holders":[{"kind":"embeddedFiles"},{"kind":"page"},)"
                R"({"kind":"annotation","page":1,"annotation":"a8.0"},)"
                R"({"kind":"fileAttachment","annotation":"a8.0"},{"kind":"object"},)"
                R"({"kind":"document"}]}])");
}

TEST(JsonAnswersTest, FieldWriters) {
  json::Writer out;
  out.begin_object();
  // Here an absent string is written as null, unlike the outline and attachment writers, which
  // leave the key out. A caller choosing between the two styles changes what readers of the JSON
  // see.
  write_json_opt_str_field(out, "missing", std::nullopt);
  write_json_opt_str_field(out, "empty", std::string());
  write_json_box_field(out, "box", {0.0, 0.0, 612.0, 792.0});
  write_json_u32_list_field(out, "pages", std::vector<std::uint32_t>{0, 4294967295u});
  write_info_key_list_field(out, "fields", std::vector<InfoKey>{InfoKey::Title, InfoKey::Modified});
  write_metadata_status_field(out, "status", MetadataStatus::Malformed);
  write_json_tag_field(out, "kind", "x");
  // Writes only the key; the list writer after it supplies the value, so the two calls must stay
  // adjacent.
  begin_json_key(out, "list");
  write_json_str_list(out, std::vector<std::string>{"a", "\n"});
  write_json_number_field(out, "n", std::numeric_limits<double>::quiet_NaN());
  out.end_object();
  EXPECT_EQ(std::move(out).take(),
            R"({"missing":null,"empty":"","box":[0.0,0.0,612.0,792.0],"pages":[0,4294967295],)"
            R"("fields":["title","modified"],"status":"malformed","kind":"x","list":["a","\n"],)"
            R"("n":null})");
  // Returns a complete literal, with the surrounding quotes and the inner one escaped.
  EXPECT_EQ(json_string_literal("mis\"match"), R"("mis\"match")");
  EXPECT_EQ(error_code_text(DocumentError::page_index_out_of_range()), "page-index-out-of-range");
}

}  // namespace
}  // namespace osmirapdf::engine
