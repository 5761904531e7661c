#!/usr/bin/env python3
"""The native menu bar: its shape as GTK exports it, the items following the focused
window's report, accelerators and the keyboard's way through the bar reaching that
window's front end, the licence notices handed to the desktop's launcher, and no way
for another process to pick an item."""

import ast
import atexit
import json
import os
import shutil
import stat
import subprocess
import tempfile
import time

import harness
from x_screen import geometry, menu_keys, move_pointer, window_ids, x_tool

APP_PATH = "/" + harness.APP_ID.replace(".", "/")
MENU_LOG = os.path.join(tempfile.gettempdir(), f"osmira-menus-{os.getpid()}.log")
# The launcher the program finds first on its PATH: it records what it was given.
LAUNCHER_DIR = tempfile.mkdtemp(prefix="osmira-launcher-")
atexit.register(shutil.rmtree, LAUNCHER_DIR, True)
LAUNCHED = os.path.join(LAUNCHER_DIR, "launched")
# Files the program remembers from an earlier run, in its recent list from the start.
REMEMBERED = [os.path.join(LAUNCHER_DIR, name) for name in ("first_seen.pdf", "second.pdf")]
RECENT_JSON = json.dumps({"version": 1, "entries": [
    {"id": f"r{n}", "path": path, "name": os.path.basename(path), "size": 9, "lastOpened": 1_700_000_000_000 - n}
    for n, path in enumerate(REMEMBERED)]})

# The Linux bar, row by row: "--" a separator, a list the submenu of the row before.
LINUX_ROWS = {
    "_File": ["Open a file…", "Open recent", ["No recent files"], "--",
              "New window", "Close tab", "Close window", "--",
              "Save", "Save as…", "Save a copy…", "Document properties…", "Initial view…", "Sanitise document…",
              "Protect document…", "Remove protection…", "Enter the permissions password…", "--",
              "Print…", "--", "Quit Osmira PDF"],
    "_Edit": ["Undo", "Redo", "--", "Copy", "Select all", "--",
              "Find in document", "Next match", "Previous match", "--", "Settings…"],
    "_View": ["Zoom in", "Zoom out", "Actual size", "Fit width", "Fit page", "--",
              "Show or hide sidebar", "Focus mode", "Rotate view", "Rotate page right", "Rotate page left", "--",
              "Page layout", ["Single page", "Two pages", "Continuous"],
              "Page appearance", ["Original", "Sepia", "Dark", "High contrast"],
              "Theme", ["Light", "Dark", "High contrast", "Match the system"],
              "Accent colour", ["Teal", "Blue", "Plum", "Green"]],
    "_Go": ["Next page", "Previous page", "First page", "Last page", "Go to page…", "--", "Back", "Forward"],
    "_Tools": ["Command palette", "Reader mode", "Network activity"],
    "_Window": ["Minimise", "--", "Next tab", "Previous tab", "Move tab to new window",
                "Move tab to window", ["No other windows"], "--", "Osmira PDF"],
    "_Help": ["Osmira PDF help", "Keyboard shortcuts", "What Osmira PDF can do", "--",
              "Report an issue", "View licences", "--", "Check for updates…", "About Osmira PDF"],
}


def menu_log_blocks():
    """Each build or update the menu log holds: (heading, its lines)."""
    with open(MENU_LOG, encoding="utf-8") as f:
        lines = f.read().splitlines()
    blocks = []
    for line in lines:
        if line in ("build", "apply"):
            blocks.append((line, []))
        elif blocks:
            blocks[-1][1].append(line)
    return blocks


class LaidOutApp(harness.App):
    installed_layout = True


class MenuCase(harness.AppTestCase):
    """A program whose menu log the tests read, and the steps they take through the bar."""

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if os.path.exists(MENU_LOG):
            os.remove(MENU_LOG)

    def focus_first_window(self):
        ids = window_ids(self.env, "Osmira PDF")
        self.assertEqual(len(ids), 1)
        x_tool(self.env, "xdotool", "windowfocus", "--sync", ids[0])
        return ids[0]

    def visible_windows(self):
        """The X windows mapped now; each menu GTK pops up adds two."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=self.env,
                              capture_output=True, text=True).stdout.split()

    def report_and_walk_the_bar(self, state, keys):
        """The first window focused, its report `state` applied, then F10 and `keys` as
        the keyboard types them."""
        window = self.focus_first_window()
        before = len(menu_log_blocks())
        self.assertEqual(self.invoke("menu_state", {"state": state}), {"ok": None})
        harness.wait_until(lambda: any(h == "apply" for h, _ in menu_log_blocks()[before:]), 10, "the report applied")
        # The pointer is kept off where the menus pop up, so that only the keys move in
        # them, and inside the window, which keeps the focus when a menu's grab ends.
        x, y, width, height = geometry(self.env, window)
        move_pointer(self.env, x + width - 8, y + height - 8)
        menu_keys(self.env, ["F10", *keys])

    def menu_commands(self, since):
        return [e for e in self.app.events()[since:] if e["event"] == "menu://command"]


class MenusTest(MenuCase):
    app_type = LaidOutApp
    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG, "PATH": LAUNCHER_DIR + os.pathsep + os.environ["PATH"]}

    @classmethod
    def setUpClass(cls):
        launcher = os.path.join(LAUNCHER_DIR, "xdg-open")
        with open(launcher, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{LAUNCHED}"\n')
        os.chmod(launcher, stat.S_IRWXU)
        super().setUpClass()

    def test_the_items_follow_the_focused_windows_report_and_change_only_what_differs(self):
        self.focus_first_window()
        state = {"state": [{"id": "file.save", "enabled": True},
                           {"id": "view.page-layout", "enabled": True, "checked": "two-up"}]}
        before = len(menu_log_blocks())
        self.assertEqual(self.invoke("menu_state", state), {"ok": None})
        harness.wait_until(lambda: any("set cmd:view.page-layout=two-up on" in block[1]
                                       for block in menu_log_blocks()[before:]), 10, "the report applied")
        heading, lines = [b for b in menu_log_blocks()[before:] if "set cmd:view.page-layout=two-up on" in b[1]][0]
        self.assertEqual(heading, "apply")
        self.assertIn("    Two pages enabled on", lines)
        self.assertIn("    Single page enabled off", lines)
        self.assertIn("  Save [<Primary>s] enabled", lines)
        self.assertIn("  Open a file… [<Primary>o] disabled", lines)
        # The same report again changes nothing through GTK.
        before = len(menu_log_blocks())
        self.assertEqual(self.invoke("menu_state", state), {"ok": None})
        harness.wait_until(lambda: any(h == "apply" for h, _ in menu_log_blocks()[before:]), 10, "a second update")
        for heading, lines in menu_log_blocks()[before:]:
            if heading == "apply":
                self.assertEqual([line for line in lines if line.startswith("set ")], [])

    def gdbus(self, path, method, *arguments, check=True):
        return subprocess.run(["gdbus", "call", "--session", "--dest", harness.APP_ID, "--object-path", path,
                               "--method", method, *arguments],
                              check=check, env=self.env, capture_output=True, text=True, timeout=30)

    def menu_groups(self):
        """Every group of the exported bar: (group, menu) to its list of items."""
        # GTK numbers the groups as they are first asked for, across every caller, and
        # makes a submenu's group only once its parent's is asked for: one call asks, in
        # order, for more groups than the program has made so far.
        groups = "[" + ",".join(str(group) for group in range(2000)) + "]"
        answer = self.gdbus(APP_PATH + "/menus/menubar", "org.gtk.Menus.Start", groups).stdout
        # GVariant text: drop the type marks and read what is left as Python.
        text = answer.replace("uint32 ", "").replace("<", "").replace(">", "").replace("@a{sv}", "")
        return {(group, menu): items for group, menu, items in ast.literal_eval(text)[0]}

    def rows(self, groups, menu):
        """A menu's rows as GTK shows them: sections parted by "--", a submenu's rows in a
        list after its own."""
        rows = []
        for index, item in enumerate(groups[menu]):
            if ":section" in item:
                rows += (["--"] if index > 0 else []) + self.rows(groups, item[":section"])
                continue
            rows.append(item["label"])
            if ":submenu" in item:
                rows.append(self.rows(groups, item[":submenu"]))
        return rows

    def test_the_bar_is_the_descriptions_linux_menus(self):
        groups = self.menu_groups()
        bar = groups[(0, 0)]
        self.assertEqual([item["label"] for item in bar], list(LINUX_ROWS))
        for item in bar:
            self.assertEqual(self.rows(groups, item[":submenu"]), LINUX_ROWS[item["label"]], item["label"])

    def test_no_other_process_can_pick_an_item(self):
        for path in (APP_PATH, APP_PATH + "/window/1"):
            described = self.gdbus(path, "org.gtk.Actions.DescribeAll").stdout
            self.assertNotIn("item-", described, path)
            self.assertNotIn("'menu'", described, path)
        sent_before = len(self.app.events())
        for path, action in ((APP_PATH, "menu"), (APP_PATH + "/window/1", "item-5"),
                             (APP_PATH + "/window/1", "menu.item-5")):
            refused = self.gdbus(path, "org.gtk.Actions.Activate", action, "[]", "{}", check=False)
            self.assertNotEqual(refused.returncode, 0, (path, action))
            self.assertIn("Unknown action", refused.stderr, (path, action))
        refused = self.gdbus(APP_PATH, "org.gtk.Actions.Activate", "menu", "[<'cmd:app.quit'>]", "{}", check=False)
        self.assertIn("Unknown action", refused.stderr)
        time.sleep(0.5)
        self.assertEqual([e for e in self.app.events()[sent_before:] if e["event"] == "menu://command"], [])
        self.assertEqual(list(self.app.windows()), [harness.FIRST_WINDOW])

    def test_before_any_focus_only_opening_and_quitting_are_enabled(self):
        heading, lines = menu_log_blocks()[0]
        self.assertEqual(heading, "build")
        enabled = [line.strip() for line in lines
                   if line.endswith(" enabled") and "[" in line or line.endswith("… enabled")]
        self.assertIn("Open a file… [<Primary>o] enabled", enabled)
        self.assertIn("New window [<Primary><Shift>n] enabled", enabled)
        self.assertIn("Quit Osmira PDF [<Primary>q] enabled", enabled)
        self.assertIn("  Save [<Primary>s] disabled", lines)
        self.assertIn("    No recent files disabled", lines)

    def test_an_accelerator_reaches_the_focused_window_once_its_report_enables_it(self):
        keys = {"ctrl+s": "file.save", "ctrl+equal": "view.zoom-in", "F1": "help.shortcuts", "alt+Left": "nav.back"}
        state = [{"id": command, "enabled": True} for command in keys.values()]
        self.assertEqual(self.invoke("menu_state", {"state": state}), {"ok": None})
        refused = self.invoke("menu_state", {"state": [{"id": "file.save", "enabled": True, "checked": 3}]})
        self.assertIn("data did not match any variant of untagged enum Checked", str(refused))
        window = self.focus_first_window()
        for key, command in keys.items():
            sent_before = len(self.app.events())
            x_tool(self.env, "xdotool", "key", "--window", window, key)
            sent = self.app.wait_for_event("menu://command", since=sent_before)
            self.assertEqual(sent, {"target": harness.FIRST_WINDOW, "event": "menu://command",
                                    "payload": {"id": command}}, key)
            time.sleep(0.3)
            self.assertEqual(len([e for e in self.app.events()[sent_before:] if e["event"] == "menu://command"]),
                             1, key)

    def launched(self):
        try:
            with open(LAUNCHED, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_licences_go_to_the_desktops_launcher_only_as_a_file(self):
        notices = os.path.join(self.app.resource_dir(), "THIRD_PARTY_NOTICES.txt")
        missing = "this build bundles no THIRD_PARTY_NOTICES.txt: release builds do"
        self.assertEqual(self.invoke("open_licences"), {"ok": False})
        harness.wait_until(lambda: missing in self.program_log(), 10, missing)

        with open(notices, "w", encoding="utf-8") as f:
            f.write("PDFium\nBSD-3-Clause\n")
        self.assertEqual(self.invoke("open_licences"), {"ok": True})
        harness.wait_until(lambda: self.launched() == [notices], 10, "the launcher given the notices")

        os.remove(notices)
        os.mkdir(notices)
        warned = self.program_log().count(missing)
        self.assertEqual(self.invoke("open_licences"), {"ok": False})
        harness.wait_until(lambda: self.program_log().count(missing) > warned, 10, missing)
        self.assertEqual(len(self.launched()), 1)

    def test_the_keyboard_walks_the_bar_to_two_pages(self):
        sent_before = len(self.app.events())
        # File, Edit, View; its first enabled row, "Page layout", and its second choice.
        self.report_and_walk_the_bar([{"id": "view.page-layout", "enabled": True}],
                                     ["Right", "Right", "Down", "Right", "Down", "Return"])
        sent = self.app.wait_for_event("menu://command", since=sent_before)
        self.assertEqual(sent, {"target": harness.FIRST_WINDOW, "event": "menu://command",
                                "payload": {"id": "view.page-layout", "arg": "two-up"}})
        time.sleep(0.3)
        self.assertEqual(len(self.menu_commands(sent_before)), 1)

    def test_a_report_of_ten_thousand_entries_changes_only_the_known_items(self):
        # Only blocks written from here on count: an earlier test's may already show Print
        # enabled while this window's focus has yet to reach the bar. On a loaded machine
        # the front end's own first report can come after this one and replace it: the
        # report is sent again until the bar has stayed quiet with it.
        self.focus_first_window()
        for _ in range(3):
            start = len(menu_log_blocks())
            self.assertEqual(self.invoke("menu_state", {"state": [{"id": "file.print", "enabled": True}]}),
                             {"ok": None})
            harness.wait_until(lambda: any("  Print… [<Primary>p] enabled" in lines
                                           for _, lines in menu_log_blocks()[start:]), 10, "Print enabled")
            blocks = len(menu_log_blocks())
            time.sleep(1.5)
            if len(menu_log_blocks()) == blocks:
                break
        before = len(menu_log_blocks())
        state = [{"id": f"plugin.unknown-{n}", "enabled": n % 2 == 0, "checked": "x" if n % 3 else True}
                 for n in range(9_999)] + [{"id": "file.save", "enabled": True}]
        self.assertEqual(self.invoke("menu_state", {"state": state}), {"ok": None})

        # The block that applies this report is the one that enables Save: a report the
        # front end sent itself can still be applied first.
        def changed():
            for heading, lines in menu_log_blocks()[before:]:
                sets = [line for line in lines if line.startswith("set ")]
                if heading == "apply" and "set cmd:file.save enabled" in sets:
                    return sets
            return None
        self.assertEqual(sorted(harness.wait_until(changed, 30, "the large report applied")),
                         ["set cmd:file.print disabled", "set cmd:file.save enabled"])

    def test_with_two_windows_each_is_listed_and_the_focused_ones_report_shown(self):
        first = self.focus_first_window()
        made = self.invoke("new_window")
        self.assertIn("ok", made)
        self.assertTrue(made["ok"].startswith("doc-"), made)
        second = harness.wait_until(lambda: next((i for i in window_ids(self.env, "Osmira PDF") if i != first), None),
                                    20, "the second window")
        x_tool(self.env, "xdotool", "windowfocus", "--sync", second)

        def window_entries(lines, indent):
            return sorted(line for line in lines if line.startswith(indent + "Osmira PDF enabled")
                          or line.startswith(indent + "Osmira PDF disabled"))

        def listed():
            builds = [lines for heading, lines in menu_log_blocks() if heading == "build"]
            return builds[-1] if len(window_entries(builds[-1], "  ")) == 2 else None
        lines = harness.wait_until(listed, 20, "a bar listing both windows")
        self.assertEqual(window_entries(lines, "  "), ["  Osmira PDF enabled off", "  Osmira PDF enabled on"])
        # "Move tab to window" lists both too, the tab's own window aside.
        self.assertEqual(len(window_entries(lines, "    ")), 2)
        self.assertNotIn("    No other windows disabled", lines)

        # The first window's report waits for its focus.
        before = len(menu_log_blocks())
        self.assertEqual(self.invoke("menu_state", {"state": [{"id": "file.save", "enabled": True}]}), {"ok": None})
        harness.wait_until(lambda: any(h == "apply" for h, _ in menu_log_blocks()[before:]), 10, "an update")
        self.assertIn("  Save [<Primary>s] disabled", [b for b in menu_log_blocks() if b[0] == "apply"][-1][1])
        x_tool(self.env, "xdotool", "windowfocus", "--sync", first)
        harness.wait_until(lambda: any(h == "apply" and "set cmd:file.save enabled" in lines
                                       for h, lines in menu_log_blocks()[before:]), 10, "Save enabled on focus")

    def test_with_two_windows_f10_opens_the_focused_ones_bar_and_the_other_closes_under_its_menu(self):
        first = self.focus_first_window() if len(window_ids(self.env, "Osmira PDF")) == 1 else None
        if first is not None:
            self.assertIn("ok", self.invoke("new_window"))
        ids = harness.wait_until(lambda: (lambda found: found if len(found) == 2 else None)(
            window_ids(self.env, "Osmira PDF")), 20, "two windows")
        second = ids[-1]
        x_tool(self.env, "xdotool", "windowfocus", "--sync", second)
        closed = len(self.visible_windows())
        x, y, width, height = geometry(self.env, second)
        move_pointer(self.env, x + width - 8, y + height - 8)
        x_tool(self.env, "xdotool", "key", "F10")
        harness.wait_until(lambda: len(self.visible_windows()) >= closed + 2 or None, 10, "the File menu shown")
        # The other window closes while the menu is up; the menu and the program go on.
        self.app.switch_to_window(harness.FIRST_WINDOW)
        self.driver.run("window.__osmira.invoke('close_window', {}); return true")
        harness.wait_until(lambda: len(window_ids(self.env, "Osmira PDF")) == 1 or None, 20, "one window left")
        x_tool(self.env, "xdotool", "key", "Escape")
        harness.wait_until(lambda: len(self.visible_windows()) <= closed - 1 or None, 10, "the menu closed")


class ReplacedBarTest(MenuCase):
    """A menu still showing rows of a bar replaced under it, on a program that starts with
    recent files."""

    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG}
    config_files = {"recent.json": RECENT_JSON}

    @classmethod
    def setUpClass(cls):
        for path in REMEMBERED:
            with open(path, "wb") as f:
                f.write(b"%PDF-1.7\n")
        if os.path.exists(MENU_LOG):
            os.remove(MENU_LOG)
        super().setUpClass()

    def test_a_row_shown_while_its_bar_is_replaced_picks_what_it_showed(self):
        _, lines = menu_log_blocks()[0]
        # Underscores doubled: GTK would read one as the access-key mark.
        self.assertEqual([line for line in lines if line.startswith("    ") and ".pdf" in line],
                         ["    first__seen.pdf enabled", "    second.pdf enabled"])
        sent_before = len(self.app.events())
        # View › Page layout › Two pages shown, not yet picked. On a loaded machine GTK's
        # submenu delay can beat the keys and the walk ends elsewhere; that is not what
        # this checks, so the walk is made again until View and its submenu are up (each
        # menu maps two windows).
        closed = len(self.visible_windows())
        for _ in range(4):
            self.report_and_walk_the_bar([{"id": "view.page-layout", "enabled": True},
                                          {"id": "view.page-appearance", "enabled": True}],
                                         ["Right", "Right", "Down", "Right", "Down"])
            time.sleep(0.5)
            if len(self.visible_windows()) == closed + 4:
                break
            for _ in range(4):
                x_tool(self.env, "xdotool", "key", "Escape")
                time.sleep(0.2)
            harness.wait_until(lambda: len(self.visible_windows()) == closed, 10, "the menus closed")
        self.assertEqual(len(self.visible_windows()), closed + 4, "View and Page layout shown")
        # Emptying "Open recent", above View, builds the bar again, three rows shorter
        # before every row of View, while the old one is still showing.
        built = len([h for h, _ in menu_log_blocks() if h == "build"])
        self.assertEqual(self.invoke("recent_clear"), {"ok": None})

        def rebuilt():
            bars = [lines for heading, lines in menu_log_blocks() if heading == "build"][built:]
            return any("    No recent files disabled" in lines for lines in bars)
        harness.wait_until(rebuilt, 20, "a bar without recent files")
        x_tool(self.env, "xdotool", "key", "Return")
        # A loaded machine can take seconds to deliver the pick; wait for it, then for any second one.
        self.app.wait_for_event("menu://command", since=sent_before)
        time.sleep(0.3)
        picked = [e["payload"] for e in self.menu_commands(sent_before)]
        # GTK keeps the old menu up and picks its row by the action's name in the new group.
        self.assertEqual(picked, [{"id": "view.page-layout", "arg": "two-up"}])


if __name__ == "__main__":
    harness.main()
