#!/usr/bin/env python3
"""The native menu bar: its shape as GTK exports it, the items following the focused
window's report, accelerators reaching that window's front end, and no way for
another process to pick an item."""

import ast
import os
import subprocess
import tempfile
import time

import harness
from x_screen import window_ids, x_tool

APP_PATH = "/" + harness.APP_ID.replace(".", "/")
MENU_LOG = os.path.join(tempfile.gettempdir(), f"osmira-menus-{os.getpid()}.log")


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


class MenusTest(harness.AppTestCase):
    app_env = {"OSMIRA_TEST_MENU_LOG": MENU_LOG}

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
        answer = self.gdbus(APP_PATH + "/menus/menubar", "org.gtk.Menus.Start", "[0,1,2,3,4,5,6,7,8,9,10,11]").stdout
        # GVariant text: drop the type marks and read what is left as Python.
        text = answer.replace("uint32 ", "").replace("<", "").replace(">", "").replace("@a{sv}", "")
        return {(group, menu): items for group, menu, items in ast.literal_eval(text)[0]}

    def test_the_bar_is_the_descriptions_linux_menus(self):
        groups = self.menu_groups()
        self.assertEqual([item["label"] for item in groups[(0, 0)]],
                         ["_File", "_Edit", "_View", "_Go", "_Tools", "_Window", "_Help"])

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

    def test_licences_need_the_notices_file(self):
        self.assertEqual(self.invoke("open_licences"), {"ok": False})
        expected = "this build bundles no THIRD_PARTY_NOTICES.txt: release builds do"
        harness.wait_until(lambda: expected in self.program_log(), 10, expected)

    def test_with_two_windows_each_is_listed_and_the_focused_one_checked(self):
        self.focus_first_window()
        made = self.invoke("new_window")
        self.assertIn("ok", made)
        second = made["ok"]
        self.assertEqual(self.invoke("menu_state", {"state": [{"id": "tab.move-to-new-window", "enabled": True}]}),
                         {"ok": None})

        def window_entries(lines):
            return sorted(line for line in lines if line.startswith("  Osmira PDF enabled"))

        def listed():
            builds = [lines for heading, lines in menu_log_blocks() if heading == "build"]
            return builds[-1] if len(window_entries(builds[-1])) == 2 else None
        lines = harness.wait_until(listed, 20, "a bar listing both windows")
        self.assertEqual(window_entries(lines), ["  Osmira PDF enabled off", "  Osmira PDF enabled on"])
        self.assertNotIn("    No other windows disabled", lines)
        self.assertTrue(second.startswith("doc-"), second)


if __name__ == "__main__":
    harness.main()
