// The built-in menus description: the whole format, and the refusals of a damaged one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/desktop/menus/menu_records.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

// The fixture and the shipped description are read from the source tree through this path, so the
// tests do not depend on the folder they are started in.
const std::filesystem::path kSource = OSMIRA_DESKTOP_SOURCE_DIR;

TEST(MenusTest, ReadsEveryKindSkippingCommentsAndMenuIds) {
  const auto menus = read_menus(testing::read_file(kSource / "tests/fixtures/menus.json"));
  ASSERT_TRUE(menus) << menus.error().message;
  // The fixed indexes 0 to 4 used below are valid only because this assertion ends the test on any
  // other count.
  ASSERT_EQ(menus->menus.size(), 5u);
  const MenuJson& app = menus->menus[0];
  EXPECT_EQ(app.title, "Osmira PDF");
  EXPECT_EQ(app.on, MenuPlatform::mac);
  EXPECT_EQ(menus->menus[1].on, std::nullopt);
  // Whole items are compared here, so the absent `on` is checked along with the kind.
  EXPECT_EQ(app.items[0], (ItemJson{std::nullopt, menu_kind::Predefined{PredefinedName::about}}));
  EXPECT_EQ(app.items[1], (ItemJson{std::nullopt, menu_kind::Command{"app.check-for-updates", "Check for updates…",
                                                                     std::nullopt, std::nullopt, false}}));
  EXPECT_EQ(app.items[5].on, MenuPlatform::mac);
  const auto& view = menus->menus[2].items;
  // `std::get` throws when the variant holds another kind, so these lookups also check the kind of
  // each item without an assertion of their own.
  EXPECT_EQ(std::get<menu_kind::Command>(view[0].kind).other, "Mod++");
  EXPECT_TRUE(std::get<menu_kind::Command>(view[1].kind).check);
  EXPECT_EQ(std::get<menu_kind::Command>(view[1].kind).mac, "Mod+\\");
  const auto& appearance = std::get<menu_kind::Choices>(view[2].kind);
  ASSERT_EQ(appearance.choices.size(), 4u);
  EXPECT_EQ(appearance.choices[3], (ChoiceJson{"high-contrast", "High contrast"}));
  const auto& window = menus->menus[3].items;
  EXPECT_EQ(std::get<menu_kind::MoveToWindow>(window[1].kind).empty, "No other windows");
  EXPECT_TRUE(std::holds_alternative<menu_kind::Separator>(window[2].kind));
  EXPECT_TRUE(std::holds_alternative<menu_kind::Windows>(window[3].kind));
  const auto& help = menus->menus[4].items;
  EXPECT_EQ(std::get<menu_kind::Link>(help[0].kind).url, "https://osmira.example/help");
  EXPECT_EQ(std::get<menu_kind::Licences>(help[2].kind).title, "View licences");
  EXPECT_EQ(std::get<menu_kind::Recent>(menus->menus[1].items[1].kind).clear, "Clear menu");
}

// The description the program ships reads the same way.
TEST(MenusTest, ShippedDescriptionReads) {
  const auto menus = read_menus(testing::read_file(kSource / "menus/menus.json"));
  ASSERT_TRUE(menus) << menus.error().message;
  EXPECT_EQ(menus->menus.size(), 8u);
}

// The message is compared whole, position included, so a change to the wording or to the point
// where reading stops fails here.
TEST(MenusTest, DamagedDescriptionsAreRefusedWithWhereReadingStopped) {
  struct Case {
    std::string_view text;
    // Holds either the exact error message or the marker "(read)" for a text that must be
    // accepted.
    std::string_view refusal;
  };
  // The two accepted texts show that an unknown field such as `id` is skipped and that a menu may
  // be an array of title, on and items. Columns count from 1: in `{"menus":[{"title":"File"}]}`
  // the menu's closing brace is character 26, where the missing `items` is noticed. Faults within
  // an item are reported at the item's closing brace, so kind `tab` gives 46 although its text
  // ends at 45, while the platform `linux` is refused at its own closing quote, 35. Empty text
  // gives column 0.
  const Case cases[] = {
      {R"({"menus":[{"id":"file","title":"File","items":[]}]})", "(read)"},
      {R"({"menus":[["File",null,[]]]})", "(read)"},
      {R"({"menus":[{"title":"File","title":"File","items":[]}]})", "duplicate field `title` at line 1 column 34"},
      {R"({"menus":[{"title":"File"}]})", "missing field `items` at line 1 column 26"},
      {R"({"menus":[["File",null]]})", "invalid length 2, expected struct MenuJson with 3 elements at line 1 column 23"},
      // An enum meets a sequence: the text readers expect a name.
      {R"({"menus":[["File",[]]]})", "expected value at line 1 column 19"},
      {R"([])", "invalid length 0, expected struct MenusJson with 1 element at line 1 column 2"},
      {R"({"menus":[{"title":"T","items":[{"kind":"choices","id":"c","title":"C","choices":[["a"]]}]}]})",
       "invalid length 1, expected struct ChoiceJson with 2 elements at line 1 column 89"},
      {R"({"menus":[{"title":"T","items":[{"kind":"predefined"}]}]})",
       "missing field `name` at line 1 column 53"},
      {R"({"menus":[{"title":"T","items":[{"kind":"predefined","name":"quit"}]}]})",
       "unknown variant `quit`, expected one of `about`, `services`, `hide`, `hide-others`, `show-all`, `copy`, "
       "`select-all`, `minimize`, `zoom`, `full-screen`, `bring-all-to-front` at line 1 column 67"},
      {R"({"menus":[{"title":"T","items":[{"kind":"tab"}]}]})",
       "unknown variant `tab`, expected one of `command`, `choices`, `predefined`, `link`, `licences`, `recent`, "
       "`move-to-window`, `windows`, `separator` at line 1 column 46"},
      {R"({"menus":[{"title":"T","on":"linux","items":[]}]})",
       "unknown variant `linux`, expected `mac` or `other` at line 1 column 35"},
      {R"({"menus":[{"title":"T","items":[{"kind":"command","title":"x"}]}]})",
       "missing field `id` at line 1 column 62"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    const auto read = read_menus(c.text);
    // A successful read turns into the marker, so one comparison covers both outcomes, and a
    // damaged text that is accepted by mistake shows up as "(read)" against the expected message.
    EXPECT_EQ(read ? std::string("(read)") : read.error().message, c.refusal) << c.text;
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
