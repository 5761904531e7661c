// The metadata packet of every corpus file: its bytes against qpdf's, its properties
// against a general XML reader's, and its UTF-16 forms against its UTF-8 form.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/xmp_reader.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "reader_fixture.hpp"
#include "xmp_fixture.hpp"

namespace osmirapdf::model {
namespace {

using testing::utf16;

namespace fs = std::filesystem;
using json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;

// Our properties in the helper's terms: one list per block of [namespace, local name,
// shape], where every form the reader keeps whole is {}.
json our_properties(const ParsedPacket& packet) {
  json blocks = json::array();
  for (std::size_t i = 0; i < packet.blocks.size(); ++i) blocks.push_back(json::array());
  for (const PacketProperty& property : packet.properties) {
    json shape = json::object();
    if (const auto* text = property.value.as_text()) {
      shape["text"] = text->value;
    } else if (const auto* array = property.value.as_array()) {
      static constexpr const char* kKinds[] = {"Alt", "Seq", "Bag"};
      shape["array"] = kKinds[static_cast<int>(array->kind)];
      json langs = json::array();
      for (const ArrayItem& item : array->items) langs.push_back(item.language ? json(*item.language) : json());
      shape["langs"] = langs;
    }
    blocks[property.block].push_back(json::array({property.namespace_uri, property.local_name, shape}));
  }
  return blocks;
}

// The helper's list, with the shapes our reader keeps whole made {}.
json reference_properties(json blocks) {
  for (json& block : blocks) {
    for (json& property : block) {
      if (property[2].contains("attributes")) property[2] = json::object();
    }
  }
  return blocks;
}

TEST(XmpCorpusTest, PacketsEqualQpdfsBytesAndAGeneralReadersProperties) {
  std::size_t packets = 0;
  for (const fs::path& file : corpus_files()) {
    SCOPED_TRACE(file.filename().string());
    const cos::Reader reader = testing::open_bytes(read_file(file));
    const auto root = cos::catalog(reader);
    ASSERT_TRUE(root.has_value());
    const syntax::Object* entry = syntax::dict_get(**root, "Metadata");
    const auto bytes = read_metadata_bytes(reader);
    ASSERT_TRUE(bytes.has_value());
    if (entry == nullptr) {
      EXPECT_FALSE(bytes->has_value());
      continue;
    }
    ASSERT_NE(entry->as_reference(), nullptr);
    const auto shown = cached_command({"qpdf", "--show-object=" + std::to_string(entry->as_reference()->number),
                                       "--filtered-stream-data", file.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(shown));
    ASSERT_TRUE(bytes->has_value());
    EXPECT_EQ(**bytes, shown.output);
    ++packets;

    const auto reading = read_xmp_metadata(reader);
    ASSERT_TRUE(reading.has_value());
    ASSERT_TRUE(std::holds_alternative<ParsedPacket>(*reading));
    for (const cos::Warning& warning : cos::recorded_warnings(reader))
      EXPECT_NE(warning.code_text(), "xmp-invalid");
    const ParsedPacket& packet = std::get<ParsedPacket>(*reading);

    const fs::path kept = osmirapdf::testing::kept_file(**bytes, "packet.xmp");
    const auto listed = cached_command({osmirapdf::testing::python3(), OSMIRA_XMP_PROPERTIES_HELPER, kept.string()});
    ASSERT_EQ(listed.exit_code, 0);
    const json ours = our_properties(packet);
    EXPECT_EQ(ours, reference_properties(json::parse(listed.output)));

    for (const auto& [big_endian, mark] : {std::pair{false, true}, std::pair{true, false}}) {
      const auto wide = parse_xmp_packet(utf16(packet.text, big_endian, mark));
      ASSERT_TRUE(wide.has_value());
      EXPECT_TRUE(wide->source_was_utf16);
      EXPECT_EQ(our_properties(*wide), ours);
    }
  }
  EXPECT_GT(packets, 0u);
}

}  // namespace
}  // namespace osmirapdf::model
