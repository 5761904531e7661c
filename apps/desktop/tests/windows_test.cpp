/*
 * Tests how windows are created, ordered, themed and titled, and how document tabs move and are
 * dragged between them. A fake shell keeps windows and sent events as plain records, while the
 * Windows registry under test holds the label counter, the focus order, the system theme and the
 * waiting tabs. The fixtures build on one another: the base joins shell, registry and theme in a
 * context, the next adds two open windows and a recording mover, the last a drag and a pointer.
 * Tabs for a window whose front end has not yet asked for them wait in the registry, and
 * take_pending_tabs delivers them.
 */
#include "osmirapdf/desktop/windows/windows.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "log_capture.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/windows/tab_drag.hpp"
#include "osmirapdf/desktop/windows/window_commands.hpp"
#include "osmirapdf/json/parse.hpp"

namespace osmirapdf::desktop {
namespace {

// A shell of plain records: windows by label, in the order they were built, and every
// event sent.
class FakeShell final : public WindowShell {
 public:
  // The optional fields tell a value that was never set from one that was, so a test can prove
  // that a call was not made.
  struct Window {
    std::string label;
    WindowSettings settings;
    std::string title;
    bool visible = false;
    bool minimised = false;
    std::optional<WindowRect> frame;
    std::optional<Appearance> forced;
    // What the desktop would show when no theme is forced; window_theme prefers `forced` to it.
    Appearance reported = Appearance::light;
    std::optional<Rgba> ground;
    std::optional<Rgba> view_ground;
    std::vector<std::pair<int, int>> moves;
  };
  struct Sent {
    std::string target;
    std::string event;
    std::string payload;
    // Lets whole lists of events be compared with a single EXPECT_EQ.
    friend bool operator==(const Sent&, const Sent&) = default;
  };

  std::optional<MonitorInfo> monitor = MonitorInfo{1920, 1080, 1};
  std::optional<double> scale_at_pointer = 1.0;
  std::optional<CursorPoint> pointer;
  // Counted so that a test can prove the pointer was never asked for, not merely that its position
  // went unused.
  int pointer_reads = 0;
  bool show_fails = false;
  bool ground_fails = false;
  std::vector<Window> windows;
  std::vector<Sent> sent;
  std::vector<std::string> destroyed;
  std::vector<std::string> closes;
  std::vector<std::string> forward;

  // The pointer leads into `windows`, so building or destroying a window can make it dangle. Look
  // the window up again afterwards.
  Window* find(std::string_view label) {
    for (Window& window : windows) {
      if (window.label == label) return &window;
    }
    return nullptr;
  }
  // A visible window with its frame, as if built and shown.
  void open(std::string label, WindowRect frame = {}) {
    // The frame gets its label here, so callers pass an empty one. The copy has to precede the
    // move two lines on, which empties `label`.
    frame.label = label;
    Window window;
    window.label = std::move(label);
    window.visible = true;
    window.frame = frame;
    windows.push_back(std::move(window));
  }

  std::optional<MonitorInfo> primary_monitor() override { return monitor; }
  // The coordinates are ignored: one scale holds everywhere, and an empty value stands for a point
  // on no monitor.
  std::optional<double> monitor_scale_at(double, double) override { return scale_at_pointer; }
  std::optional<CursorPoint> pointer_position() override {
    ++pointer_reads;
    return pointer;
  }
  // The record starts out invisible, since only show_window sets `visible`. A label in use is
  // refused before anything is added.
  std::expected<void, DesktopError> build_window(const WindowSettings& settings) override {
    if (find(settings.label) != nullptr) return std::unexpected(desktop_error::Shell{ShellError{"label in use"}});
    Window window;
    window.label = settings.label;
    window.settings = settings;
    window.title = settings.title;
    window.forced = settings.theme;
    windows.push_back(std::move(window));
    return {};
  }
  std::expected<void, ShellError> show_window(std::string_view label) override {
    if (show_fails) return std::unexpected(ShellError{"cannot map"});
    find(label)->visible = true;
    return {};
  }
  void destroy_window(std::string_view label) override {
    destroyed.emplace_back(label);
    std::erase_if(windows, [&](const Window& w) { return w.label == label; });
  }
  std::expected<void, ShellError> move_window(std::string_view label, std::int32_t x, std::int32_t y) override {
    find(label)->moves.emplace_back(x, y);
    return {};
  }
  // Only notes the request. The window stays in the list, as a close that was asked for is not yet
  // carried out.
  std::expected<void, ShellError> request_close(std::string_view label) override {
    closes.emplace_back(label);
    return {};
  }
  void bring_forward(std::string_view label) override { forward.emplace_back(label); }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const Window& window : windows) labels.push_back(window.label);
    return labels;
  }
  bool has_window(std::string_view label) override { return find(label) != nullptr; }
  std::optional<std::string> window_title(std::string_view label) override { return find(label)->title; }
  std::expected<void, ShellError> set_window_title(std::string_view label, std::string_view title) override {
    Window* window = find(label);
    if (window == nullptr) return std::unexpected(ShellError{"no such window"});
    window->title = std::string(title);
    return {};
  }
  // A forced theme hides what the desktop reports; once the force is lifted, `reported` shows
  // again.
  std::optional<Appearance> window_theme(std::string_view label) override {
    const Window* window = find(label);
    return window->forced.value_or(window->reported);
  }
  std::expected<void, ShellError> set_window_theme(std::string_view label, std::optional<Appearance> theme) override {
    find(label)->forced = theme;
    return {};
  }
  std::expected<void, ShellError> set_window_background(std::string_view label, Rgba colour) override {
    // Checked before anything is stored, so a failed call leaves `ground` empty.
    if (ground_fails) return std::unexpected(ShellError{"no colour"});
    find(label)->ground = colour;
    return {};
  }
  std::expected<void, ShellError> set_view_background(std::string_view label, Rgba colour) override {
    find(label)->view_ground = colour;
    return {};
  }
  WindowFrameState window_frame(std::string_view label) override {
    const Window* window = find(label);
    return {window->visible, window->minimised, window->frame};
  }
  std::expected<void, ShellError> post_to_main(std::function<void()> task) override {
    // Runs the task at once on the calling thread, so its effects are there when the call returns
    // and tests need not wait.
    task();
    return {};
  }
  std::expected<void, ShellError> emit_to(std::string_view window, std::string_view event,
                                          std::string_view payload) override {
    // An event for a window that does not exist is an error and is not recorded, so everything in
    // `sent` went to a live window or, under "*", to all.
    if (find(window) == nullptr) return std::unexpected(ShellError{"no such window"});
    sent.push_back({std::string(window), std::string(event), std::string(payload)});
    return {};
  }
  std::expected<void, ShellError> emit_all(std::string_view event, std::string_view payload) override {
    sent.push_back({"*", std::string(event), std::string(payload)});
    return {};
  }

  std::vector<Sent> sent_of(std::string_view event) const {
    std::vector<Sent> found;
    for (const Sent& s : sent) {
      if (s.event == event) found.push_back(s);
    }
    return found;
  }
};

// The theme is read through a callback each time it is needed, so a test can change `theme`
// between calls. Shell and registry are declared before the context that is built from them.
class WindowsTest : public ::testing::Test {
 protected:
  FakeShell shell;
  Windows windows;
  Theme theme = Theme::system;
  WindowContext context{shell, windows, [this] { return theme; }};
};

// After "doc-" comes at most one plus sign, then digits only, and the number must fit 32 bits:
// 4294967295 is the largest accepted and one more gives none. Leading zeros are fine, so doc-007
// is 7.
TEST(WindowOrderTest, NumbersOnlyForDocLabelsWithDigits) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"doc-1", 1},       {"doc-+3", 3},     {"doc-007", 7}, {"doc-4294967295", 4294967295u},
      {"doc-4294967296", std::nullopt},      {"doc-", std::nullopt},  {"doc-+", std::nullopt},
      {"doc--3", std::nullopt},              {"doc-3a", std::nullopt}, {"doc-++3", std::nullopt},
      {"main", std::nullopt},                {"Doc-3", std::nullopt}, {"doc- 3", std::nullopt},
  };
  for (const auto& [label, number] : cases) EXPECT_EQ(doc_number(label), number) << label;
  // Numbers are compared as numbers; as text, "doc-10" would come before "doc-2".
  EXPECT_TRUE(window_order_less("doc-2", "doc-10"));
  EXPECT_TRUE(window_order_less("main", "doc-2"));
  // The label doc-3a has no number and so comes before every numbered one. Two labels without a
  // number are equal in order, hence the two false results below.
  EXPECT_TRUE(window_order_less("doc-3a", "doc-+3"));
  EXPECT_FALSE(window_order_less("main", "doc-3a"));
  EXPECT_FALSE(window_order_less("doc-3a", "main"));
}

// 2560 by 1440 at scale 2 is 1280 by 720 logical, and 90 percent of that is 1152 by 648. At 1920
// by 1080 the result, 1728 by 972, is cut to 1200 by 800; at 640 by 480 it is raised from 576 by
// 432. A scale of 0 or no monitor at all gives the upper bound.
TEST(WindowSizeTest, NinetyPercentOfTheLogicalMonitorWithinBounds) {
  const std::pair<std::optional<MonitorInfo>, LogicalSize> cases[] = {
      {MonitorInfo{2560, 1440, 2}, {1152, 648}},
      {MonitorInfo{1920, 1080, 1}, {1200, 800}},
      {MonitorInfo{1024, 768, 1}, {921.6, 691.2}},
      {MonitorInfo{640, 480, 1}, {640, 480}},
      {MonitorInfo{1920, 1080, 0}, {1200, 800}},
      {std::nullopt, {1200, 800}},
  };
  for (const auto& [monitor, size] : cases) {
    const LogicalSize got = default_inner_size(monitor);
    EXPECT_DOUBLE_EQ(got.width, size.width);
    EXPECT_DOUBLE_EQ(got.height, size.height);
  }
}

TEST_F(WindowsTest, AWindowIsBuiltHiddenDressedThenShown) {
  theme = Theme::dark;
  ASSERT_TRUE(create_window(context, "main", std::nullopt));
  // The reference is good only until the next window is built, as the list may then move its
  // records; nothing below uses it after that.
  const FakeShell::Window& main = shell.windows.at(0);
  EXPECT_EQ(main.settings.title, "Osmira PDF");
  EXPECT_TRUE(main.settings.centred);
  EXPECT_EQ(main.settings.theme, Appearance::dark);
  EXPECT_EQ(main.settings.minimum, (LogicalSize{640, 480}));
  EXPECT_EQ(main.ground, kDarkBackground);
  EXPECT_EQ(main.view_ground, kDarkBackground);
  EXPECT_TRUE(main.visible);
  // A centred window is not moved at all, unlike the placed one further down.
  EXPECT_TRUE(main.moves.empty());

  // Left to the desktop, the window's report becomes the system theme.
  theme = Theme::system;
  // With no monitor to measure, the inner size falls back to 1200 by 800.
  shell.monitor = std::nullopt;
  ASSERT_TRUE(create_window(context, "doc-4", PointerPlacement{904, 488}));
  const FakeShell::Window& placed = shell.windows.at(1);
  EXPECT_FALSE(placed.settings.centred);
  EXPECT_EQ(placed.settings.theme, std::nullopt);
  EXPECT_EQ(placed.settings.inner, (LogicalSize{1200, 800}));
  EXPECT_EQ(placed.ground, kLightBackground);
  EXPECT_EQ(windows.system_theme(), Appearance::light);
  EXPECT_EQ(placed.moves, (std::vector<std::pair<int, int>>{{904, 488}, {904, 488}}));
  // The label is taken, so the shell refuses the window and the error reaches the caller.
  EXPECT_FALSE(create_window(context, "main", std::nullopt));
}

// A window that was built but could not be shown must not linger unseen, so it is destroyed, and
// the other windows are not told of any change.
TEST_F(WindowsTest, AWindowThatCannotBeShownIsDestroyed) {
  shell.show_fails = true;
  const auto created = new_document_window(context, std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_EQ(app_error_text(created.error()), "the desktop shell failed: cannot map");
  EXPECT_EQ(shell.destroyed, std::vector<std::string>{"doc-1"});
  EXPECT_TRUE(shell.windows.empty());
  EXPECT_TRUE(shell.sent_of(kWindowsChangedEvent).empty());
  // The label is spent all the same.
  shell.show_fails = false;
  EXPECT_EQ(new_document_window(context, std::nullopt), "doc-2");
}

TEST_F(WindowsTest, NewLabelsFollowTheRestoredOnesAndTellEveryWindow) {
  windows.raise_label_counter(7);
  // A lower number does not set the counter back: it stays at 7 and the next label is doc-8.
  // Otherwise a new window could get the label of a restored one.
  windows.raise_label_counter(3);
  EXPECT_EQ(new_document_window(context, std::nullopt), "doc-8");
  EXPECT_EQ(shell.sent_of(kWindowsChangedEvent), (std::vector<FakeShell::Sent>{{"*", "windows://changed", "null"}}));
}

// The answer is worked out afresh on each call from the windows that exist now. With none open a
// new one is made, here doc-1.
TEST_F(WindowsTest, DocumentsGoToTheLastFocusedElseTheFirstInOrderElseANewWindow) {
  EXPECT_EQ(window_for_documents(context), "doc-1");
  shell.windows.clear();
  shell.open("doc-10");
  shell.open("doc-2");
  shell.open("doc-x");
  // Nothing has had the focus yet, so window order decides, and doc-x, having no number, comes
  // first.
  EXPECT_EQ(window_for_documents(context), "doc-x");
  shell.windows.pop_back();
  EXPECT_EQ(window_for_documents(context), "doc-2");
  windows.window_focused("doc-10");
  EXPECT_EQ(window_for_documents(context), "doc-10");
  // The focused window is gone.
  shell.windows.erase(shell.windows.begin());
  EXPECT_EQ(window_for_documents(context), "doc-2");
}

// A second focus moves a label to the front and does not add it again, so the list reads main,
// doc-1 after three calls.
TEST_F(WindowsTest, FocusOrderKeepsEachLabelOnceAndForgetsTheGone) {
  windows.window_focused("main");
  windows.window_focused("doc-1");
  windows.window_focused("main");
  EXPECT_EQ(windows.focus_order(), (std::vector<std::string>{"main", "doc-1"}));
  windows.forget_window("main");
  EXPECT_EQ(windows.last_focused_window(), "doc-1");
}

// The order comes from the labels and not from when the windows were opened: main precedes doc-10,
// though doc-10 was opened first. With only the caller open the list is empty.
TEST_F(WindowsTest, WindowListLeavesOutTheCallerInWindowOrder) {
  shell.open("main");
  EXPECT_EQ(json::compact_text(list_windows(shell, "main")), "[]");
  shell.windows.clear();
  shell.open("doc-10");
  shell.open("main");
  shell.open("doc-2");
  shell.windows[0].title = "b.pdf \u2014 Osmira PDF";
  EXPECT_EQ(json::compact_text(list_windows(shell, "doc-2")),
            R"([{"label":"main","title":""},{"label":"doc-10","title":"b.pdf — Osmira PDF"}])");
}

// Trimming covers Unicode white space too, here a no-break space and an ideographic one, and
// leaves spaces inside the name alone. A name that is empty after trimming counts as no name.
TEST_F(WindowsTest, TitlesAreTheTrimmedNameAndTheProduct) {
  const std::pair<std::optional<std::string>, std::string_view> cases[] = {
      {" report.pdf ", "report.pdf \u2014 Osmira PDF"},
      {"\u00a0a b\u3000", "a b \u2014 Osmira PDF"},
      {std::nullopt, "Osmira PDF"},
      {"", "Osmira PDF"},
      {" \t\n", "Osmira PDF"},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(window_title_for(name), title);
  shell.open("main");
  // Titles are not shortened, however long the name.
  const std::string long_name(10'000, 'x');
  ASSERT_TRUE(set_window_title(shell, "main", long_name));
  EXPECT_EQ(shell.windows[0].title, long_name + " \u2014 Osmira PDF");
  // One event for the one title that was set.
  EXPECT_EQ(shell.sent_of(kWindowsChangedEvent).size(), 1u);
  EXPECT_FALSE(set_window_title(shell, "doc-9", "x.pdf"));
}

// When the preference is dark and a window reports light, the report can only come from the
// desktop. It is stored as the system theme, and dark is forced on the window once more.
TEST_F(WindowsTest, AForcedThemeIsForcedAgainWhenTheDesktopTurns) {
  theme = Theme::dark;
  ASSERT_TRUE(create_window(context, "main", std::nullopt));
  FakeShell::Window& main = shell.windows[0];
  // Stands for a desktop that has dropped the forced theme, so that the check below proves it was
  // set again.
  main.forced = std::nullopt;
  window_prefs(context, "main", Appearance::light);
  EXPECT_EQ(windows.system_theme(), Appearance::light);
  EXPECT_EQ(main.forced, Appearance::dark);
  EXPECT_EQ(main.ground, kDarkBackground);

  // Reported as preferred: nothing stored.
  Windows fresh;
  const WindowContext other{shell, fresh, [] { return Theme::dark; }};
  // A report equal to the forced theme says nothing about the desktop, since the window may just
  // be echoing what was forced on it.
  window_prefs(other, "main", Appearance::dark);
  EXPECT_EQ(fresh.system_theme(), std::nullopt);
  // The shell has no window doc-3, so its report is ignored even though it differs from the
  // preference.
  window_prefs(other, "doc-3", Appearance::light);
  EXPECT_EQ(fresh.system_theme(), std::nullopt);

  // Under high contrast a dark report is stored, whereas under the dark preference the same report
  // was not.
  theme = Theme::high_contrast;
  window_prefs(context, "main", Appearance::dark);
  EXPECT_EQ(windows.system_theme(), Appearance::dark);
  EXPECT_EQ(main.ground, kDarkBackground);
}

TEST_F(WindowsTest, AThemePreferenceReachesEveryWindow) {
  shell.open("main");
  shell.open("doc-1");
  apply_theme_preference(context, Theme::dark);
  for (const auto& window : shell.windows) {
    EXPECT_EQ(window.forced, Appearance::dark);
    EXPECT_EQ(window.view_ground, kDarkBackground);
  }
  // Back to the desktop before any window reported one: the window's own theme.
  shell.windows[1].reported = Appearance::dark;
  apply_theme_preference(context, Theme::system);
  EXPECT_EQ(shell.windows[0].forced, std::nullopt);
  EXPECT_EQ(shell.windows[0].ground, kLightBackground);
  EXPECT_EQ(shell.windows[1].ground, kDarkBackground);
}

// The window's colour is set before the view's, and a failure ends the attempt there, with a
// single warning in the log.
TEST_F(WindowsTest, ABackgroundThatFailsOnTheWindowIsNotTriedOnTheView) {
  shell.open("main");
  shell.ground_fails = true;
  const LogCapture log(kWindowsLogTarget);
  set_window_background(shell, "main", Theme::dark, std::nullopt);
  EXPECT_EQ(shell.windows[0].view_ground, std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning could not set the window's background colour: no colour"});
}

TEST_F(WindowsTest, ShowingATabBringsItsWindowForward) {
  shell.open("doc-1");
  show_tab(shell, "doc-1", 42);
  EXPECT_EQ(shell.forward, std::vector<std::string>{"doc-1"});
  // The event goes to the one window, and its payload is the document's number as plain JSON.
  EXPECT_EQ(shell.sent_of(kTabActivateEvent), (std::vector<FakeShell::Sent>{{"doc-1", "tab://activate", "42"}}));
}

// ---- moving tabs -------------------------------------------------------------

OpenedDocument record_of(protocol::DocId doc) {
  OpenedDocument record;
  record.doc = doc;
  record.name = "Versions.pdf";
  record.size = 10;
  record.page_count = 2;
  return record;
}

// Main spans x from 0 to 800 and doc-1 from 900 to 1700, both 600 high, so points between or below
// them hit no window. Raising the counter to 1 accounts for doc-1, so the next new window is
// doc-2.
class TabMoveTest : public WindowsTest {
 protected:
  TabMoveTest() {
    shell.open("main", {"", 0, 0, 800, 600});
    shell.open("doc-1", {"", 900, 0, 800, 600});
    windows.raise_label_counter(1);
  }
  std::vector<std::string> moves;
  // When set, the mover fails before it records anything, which keeps `moves` to the moves that
  // succeeded.
  std::optional<DesktopError> refusal;
  // Both callbacks write to one list, so its order shows that a document's watch follows the
  // document and never goes ahead of it.
  TabMover mover{
      .move_document = [this](protocol::DocId doc, std::string_view source,
                              std::string_view target) -> std::expected<OpenedDocument, DesktopError> {
        if (refusal) return std::unexpected(*refusal);
        moves.push_back(std::string(source) + ">" + std::string(target));
        return record_of(doc);
      },
      .move_watch = [this](protocol::DocId, std::string_view source,
                           std::string_view target) { moves.push_back("watch " + std::string(source) + ">" +
                                                                      std::string(target)); },
  };
  std::vector<std::string> arrived(std::string_view label) const {
    std::vector<std::string> payloads;
    for (const auto& sent : shell.sent_of(kTabArrivedEvent)) {
      if (sent.target == label) payloads.push_back(sent.payload);
    }
    return payloads;
  }
};

// The document moves at once, but the arrival event is held until the target's front end has asked
// for its tabs. Sent earlier, the event could reach a page that is not yet listening.
TEST_F(TabMoveTest, TabsWaitForTheNewWindowsFrontEndAndArriveInOrder) {
  const auto target = move_document_tab(context, mover, "main", 5, move_to::NewWindow{}, json::Value(true),
                                        std::nullopt);
  ASSERT_EQ(target, "doc-2");
  // The window exists but has not asked for its tabs, so this tab joins the first in waiting.
  ASSERT_EQ(move_document_tab(context, mover, "main", 6, move_to::Window{"doc-2"}, json::Value(), std::nullopt),
            "doc-2");
  EXPECT_EQ(moves, (std::vector<std::string>{"main>doc-2", "watch main>doc-2", "main>doc-2", "watch main>doc-2"}));
  EXPECT_TRUE(arrived("doc-2").empty());
  EXPECT_EQ(shell.forward, (std::vector<std::string>{"doc-2", "doc-2"}));

  take_pending_tabs(shell, windows, "doc-2");
  const auto payloads = arrived("doc-2");
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_TRUE(payloads[0].starts_with(R"({"document":{"doc":5,"name":"Versions.pdf","size":10,"pageCount":2,)"))
      << payloads[0];
  // The view state passes through untouched: true stays true, and an empty value arrives as null.
  EXPECT_TRUE(payloads[0].ends_with(R"("view":true})")) << payloads[0];
  EXPECT_TRUE(payloads[1].ends_with(R"("view":null})")) << payloads[1];
  // Taking again delivers nothing twice, so the count stays at 2.
  take_pending_tabs(shell, windows, "doc-2");
  EXPECT_EQ(arrived("doc-2").size(), 2u);

  // Ready now: the next tab arrives at once.
  ASSERT_TRUE(move_document_tab(context, mover, "main", 7, move_to::Window{"doc-2"}, json::Value(), std::nullopt));
  EXPECT_EQ(arrived("doc-2").size(), 3u);
}

// The tab's own window, an unknown label and an empty one all get the same error, before the mover
// or the shell is asked for anything.
TEST_F(TabMoveTest, OnlyAnotherLiveWindowCanTakeATab) {
  for (const std::string_view label : {"main", "doc-9", ""}) {
    const auto moved = move_document_tab(context, mover, "main", 5, move_to::Window{std::string(label)},
                                         json::Value(), std::nullopt);
    ASSERT_FALSE(moved) << label;
    EXPECT_EQ(command_error_kind(moved.error()), "unknown-window");
  }
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(shell.sent.empty());
}

TEST_F(TabMoveTest, ARefusedMoveClosesTheWindowMadeForIt) {
  refusal = desktop_error::UnknownDocument{};
  const auto moved = move_document_tab(context, mover, "main", 5, move_to::NewWindow{}, json::Value(), std::nullopt);
  ASSERT_FALSE(moved);
  EXPECT_EQ(command_error_kind(moved.error()), "unknown-document");
  // The window was made for this tab alone, so it is asked to close when the move is refused. The
  // second attempt aims at doc-1, which was open before and is left alone; the count stays at 1.
  EXPECT_EQ(shell.closes, std::vector<std::string>{"doc-2"});
  ASSERT_FALSE(move_document_tab(context, mover, "main", 5, move_to::Window{"doc-1"}, json::Value(), std::nullopt));
  EXPECT_EQ(shell.closes.size(), 1u);
}

// The window had not asked for its tabs, so the tab was waiting. Forgetting the window drops it,
// and a later window under that label must not receive it.
TEST_F(TabMoveTest, AForgottenWindowDropsItsWaitingTabs) {
  ASSERT_TRUE(move_document_tab(context, mover, "main", 5, move_to::Window{"doc-1"}, json::Value(), std::nullopt));
  windows.forget_window("doc-1");
  take_pending_tabs(shell, windows, "doc-1");
  EXPECT_TRUE(arrived("doc-1").empty());
}

// Either order is right. If the tab is queued first, the taker finds it; if the taker comes first,
// the window counts as ready and the caller is told to deliver the tab itself. Fifty rounds give
// both orders a chance to occur.
TEST_F(TabMoveTest, AMoveRacingTheTakeIsDeliveredExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    Windows registry;
    std::vector<PendingTab> delivered;
    std::thread taker([&] {
      // Written by the thread and read by the test only after the join, so it needs no lock.
      for (PendingTab& tab : registry.take_pending("doc-1")) delivered.push_back(std::move(tab));
    });
    const bool at_once = registry.ready_or_queue("doc-1", PendingTab{record_of(1), json::Value()});
    taker.join();
    if (!at_once) {
      // A queued tab sits in exactly one place: already delivered, or still waiting when the taker
      // ran too early to see it.
      EXPECT_EQ(delivered.size() + registry.take_pending("doc-1").size(), 1u);
    } else {
      EXPECT_TRUE(delivered.empty());
    }
  }
}

// ---- dragging tabs -------------------------------------------------------------

TEST(PointerPositionsTest, UsableUnlessWaylandWithoutAnX11Backend) {
  // The arguments are the values of WAYLAND_DISPLAY and GDK_BACKEND, null when unset. Without a
  // Wayland display the second one does not matter.
  EXPECT_TRUE(pointer_positions_usable(nullptr, nullptr));
  EXPECT_TRUE(pointer_positions_usable(nullptr, "wayland"));
  EXPECT_FALSE(pointer_positions_usable("wayland-0", nullptr));
  // A variable that is set but empty still counts as a Wayland display.
  EXPECT_FALSE(pointer_positions_usable("", nullptr));
  EXPECT_FALSE(pointer_positions_usable("wayland-0", "wayland"));
  // The backend's name must match exactly, lower case included; further down, x11 also counts at
  // the head of a comma-separated list.
  EXPECT_FALSE(pointer_positions_usable("wayland-0", "X11"));
  EXPECT_TRUE(pointer_positions_usable("wayland-0", "x11"));
  EXPECT_TRUE(pointer_positions_usable("wayland-0", "x11,wayland"));
  EXPECT_FALSE(pointer_positions_usable("wayland-0", "x11\xff"));
}

TEST(NewWindowCornerTest, NinetySixLeftTwelveUpInLogicalPixels) {
  EXPECT_EQ(new_window_corner({1000, 500}, 1), (PointerPlacement{904, 488}));
  // The offsets grow with the scale: 1000 - 96 * 2 = 808 and 500 - 12 * 2 = 476.
  EXPECT_EQ(new_window_corner({1000, 500}, 2), (PointerPlacement{808, 476}));
  // Halves round away from zero: 4.5 becomes 5 and 0.5 becomes 1, while -0.5 in the next line
  // becomes -1.
  EXPECT_EQ(new_window_corner({100.5, 12.5}, 1), (PointerPlacement{5, 1}));
  EXPECT_EQ(new_window_corner({95.5, 11.5}, 1), (PointerPlacement{-1, -1}));
  EXPECT_EQ(new_window_corner({95.4, -0.5}, 1), (PointerPlacement{-1, -13}));
  // Values out of range stop at the limits of a 32-bit integer. The lowest is written as a
  // subtraction because 2147483648 alone does not fit an int.
  EXPECT_EQ(new_window_corner({1e12, -1e12}, 1), (PointerPlacement{2147483647, -2147483647 - 1}));
  // A coordinate that is not a number becomes 0, and the other is still worked out: 50 - 12 = 38.
  EXPECT_EQ(new_window_corner({std::nan(""), 50}, 1), (PointerPlacement{0, 38}));
}

TEST_F(TabMoveTest, FramesPutTheFocusedFirstAndLeaveOutHiddenAndMinimised) {
  shell.open("doc-3", {"", 0, 0, 100, 100});
  shell.open("doc-4", {"", 0, 0, 100, 100});
  shell.windows[2].minimised = true;
  shell.windows[3].visible = false;
  windows.window_focused("doc-1");
  // The latest focus belongs to a label without a window; it has to be skipped, so doc-1 comes
  // first.
  windows.window_focused("gone");
  std::vector<std::string> labels;
  for (const WindowRect& frame : window_frames(shell, windows)) labels.push_back(frame.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"doc-1", "main"}));
}

// In these tests document 5 is dropped from main, so a release over main itself means that nothing
// moves.
class TabDropTest : public TabMoveTest {
 protected:
  TabDrag drag;
  // The target's label, "stays", or the error's kind after a "!".
  std::string drop(CursorPoint at, bool outside) {
    shell.pointer = at;
    const auto dropped = drop_dragged_tab(context, mover, drag, "main", 5, json::Value(), outside);
    // The mark keeps an error apart from a window's label, so that one string can carry all three
    // outcomes.
    if (!dropped) return "!" + std::string(command_error_kind(dropped.error()));
    return dropped->value_or("stays");
  }
};

TEST_F(TabDropTest, AReleaseGoesToTheWindowUnderThePointerOrANewOneThere) {
  // The pointer's position outweighs the flag: over its own window the tab stays even though the
  // page reports a release outside.
  EXPECT_EQ(drop({10, 10}, true), "stays");
  EXPECT_EQ(drop({950, 10}, true), "doc-1");
  // Below both windows, as they end at y = 600. A new window is made although the flag is false,
  // with its corner at 1000 - 96 = 904 and 700 - 12 = 688.
  EXPECT_EQ(drop({1000, 700}, false), "doc-2");
  EXPECT_EQ(shell.find("doc-2")->moves, (std::vector<std::pair<int, int>>{{904, 688}, {904, 688}}));
  // No monitor lies under the pointer, so there is no place for a new window and the tab stays.
  shell.scale_at_pointer = std::nullopt;
  shell.windows.clear();
  EXPECT_EQ(drop({1000, 700}, false), "stays");
}

// Main and doc-5 cover the same area, so the focus order alone decides. When main is the most
// recent, the tab lands on its own window and stays.
TEST_F(TabDropTest, OverlappingWindowsGoToTheOneFocusedMostRecently) {
  shell.open("doc-5", {"", 0, 0, 800, 600});
  windows.window_focused("doc-5");
  EXPECT_EQ(drop({10, 10}, true), "doc-5");
  windows.window_focused("main");
  EXPECT_EQ(drop({10, 10}, true), "stays");
}

TEST_F(TabDropTest, WithoutAPointerOnlyAReleaseOutsideMakesAWindow) {
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  ::unsetenv("GDK_BACKEND");
  // The pointer lies over doc-1, but its position cannot be used here, so the page's flag alone
  // decides. EXPECT lets the test run on after a failure, which matters because the variable must
  // be unset again for later tests in this process.
  EXPECT_EQ(drop({950, 10}, false), "stays");
  EXPECT_EQ(drop({950, 10}, true), "doc-2");
  // With no pointer position there is no corner to move to, so the new window is not placed.
  EXPECT_TRUE(shell.find("doc-2")->moves.empty());
  EXPECT_EQ(shell.pointer_reads, 0);
  ::unsetenv("WAYLAND_DISPLAY");
}

TEST_F(TabDropTest, ANewWindowOnAScaledMonitorSitsBesideThePointerInScreenPixels) {
  // Doc-1 covers the release point (1000, 500) and would take the tab itself.
  std::erase_if(shell.windows, [](const auto& window) { return window.label == "doc-1"; });
  shell.scale_at_pointer = 2.0;
  EXPECT_EQ(drop({1000, 500}, false), "doc-2");
  const auto& moves = shell.find("doc-2")->moves;
  // Needed because the loop below would pass without checking anything if the list were empty.
  ASSERT_FALSE(moves.empty());
  for (const auto& move : moves) EXPECT_EQ(move, (std::pair<int, int>{808, 476}));
}

// What the rows refuse before a drag or a move starts, as the page reads it.
TEST_F(TabDropTest, TheRowsRefuseMalformedTargetsAndAMissingOutside) {
  StateRegistry registry;
  CommandTable table;
  register_window_commands(table, registry, context, drag, mover);
  // Jobs run at once on this thread, so `answer` is filled in before the lambda below returns it.
  const SpawnFn run = [](std::function<void()> job) { job(); };
  const auto call = [&](std::string name, std::string_view args) {
    std::string answer;
    auto reply = std::make_shared<CommandReply>([&](std::string text) { answer = std::move(text); });
    EXPECT_TRUE(dispatch_command(
        table, Invocation{.window = "main", .name = std::move(name), .args = *CommandArgs::parse(args), .reply = reply},
        run));
    return answer;
  };
  const std::tuple<std::string, std::string_view, std::string> cases[] = {
      {"move_tab", R"({"doc":5,"to":{"to":"elsewhere"},"view":null})",
       "invalid args `to` for command `move_tab`: unknown variant `elsewhere`, expected `newWindow` or `window`"},
      {"move_tab", R"({"doc":5,"to":"newWindow"})",
       "invalid args `to` for command `move_tab`: invalid type: string \"newWindow\", expected adjacently tagged "
       "enum MoveTo"},
      {"tab_drag_end", R"({"doc":5,"view":null})",
       "invalid args `outside` for command `tab_drag_end`: command tab_drag_end missing required key outside"},
      {"tab_drag_end", R"({"doc":5,"view":null,"outside":"yes"})",
       "invalid args `outside` for command `tab_drag_end`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [name, args, refusal] : cases) EXPECT_EQ(call(name, args), bridge_rejection_text(refusal)) << args;
  EXPECT_TRUE(moves.empty());
  // The arguments are rejected before the command starts: no pointer is read, no document moves
  // and no window is made.
  EXPECT_EQ(shell.pointer_reads, 0);
  EXPECT_EQ(shell.windows.size(), 2u);
}

TEST_F(TabDropTest, AFailedMoveIsTheAnswerAndTheTabStays) {
  refusal = desktop_error::UnknownDocument{};
  // Doc-1 lies under the pointer and is a valid target, so the error comes from the mover, and the
  // caller gets it instead of a label.
  EXPECT_EQ(drop({950, 10}, true), "!unknown-document");
}

// A drag is known by window and document together, so an end that matches just one of them is
// ignored. Starting another drag sets the old one's flag, which stays readable through the handle
// that start returned.
TEST(TabDragTest, OnlyTheMatchingEndStopsTheDragAndANewStartStopsTheOld) {
  TabDrag drag;
  const StopFlag first = drag.start("main", 1);
  drag.finish("main", 2);
  drag.finish("doc-1", 1);
  EXPECT_FALSE(first->load());
  const StopFlag second = drag.start("main", 2);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  drag.finish("main", 2);
  EXPECT_TRUE(second->load());
  // Twice, or with no drag at all: nothing happens.
  drag.finish("main", 2);
}

}  // namespace
}  // namespace osmirapdf::desktop
