// The named resources runs of content operations use, read from operators and
// operands alone, inline images included.

#include "osmirapdf/content/edit/resource_usage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::content {
namespace {
namespace resource_usage_test {

PageContent parsed(const std::string& text) {
  const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
  auto content = parse_content(model::ElementId{}, streams, {});
  EXPECT_TRUE(content.has_value());
  return content ? std::move(*content) : PageContent{};
}

// The usage as "Category/Name" items separated by spaces.
std::string listed(const ResourceUsage& usage) {
  std::string out;
  for (const auto& [category, name] : usage) out += (out.empty() ? "" : " ") + category + "/" + name;
  return out;
}

TEST(ResourceUsageTest, OperatorsNameTheirResources) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/F1 12 Tf /F1 12 Tf /F1 10 Tf", "Font/F1"},
      {"/P0 cs /Im1 Do /GS0 gs", "ColorSpace/P0 ExtGState/GS0 XObject/Im1"},
      {"/CS1 CS /Sh sh /F10 1 Tf /F2 1 Tf", "ColorSpace/CS1 Font/F10 Font/F2 Shading/Sh"},
      {"0.5 0.2 /P1 scn /P2 SCN", "Pattern/P1 Pattern/P2"},
      {"0.5 scn /P1 0.5 scn", ""},
      {"/OC /MC0 BDC EMC /OC /MC1 DP", "Properties/MC0 Properties/MC1"},
      {"/Span <</MCID 0>> BDC EMC /OC BMC EMC /MC2 DP", ""},
      {"12 Tf Do 1 gs", ""},
      {"/Fm0 Do", "XObject/Fm0"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(listed(resource_usage(parsed(text).ops)), expected);
  }
}

TEST(ResourceUsageTest, InlineImagesNameTheirColourSpaceResource) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/CS /RGB", ""},
      {"/CS /G", ""},
      {"/ColorSpace /DeviceGray", ""},
      {"/CS /CS0", "ColorSpace/CS0"},
      {"/CS/CS0", "ColorSpace/CS0"},
      {"/ColorSpace /CS1", "ColorSpace/CS1"},
      {"", ""},
      // An indexed space names its base when that is a resource.
      {"/CS [/I /CS0 1 <000000FFFFFF>]", "ColorSpace/CS0"},
      {"/CS [/Indexed /CS2 1 <000000FFFFFF>]", "ColorSpace/CS2"},
      {"/CS [/I /RGB 1 <000000FFFFFF>]", ""},
      {"/CS [/I]", ""},
      // A string holding the letters of the data keyword does not end the dictionary.
      {"/Note (an ID here) /CS /CS3", "ColorSpace/CS3"},
  };
  for (const auto& [entries, expected] : cases) {
    SCOPED_TRACE(entries);
    const std::string text = "BI /W 1 /H 1 /BPC 8 " + entries + " ID \x01 EI";
    EXPECT_EQ(listed(resource_usage(parsed(text).ops)), expected);
  }
}

TEST(ResourceUsageTest, AnObjectsUsageIsThatOfItsOwnOperations) {
  const PageContent content = parsed("/F1 1 Tf BT /F2 1 Tf (a) Tj ET /Im0 Do");
  EXPECT_EQ(listed(object_resource_usage(content, 0)), "Font/F2");
  EXPECT_EQ(listed(object_resource_usage(content, 1)), "XObject/Im0");
  EXPECT_TRUE(object_resource_usage(content, 2).empty());
}

}  // namespace resource_usage_test
}  // namespace
}  // namespace osmirapdf::content
