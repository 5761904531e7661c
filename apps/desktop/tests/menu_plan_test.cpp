// The planned menu bar from the shipped description and the live state, the
// accelerator texts, and the decoding of picked items.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/menus/menu_plan.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::desktop {
namespace {

const std::filesystem::path kPlanSource = OSMIRA_DESKTOP_SOURCE_DIR;

// A failed read is recorded and an empty description returned, so the calling test carries on and
// may report further failures. The error is read only when the check fails, since the streamed
// message is not evaluated otherwise.
MenusJson shipped_menus() {
  auto menus = read_menus(testing::read_file(kPlanSource / "menus/menus.json"));
  EXPECT_TRUE(menus) << menus.error().message;
  return menus ? *menus : MenusJson{};
}

// Every Item of the tree by native id, submenus included.
void collect_items(const std::vector<PlannedItem> &items,
                   std::vector<planned::Item> &out) {
  // Goes depth first, so the items come out in the order they appear in the menus. A submenu adds
  // its contents but no entry of its own; separators and predefined entries are passed over.
  for (const PlannedItem &item : items) {
    if (const auto *leaf = std::get_if<planned::Item>(&item.value))
      out.push_back(*leaf);
    if (const auto *sub = std::get_if<planned::Submenu>(&item.value))
      collect_items(sub->items, out);
  }
}

// The items are copied into the result, so it stays usable after the menus it came from are gone,
// as when a test passes a temporary plan.
std::vector<planned::Item>
planned_items(const std::vector<PlannedMenu> &menus) {
  std::vector<planned::Item> out;
  for (const PlannedMenu &menu : menus)
    collect_items(menu.items, out);
  return out;
}

// The pointer leads into the given vector and holds only while that vector lives unchanged. The
// first match wins, and null means that no item has the id.
const planned::Item *item_by_id(const std::vector<planned::Item> &items,
                                std::string_view id) {
  for (const planned::Item &item : items) {
    if (item.native_id == id)
      return &item;
  }
  return nullptr;
}

// Returns a reference into the given menus, so they must outlive its use. A missing title fails
// the test but still gives the caller an empty menu to read.
const PlannedMenu &menu_titled(const std::vector<PlannedMenu> &menus,
                               std::string_view title) {
  for (const PlannedMenu &menu : menus) {
    if (menu.title == title)
      return menu;
  }
  // Static so that the returned reference stays valid after the function ends.
  static const PlannedMenu none;
  ADD_FAILURE() << "no menu " << title;
  return none;
}

// A label per entry: items by text, submenus by title, "-" for separators.
std::vector<std::string> plan_outline(const std::vector<PlannedItem> &items) {
  // An entry holds one kind at a time, so at most one of these branches adds a label. A predefined
  // entry is labelled with the number of its enum value, which lets a test build the expected
  // label from the enum itself.
  std::vector<std::string> out;
  for (const PlannedItem &item : items) {
    if (const auto *leaf = std::get_if<planned::Item>(&item.value))
      out.push_back(leaf->text);
    if (const auto *sub = std::get_if<planned::Submenu>(&item.value))
      out.push_back(sub->title + " >");
    if (std::holds_alternative<planned::Separator>(item.value))
      out.push_back("-");
    if (const auto *predefined =
            std::get_if<planned::Predefined>(&item.value)) {
      out.push_back("predefined " +
                    std::to_string(static_cast<int>(predefined->name)));
    }
  }
  return out;
}

// Plans the bar from an empty context: no focused window, no report, no recent files and no
// windows. The checks look mostly at the ends of each menu, where leftover separators would show.
TEST(MenuPlanTest, TheShippedBarOnLinux) {
  const auto menus = plan_menus(shipped_menus(), MenuContext{});
  std::vector<std::string> titles;
  for (const PlannedMenu &menu : menus)
    titles.push_back(menu.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Go",
                                              "&Tools", "&Window", "&Help"}));

  const auto file = plan_outline(menu_titled(menus, "&File").items);
  // Stops the test here if there are too few entries, because the next line indexes the second
  // from the end.
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[file.size() - 2], "-");
  EXPECT_EQ(file.back(), "Quit Osmira PDF");
  const auto edit = plan_outline(menu_titled(menus, "&Edit").items);
  EXPECT_EQ(edit.back(), "Settings…");
  const auto view = plan_outline(menu_titled(menus, "&View").items);
  EXPECT_EQ(view.back(), "Accent colour >");
  // No window: the separator before the empty window list goes too.
  const auto window = plan_outline(menu_titled(menus, "&Window").items);
  EXPECT_EQ(window.back(), "Move tab to window >");
  EXPECT_EQ(window.front(), "predefined " + std::to_string(static_cast<int>(
                                                PredefinedName::minimize)));

  // Looks the items up by native id over the whole bar, so the accelerator checks do not depend on
  // which menu or submenu holds a command.
  const auto items = planned_items(menus);
  const std::vector<std::pair<std::string, std::string>> accelerators{
      {"cmd:view.zoom-in", "Ctrl+Equal"},
      {"cmd:view.zoom-out", "Ctrl+Minus"},
      {"cmd:app.settings", "Ctrl+Comma"},
      {"cmd:view.focus-mode", "Ctrl+Backslash"},
      {"cmd:nav.back", "Alt+ArrowLeft"},
      {"cmd:help.shortcuts", "F1"},
      {"cmd:edit.redo", "Ctrl+Y"},
      {"cmd:tab.previous", "Ctrl+Shift+Tab"},
      {"cmd:find.next", "F3"},
      {"cmd:find.previous", "Shift+F3"}};
  for (const auto &[id, accelerator] : accelerators) {
    const planned::Item *item = item_by_id(items, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->accelerator, accelerator) << id;
  }
  EXPECT_EQ(item_by_id(items, "cmd:file.open")->accelerator, "Ctrl+O");
  // A choice inside a command has an id of the form command=value, and this one carries no
  // accelerator.
  EXPECT_EQ(item_by_id(items, "cmd:view.page-layout=two-up")->accelerator,
            std::nullopt);
}

// Runs the same description against three contexts: no focused window, a focused window that has
// not reported, and a focused window with a report.
TEST(MenuPlanTest, EnabledAndMarksFollowTheFocusedReport) {
  const MenusJson description = shipped_menus();
  // Each case lists just the ids that tell it apart from the others; the remaining items of the
  // bar are not checked.
  struct Case {
    std::string name;
    MenuContext context;
    std::vector<std::pair<std::string, bool>> enabled;
    std::vector<std::pair<std::string, CheckState>> marks;
  };
  // With no window focused, a few commands such as file.open and app.quit stay enabled. Once a
  // window is focused its report decides, so before it arrives even those two are disabled. In the
  // third case "two-up" marks the item view.page-layout=two-up and leaves the other two layouts
  // clear, though the single layout is still enabled.
  const std::vector<Case> cases{
      {"no focused window",
       {},
       {{"cmd:file.open", true},
        {"cmd:window.new", true},
        {"cmd:app.quit", true},
        {"cmd:file.save", false},
        {"cmd:view.page-layout=single", false},
        {"link:https://osmira.example/help", true},
        {"licences", true}},
       {{"cmd:view.focus-mode", CheckState::clear},
        {"cmd:file.save", CheckState::none}}},
      {"focused, not reported",
       {.focused = "main", .windows = {{"main", "One"}}},
       {{"cmd:file.open", false},
        {"cmd:app.quit", false},
        {"cmd:view.page-layout=two-up", false}},
       {{"cmd:view.page-layout=two-up", CheckState::clear},
        {"window:main", CheckState::set}}},
      {"a report",
       {.focused = "main",
        .focused_states =
            std::vector<CommandState>{
                {"file.save", true, std::nullopt},
                {"view.focus-mode", true, Checked(true)},
                {"view.page-layout", true, Checked(std::string("two-up"))},
                {"view.theme", true, Checked(true)},
                {"view.toggle-sidebar", true, Checked(std::string("yes"))}},
        .windows = {{"main", "One"}}},
       // Ids the report leaves out are disabled.
       {{"cmd:file.save", true},
        {"cmd:file.open", false},
        {"cmd:view.page-layout=single", true}},
       {{"cmd:view.focus-mode", CheckState::set},
        {"cmd:view.page-layout=two-up", CheckState::set},
        {"cmd:view.page-layout=single", CheckState::clear},
        {"cmd:view.page-layout=continuous", CheckState::clear},
        // A flag for a choices command and a text for a check command mark
        // nothing.
        {"cmd:view.theme=dark", CheckState::clear},
        {"cmd:view.toggle-sidebar", CheckState::clear}}},
  };
  // The case name goes into each message, since the same id occurs in several cases. A missing id
  // ends the whole test, because the pointer is dereferenced on the next line.
  for (const Case &c : cases) {
    const auto items = planned_items(plan_menus(description, c.context));
    for (const auto &[id, enabled] : c.enabled) {
      const planned::Item *item = item_by_id(items, id);
      ASSERT_NE(item, nullptr) << c.name << ": " << id;
      EXPECT_EQ(item->enabled, enabled) << c.name << ": " << id;
    }
    for (const auto &[id, check] : c.marks) {
      const planned::Item *item = item_by_id(items, id);
      ASSERT_NE(item, nullptr) << c.name << ": " << id;
      EXPECT_EQ(item->check, check) << c.name << ": " << id;
    }
  }
}

// Covers the lists built from the context: the recent files, the targets a tab can move to, and
// the open windows at the end of the Window menu.
TEST(MenuPlanTest, RecentAndWindowLists) {
  const MenusJson description = shipped_menus();
  // Returns a copy, which lets the fallback for a missing title be a local empty submenu.
  const auto submenu = [](const std::vector<PlannedMenu> &menus,
                          std::string_view menu, std::string_view title) {
    for (const PlannedItem &item : menu_titled(menus, menu).items) {
      if (const auto *sub = std::get_if<planned::Submenu>(&item.value);
          sub != nullptr && sub->title == title) {
        return *sub;
      }
    }
    ADD_FAILURE() << "no submenu " << title;
    return planned::Submenu{};
  };

  const auto empty =
      plan_menus(description,
                 MenuContext{.focused = "main", .windows = {{"main", "One"}}});
  const auto no_recent = submenu(empty, "&File", "Open recent");
  // Must hold before items[0] is read. An empty list is shown as a single disabled placeholder,
  // and its native id is one that decodes to no action.
  ASSERT_EQ(no_recent.items.size(), 1u);
  EXPECT_EQ(std::get<planned::Item>(no_recent.items[0].value),
            (planned::Item{.native_id = "recent:none",
                           .text = "No recent files",
                           .enabled = false}));
  // The only window is the focused one, so there is nowhere to move a tab and the placeholder
  // stands in for the list.
  const auto alone = submenu(empty, "&Window", "Move tab to window");
  EXPECT_EQ(plan_outline(alone.items),
            std::vector<std::string>{"No other windows"});
  EXPECT_FALSE(std::get<planned::Item>(alone.items[0].value).enabled);

  // Three windows with the middle one focused, and a report that allows moving the tab. This shows
  // the current window treated differently from the windows on either side of it.
  MenuContext three{
      .focused = "doc-1",
      .focused_states = std::vector<CommandState>{{"tab.move-to-new-window",
                                                   true, std::nullopt}},
      .recent = {{"r1", "a.pdf"}, {"r2", "b.pdf"}},
      .windows = {{"main", "One"}, {"doc-1", "Two"}, {"doc-2", "Three"}}};
  const auto full = plan_menus(description, three);
  EXPECT_EQ(plan_outline(submenu(full, "&File", "Open recent").items),
            (std::vector<std::string>{"a.pdf", "b.pdf", "-", "Clear menu"}));
  const auto items = planned_items(full);
  EXPECT_TRUE(item_by_id(items, "recent:r1")->enabled);
  EXPECT_TRUE(item_by_id(items, "recent-clear")->enabled);
  EXPECT_TRUE(item_by_id(items, "move:main")->enabled);
  // doc-1 is the focused window, which already holds the tab, so it is listed but disabled.
  EXPECT_FALSE(item_by_id(items, "move:doc-1")->enabled);
  EXPECT_TRUE(item_by_id(items, "move:doc-2")->enabled);
  const auto window = plan_outline(menu_titled(full, "&Window").items);
  // The last four entries are the separator and the three windows in context order. Stepping back
  // four from the end needs a menu with at least that many entries.
  EXPECT_EQ(std::vector<std::string>(window.end() - 4, window.end()),
            (std::vector<std::string>{"-", "One", "Two", "Three"}));
  EXPECT_EQ(item_by_id(items, "window:doc-1")->check, CheckState::set);
  EXPECT_EQ(item_by_id(items, "window:main")->check, CheckState::clear);

  // Only the report changes. The windows are the same, yet main and doc-2 are now disabled, so a
  // move target needs both another window and an enabled tab.move-to-new-window.
  three.focused_states = std::vector<CommandState>{
      {"tab.move-to-new-window", false, std::nullopt}};
  const auto unmovable = planned_items(plan_menus(description, three));
  EXPECT_FALSE(item_by_id(unmovable, "move:main")->enabled);
  EXPECT_FALSE(item_by_id(unmovable, "move:doc-2")->enabled);
}

// Checks the collapsing first by itself on hand-built lists, then as part of planning a whole bar.
TEST(MenuPlanTest, SeparatorsCollapseAtTheTopLevelOnly) {
  const PlannedItem sep{planned::Separator{}};
  const PlannedItem a{planned::Item{.native_id = "cmd:a", .text = "a"}};
  const PlannedItem b{planned::Item{.native_id = "cmd:b", .text = "b"}};
  // Two separators in a row inside a submenu. The last case below expects this entry back
  // unchanged, so collapsing does not reach into submenus.
  const PlannedItem inner{planned::Submenu{.title = "s", .items = {sep, sep}}};
  // Each pair is the list given and the list expected. In the third, the two leading separators
  // go, the two between a and b become one, and the trailing one goes, leaving a, separator, b. A
  // list of separators alone becomes empty.
  const std::vector<
      std::pair<std::vector<PlannedItem>, std::vector<PlannedItem>>>
      cases{
          {{}, {}},
          {{sep}, {}},
          {{sep, sep, a, sep, sep, b, sep}, {a, sep, b}},
          {{a, sep, inner, sep}, {a, sep, inner}},
      };
  for (const auto &[given, kept] : cases)
    EXPECT_EQ(collapse_separators(given), kept);

  // After the platform filter: the "mac" item between two separators leaves
  // one.
  const auto read = read_menus(R"({"menus":[{"title":"T","items":[
      {"kind":"separator"},{"kind":"command","id":"a","title":"A"},{"kind":"separator"},
      {"kind":"predefined","name":"zoom","on":"mac"},{"kind":"separator"},
      {"kind":"command","id":"b","title":"B","on":"other"},{"kind":"separator","on":"other"}]},
      {"title":"M","on":"mac","items":[]}]})");
  ASSERT_TRUE(read) << read.error().message;
  // The filter drops the "mac" entries and keeps the "other" ones, leaving separator, A,
  // separator, separator, B, separator. Collapsing then gives A, separator, B. Doing it before the
  // filter would leave two separators side by side where the zoom entry had stood. The menu M is
  // dropped whole, hence the size of one.
  const auto menus = plan_menus(*read, MenuContext{});
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(plan_outline(menus[0].items),
            (std::vector<std::string>{"A", "-", "B"}));
}

// Two conversions are checked in turn: from the description's notation to key names, and from
// those names to the GTK form. For example, "Mod+\" becomes "Ctrl+Backslash" and then
// "<Control>backslash".
TEST(MenuPlanTest, Accelerators) {
  // The plus sign both joins the parts and can be the key. In "Mod++" the last plus is the key and
  // gives Equal, the same result as "Mod+=". In "Mod++Shift+K" another key follows, so the doubled
  // plus adds nothing and the result is Ctrl+Shift+K.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"Mod+Shift+S", "Ctrl+Shift+S"},
      {"Mod++", "Ctrl+Equal"},
      {"Mod+-", "Ctrl+Minus"},
      {"Mod+,", "Ctrl+Comma"},
      {"Mod+\\", "Ctrl+Backslash"},
      {"Mod+[", "Ctrl+BracketLeft"},
      {"Mod+]", "Ctrl+BracketRight"},
      {"Mod+.", "Ctrl+Period"},
      {"Mod+/", "Ctrl+Slash"},
      {"Mod+=", "Ctrl+Equal"},
      {"Alt+ArrowLeft", "Alt+ArrowLeft"},
      {"Ctrl+Shift+Tab", "Ctrl+Shift+Tab"},
      {"F1", "F1"},
      {"++", "Equal"},
      {"Mod++Shift+K", "Ctrl+Shift+K"},
      {"Mod+0", "Ctrl+0"},
  };
  for (const auto &[text, converted] : cases)
    EXPECT_EQ(convert_accelerator(text), converted) << text;

  // GTK texts put modifiers in angle brackets and use other key names: S becomes a lower-case s
  // and ArrowLeft becomes Left. The result is nullopt for the Meta modifier and for a text that
  // ends without a key.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>>
      gtk{
          {"Ctrl+Shift+S", "<Control><Shift>s"},
          {"Ctrl+Equal", "<Control>equal"},
          {"Ctrl+Backslash", "<Control>backslash"},
          {"Alt+ArrowLeft", "<Alt>Left"},
          {"Ctrl+Shift+Tab", "<Control><Shift>Tab"},
          {"F1", "F1"},
          {"Ctrl+0", "<Control>0"},
          {"Meta+K", std::nullopt},
          {"Ctrl+", std::nullopt},
      };
  for (const auto &[converted, form] : gtk)
    EXPECT_EQ(gtk_accelerator(converted), form) << converted;
}

// Decoding turns a native id back into the action to carry out, so these prefixes must stay in
// step with the ids that planning gives the items.
TEST(MenuPlanTest, DecodingNativeIds) {
  using namespace menu_action;
  // Only the first "=" splits a command from its value, so "a=b=c" gives a with "b=c", and "a="
  // gives an empty value, not a missing one. A link likewise keeps its later colons. Clearing the
  // recent list and moving a tab come back as ordinary commands. The placeholder ids, unknown ids
  // and the empty id are ignored.
  const std::vector<std::pair<std::string_view, MenuAction>> cases{
      {"cmd:file.save", Command{"file.save", std::nullopt}},
      {"cmd:a=b=c", Command{"a", "b=c"}},
      {"cmd:a=", Command{"a", ""}},
      {"cmd:view.page-layout=two-up", Command{"view.page-layout", "two-up"}},
      {"licences", Licences{}},
      {"recent-clear", Command{"file.clear-recent", std::nullopt}},
      {"move:none", Ignore{}},
      {"recent:none", Ignore{}},
      {"move:doc-2", Command{"tab.move-to-window", "doc-2"}},
      {"window:doc-2", Window{"doc-2"}},
      {"recent:r1", Recent{"r1"}},
      {"link:https://x.test/a:b", Link{"https://x.test/a:b"}},
      {"foo", Ignore{}},
      {"other:thing", Ignore{}},
      {"", Ignore{}},
  };
  for (const auto &[id, action] : cases)
    EXPECT_EQ(decode_menu_id(id), action) << id;
}

} // namespace
} // namespace osmirapdf::desktop
