#!/usr/bin/env python3
"""The frame in the real program, driven from the keyboard: the palette, the settings
and their preferences file across a restart, the shortcut list, the theme, and the
notice of a start that fell back to other graphics."""

import json
import os

import harness

CONTROL = "\ue009"
ENTER = "\ue007"
ESCAPE = "\ue00c"
TAB = "\ue004"
ARROW_DOWN = "\ue015"
F1 = "\ue031"

ACTIVE_LABEL = ("(document.activeElement && (document.activeElement.getAttribute('aria-label') || "
                "document.activeElement.id || document.activeElement.tagName))")
DIALOG = """
    const named = arguments[0];
    return Array.from(document.querySelectorAll('[role=dialog], [role=alertdialog]')).some(d => {
      const title = document.getElementById(d.getAttribute('aria-labelledby') || '');
      return title && title.textContent === named;
    });
"""
NO_DIALOG = "return !document.querySelector('[role=dialog], [role=alertdialog]')"
SINGLE_KEYS = """
    const s = Array.from(document.querySelectorAll('input[role=switch]'))
      .find(i => i.closest('label') && i.closest('label').textContent.includes('Single-key shortcuts'));
    return s ? [s.checked] : null;
"""


class Keys:
    def __init__(self, driver):
        self.driver = driver

    def press(self, *chord):
        """Presses the keys of `chord` together, then lets them go in reverse order."""
        actions = [{"type": "keyDown", "value": key} for key in chord]
        actions += [{"type": "keyUp", "value": key} for key in reversed(chord)]
        self.driver.call("POST", f"/session/{self.driver.session}/actions",
                         {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def type(self, text):
        for character in text:
            self.press(character)


def preferences_file(app):
    return os.path.join(app.env["XDG_CONFIG_HOME"], harness.APP_ID, "preferences.json")


class FrameKeysTest(harness.AppTestCase):
    @property
    def keys(self):
        return Keys(self.driver)

    def focus_a_button(self):
        """No dialog is open, and a button of the page has the focus, so that its return
        is seen."""
        for _ in range(3):
            if self.driver.run(NO_DIALOG):
                break
            self.keys.press(ESCAPE)
        self.driver.wait_for(NO_DIALOG)
        self.driver.run("""
            let b = document.getElementById('e2e-start');
            if (!b) { b = document.createElement('button'); b.id = 'e2e-start'; b.textContent = 'Start';
                      document.body.append(b); }
            b.focus();
        """)

    def test_the_palette_finds_and_opens_settings_and_gives_the_focus_back(self):
        self.focus_a_button()
        self.keys.press(CONTROL, "k")
        self.driver.wait_for(f"return ({ACTIVE_LABEL}) === 'Search commands'")
        self.keys.type("sett")
        option = self.driver.wait_for("""
            const o = Array.from(document.querySelectorAll('[role=option]'));
            return o.length === 1 && o[0].textContent""")
        self.assertIn("Settings…", option)
        self.assertIn("Ctrl+,", option)
        self.keys.press(ENTER)
        self.driver.wait_for(DIALOG, "Settings")
        self.keys.press(ESCAPE)
        self.driver.wait_for(NO_DIALOG)
        self.driver.wait_for(f"return ({ACTIVE_LABEL}) === 'e2e-start'")

    def test_single_keys_go_off_with_tab_and_space_and_stay_off_after_a_restart(self):
        self.focus_a_button()
        self.keys.press(CONTROL, ",")
        self.driver.wait_for(DIALOG, "Settings")
        # The sections list first: down to Keyboard, then Tab to its switch.
        for _ in range(12):
            if self.driver.run("return document.activeElement.getAttribute('role')") == "tab":
                break
            self.keys.press(TAB)
        self.keys.press(ARROW_DOWN)
        self.keys.press(ARROW_DOWN)
        self.driver.wait_for("return document.querySelector('[role=tab][aria-selected=true]').textContent "
                             "=== 'Keyboard'")
        for _ in range(6):
            self.keys.press(TAB)
            if self.driver.run("return document.activeElement.getAttribute('role')") == "switch":
                break
        self.assertEqual(self.driver.run("return document.activeElement.getAttribute('role')"), "switch")
        self.keys.press(" ")
        self.driver.wait_for("return (() => {" + SINGLE_KEYS + "})()?.[0] === false")

        def stored():
            try:
                with open(preferences_file(self.app), encoding="utf-8") as f:
                    return json.load(f).get("singleKeys") is False
            except (OSError, ValueError):
                return False
        harness.wait_until(stored, 30, "preferences.json with singleKeys false")
        self.keys.press(ESCAPE)
        self.app.restart()
        self.keys.press(CONTROL, ",")
        self.driver.wait_for(DIALOG, "Settings")
        self.driver.run("""
            const tab = Array.from(document.querySelectorAll('[role=tab]')).find(t => t.textContent === 'Keyboard');
            tab.focus();
            tab.click();""")
        self.assertEqual(self.driver.wait_for(SINGLE_KEYS), [False])
        self.keys.press(ESCAPE)
        self.driver.wait_for(NO_DIALOG)

    def test_f1_lists_the_shortcuts(self):
        self.focus_a_button()
        self.keys.press(F1)
        self.driver.wait_for(DIALOG, "Keyboard shortcuts")
        rows = self.driver.run("return Array.from(document.querySelectorAll('.paper-shortcuts tbody tr'))"
                               ".map(r => r.textContent)")
        self.assertIn("Command paletteCtrl+K", rows)
        self.assertIn("Settings…Ctrl+,", rows)
        self.keys.press(ESCAPE)
        self.driver.wait_for(NO_DIALOG)

    def test_the_theme_command_changes_the_root_and_its_tokens(self):
        self.focus_a_button()
        before = self.driver.run("return getComputedStyle(document.documentElement).getPropertyValue('--ground')")
        self.keys.press(CONTROL, "k")
        self.driver.wait_for(f"return ({ACTIVE_LABEL}) === 'Search commands'")
        self.keys.type("Theme")
        self.driver.wait_for("return document.querySelectorAll('[role=option]').length === 1")
        self.keys.press(ENTER)
        self.driver.wait_for("const a = document.activeElement; return a && a.tagName === 'INPUT' && "
                             "a.getAttribute('aria-label') === null")
        self.keys.type("dark")
        self.driver.wait_for("return document.body.textContent.includes('Dark')")
        self.keys.press(ENTER)
        self.driver.wait_for("return document.documentElement.dataset.theme === 'dark'")
        after = self.driver.run("return getComputedStyle(document.documentElement).getPropertyValue('--ground')")
        self.assertEqual(after.strip(), "#161c1d")
        self.assertNotEqual(before, after)


class GraphicsNoticeTest(harness.AppTestCase):
    default_graphics = True
    # Two starts that never finished: this one falls back to compatibility graphics.
    config_files = {"graphics-starts.json": '{"unfinished": 2, "fellBack": false}'}

    NOTICE = "return document.querySelector('.notices').textContent.includes('graphics compatibility mode')"

    def test_the_notice_shows_once_and_not_after_a_restart(self):
        self.driver.wait_for(self.NOTICE)
        self.assertEqual(self.driver.run("return document.querySelectorAll('.notices .paper-notice').length"), 1)
        self.app.restart()
        # The page asks at its start; a second later its answers have long been in.
        self.driver.run_async("setTimeout(done, 1000)")
        self.assertFalse(self.driver.run(self.NOTICE))


if __name__ == "__main__":
    harness.main()
