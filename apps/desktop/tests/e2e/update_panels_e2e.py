#!/usr/bin/env python3
"""What the program sent and how it updates, as its window shows it: the network
activity indicator and panel before and after an update, the report copied to the
clipboard, the update page through a check, its download and "Restart to update" into
the new image, a failed manual check, the pages under a policy and from a package
manager, and the about page."""

import json
import os
import subprocess
import tempfile
import time
import unittest

import harness
from updates_e2e import SHORT_DELAY, UpdateRun

NOTE_UPDATES_ON = ("Your PDFs stay on your computer. Automatic updates are on, and crash reports are "
                   "off until you turn them on.")
CONTROL, ENTER, ESCAPE = "\ue009", "\ue007", "\ue00c"
FAILED = "Couldn't reach the update server. Osmira PDF will try again tomorrow."

INDICATOR = """
const b = document.querySelector('.paper-status-bar .paper-status-item:first-child button');
return b ? b.textContent : null;
"""
PANEL = """
const p = document.querySelector('[data-inspector=network]');
if (!p) return null;
return {
  text: p.textContent,
  rows: [...p.querySelectorAll('tbody tr')].map(r => ({
    host: r.querySelector('.network-host').textContent,
    purpose: r.querySelector('.network-purpose').textContent,
    size: r.querySelector('td').textContent})),
};
"""
# Marks the enabled button of that text (inside the element `scope` selects, when
# given) for a WebDriver click, which is a user's press.
MARK = """
const [label, scope] = arguments;
document.querySelectorAll('[data-e2e-press]').forEach(e => e.removeAttribute('data-e2e-press'));
const root = scope ? document.querySelector(scope) : document;
const button = root && [...root.querySelectorAll('button')].find(b => b.textContent.trim() === label && !b.disabled);
if (!button) return false;
button.setAttribute('data-e2e-press', '');
return true;
"""
# The update page's state: its headings and text, the card's title and banner, and the
# controls.
PAGE = """
const panel = document.querySelector('[role=tabpanel]');
if (!panel) return null;
const card = panel.querySelector('.updates-card');
const input = label => {
  const l = [...panel.querySelectorAll('label')].find(l => l.textContent.trim() === label);
  const i = l && l.querySelector('input');
  return i ? {checked: i.checked, disabled: i.disabled} : null;
};
const button = label => {
  const b = [...panel.querySelectorAll('button')].find(b => b.textContent.trim() === label);
  return b ? {disabled: b.disabled} : null;
};
const group = panel.querySelector('[role=radiogroup]');
return {
  tab: document.querySelector('[role=tab][aria-selected=true]')?.firstChild?.textContent,
  headings: [...panel.querySelectorAll('h3, h4')].map(h => h.textContent),
  text: panel.textContent,
  card: card && {
    title: card.querySelector('h4')?.textContent ?? null,
    banner: card.querySelector('[role=alert]')?.textContent ?? null,
    bannerFirst: !!card.querySelector('[role=alert] ~ h4'),
  },
  automatic: input('Automatic updates'),
  channel: group && {disabled: group.getAttribute('aria-disabled') === 'true'},
  checkNow: button('Check now'),
};
"""
# Keeps each distinct state of the status card from now on, in window.__cards.
RECORD_CARDS = """
window.__cards = [];
const note = () => {
  const card = document.querySelector('.updates-card');
  if (!card) return;
  const bar = card.querySelector('[role=progressbar]');
  const seen = JSON.stringify([card.querySelector('h4')?.textContent ?? null,
                               bar ? bar.getAttribute('aria-label') ?? bar.textContent : null,
                               bar ? bar.getAttribute('aria-valuenow') : null]);
  if (window.__cards[window.__cards.length - 1] !== seen) window.__cards.push(seen);
};
new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
note();
return true;
"""
ARGUMENTS_PROGRAM = r"""
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  const char *path = getenv("OSMIRA_E2E_ARGUMENTS");
  FILE *f = path ? fopen(path, "w") : NULL;
  if (!f) return 1;
  for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
  return fclose(f) == 0 ? 0 : 1;
}
"""


def arguments_program(path):
    """The package: a small ELF program that writes its arguments to a file."""
    source = path + ".c"
    with open(source, "w", encoding="utf-8") as f:
        f.write(ARGUMENTS_PROGRAM)
    subprocess.run(["cc", "-O1", "-o", path, source], check=True)
    os.remove(source)


def program_pid(app):
    return harness.wait_until(
        lambda: next((p for p in harness.children(app.driver.process.pid)
                      if os.path.realpath(f"/proc/{p}/exe") == os.path.realpath(app.program)), None),
        30, "the program's process")


CHANNELS = {"beta": "Beta", "stable": "Stable", "nightly": "Nightly"}


def status(run):
    """The update information the program gives (a nightly build stays on its channel)."""
    return run.app.driver.run_async(harness.INVOKE, "update_status", None)["ok"]


def hh_mm(time_ms):
    return time.strftime("%H:%M", time.localtime(time_ms / 1000))


class Window:
    """The checks' hands in the program's only window."""

    def __init__(self, run):
        self.run = run
        self.driver = run.app.driver

    def press(self, label, scope=None):
        self.driver.wait_for(MARK, label, scope)
        found = self.driver.call("POST", f"/session/{self.driver.session}/element",
                                 {"using": "css selector", "value": "[data-e2e-press]"})
        element = next(iter(found.values()))
        self.driver.call("POST", f"/session/{self.driver.session}/element/{element}/click", {})

    def page(self, section):
        self.driver.run(f"window.__osmiraTest.frame().openSettings({section!r}); return true")
        return self.driver.wait_for(PAGE)

    def wait_page(self, condition, timeout=60):
        return harness.wait_until(lambda: (lambda p: p if p and condition(p) else None)(self.driver.run(PAGE)),
                                  timeout, "the update page; statuses %r" % (self.run.statuses(),))

    def keys(self, *chord):
        """Presses the keys of `chord` together, then lets them go in reverse order."""
        actions = [{"type": "keyDown", "value": k} for k in chord]
        actions += [{"type": "keyUp", "value": k} for k in reversed(chord)]
        self.driver.call("POST", f"/session/{self.driver.session}/actions",
                         {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def palette(self, query):
        self.keys(CONTROL, "k")
        self.driver.wait_for("return document.activeElement?.getAttribute('aria-label') === 'Search commands'")
        for character in query:
            self.keys(character)
        self.driver.wait_for("""
            const o = [...document.querySelectorAll('[role=option]')];
            return o.length === 1 && o[0].textContent.startsWith(arguments[0])""", query)
        self.keys(ENTER)


class UpdatePanelsTest(unittest.TestCase):
    def start(self, answers, **kwargs):
        run = UpdateRun(answers, **kwargs)
        self.addCleanup(run.stop)
        return run, Window(run)

    def test_a_check_downloads_the_update_and_restart_starts_the_new_image(self):
        arguments = tempfile.NamedTemporaryFile(prefix="osmira-arguments-", delete=False).name
        os.remove(arguments)
        self.addCleanup(lambda: os.path.exists(arguments) and os.remove(arguments))
        os.environ["OSMIRA_E2E_ARGUMENTS"] = arguments
        self.addCleanup(os.environ.pop, "OSMIRA_E2E_ARGUMENTS")
        # The check waits until the window was seen with nothing sent.
        run, window = self.start([{"file": "MANIFEST", "hold": "go"}, {"file": "PACKAGE"}],
                                 make_package=arguments_program)
        driver = run.app.driver

        self.assertEqual(driver.wait_for(INDICATOR), "0 network requests · Nothing sent")
        window.press("0 network requests · Nothing sent")
        panel = driver.wait_for(f"const p = (() => {{{PANEL}}})(); return p && p.text.includes({NOTE_UPDATES_ON!r}) && p")
        self.assertIn("Nothing sent", panel["text"])
        self.assertEqual(panel["rows"], [])
        self.assertEqual(run.network(), [])

        window.palette("Check for updates")
        page = window.wait_page(lambda p: p["tab"] == "Updates" and p["card"])
        self.assertEqual(page["tab"], "Updates")
        driver.run(RECORD_CARDS)
        open(os.path.join(run.server.folder, "go"), "w").close()
        page = window.wait_page(lambda p: p["card"]["title"] == "Osmira PDF 99.0.0 is ready")
        cards = [tuple(json.loads(c)) for c in driver.run("return window.__cards")]
        titles = [c[0] for c in cards]
        self.assertIn("Downloading Osmira PDF 99.0.0", titles, cards)
        self.assertLess(titles.index("Downloading Osmira PDF 99.0.0"), titles.index("Osmira PDF 99.0.0 is ready"))
        shown = [int(c[2]) for c in cards if c[0] == "Downloading Osmira PDF 99.0.0" and c[2] is not None]
        sent = [s["percent"] for s in run.statuses() if s["state"] == "downloading" and s["percent"] is not None]
        self.assertTrue(shown and set(shown) <= {round(p) for p in sent}, (shown, sent))
        self.assertEqual(shown, sorted(shown))
        self.assertIn((None, "Checking for updates…", None), cards)

        self.assertEqual(driver.wait_for(f"const t = (() => {{{INDICATOR}}})(); return t.startsWith('2') && t"),
                         "2 network requests · App only")
        window.keys(ESCAPE)
        driver.wait_for("return !document.querySelector('[role=dialog]')")
        if not driver.run(PANEL):
            window.press("2 network requests · App only")
        panel = driver.wait_for(f"const p = (() => {{{PANEL}}})(); return p && p.rows.length === 2 && p")
        entries = run.app.events()
        log = [e["payload"] for e in entries if e["event"] == "network://changed"][-1]["entries"]
        size = os.path.getsize(run.package)
        self.assertEqual([r["host"] for r in panel["rows"]], ["127.0.0.1", "127.0.0.1"])
        self.assertEqual(panel["rows"][0]["purpose"], f"Update check · OK · {hh_mm(log[0]['timeMs'])}")
        self.assertRegex(panel["rows"][0]["purpose"], r"^Update check · OK · \d\d:\d\d$")
        self.assertEqual(panel["rows"][1]["purpose"], f"Update download · OK · {hh_mm(log[1]['timeMs'])}")
        self.assertEqual(panel["rows"][1]["size"], f"{size / 1024:.1f} KB")

        window.press("Copy report", "[data-inspector=network]")
        driver.wait_for("return [...document.querySelectorAll('.paper-toast')].some(t => t.textContent.includes('Copied'))")
        copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=run.app.env,
                                capture_output=True, text=True, timeout=10, check=True).stdout
        self.assertEqual(copied.split("\n"), [
            "Osmira PDF network activity (this session)",
            "Automatic updates: on",
            "Crash reports: off",
            "Outgoing requests: 2",
            f"  {hh_mm(log[0]['timeMs'])}  127.0.0.1  Update check  —  OK",
            f"  {hh_mm(log[1]['timeMs'])}  127.0.0.1  Update download  {size / 1024:.1f} KB  OK",
        ])

        pid = program_pid(run.app)
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            program_arguments = f.read().split(b"\0")[1:-1]
        window.press("Update ready")
        driver.wait_for("return !!document.querySelector('[role=dialog][aria-label=\"Osmira PDF 99.0.0 is ready\"]')")
        try:
            window.press("Restart to update", "[role=dialog]")
        except AssertionError:
            # The press replaces the program, and with it the page WebDriver waits on.
            pass
        harness.wait_until(lambda: os.path.exists(arguments) or None, 60, "the new image's arguments")
        harness.wait_until(lambda: harness.ended(pid) or None, 60, "the new image's end")
        self.assertEqual(subprocess.run(["cmp", run.package, run.appimage]).returncode, 0)
        with open(arguments, "rb") as f:
            self.assertEqual(f.read().split(b"\n")[:-1], program_arguments)

    def test_a_check_now_the_server_refuses_shows_the_danger_banner(self):
        run, window = self.start([{"status": 500}], check_delay=SHORT_DELAY)
        # The automatic check first, so that the press starts a check of its own.
        run.wait(lambda: run.network())
        run.wait(lambda: run.statuses() and run.statuses()[-1]["state"] == "idle")
        window.page("updates")
        window.press("Check now", "[role=tabpanel]")
        page = window.wait_page(lambda p: p["card"] and p["card"]["banner"])
        self.assertEqual(page["card"]["banner"], FAILED)
        self.assertTrue(page["card"]["bannerFirst"])
        self.assertRegex(page["card"]["title"], r"^(You have Osmira PDF|Osmira PDF .* is up to date)")
        self.assertEqual([(k, o) for k, o, _ in run.wait(lambda: len(run.network()) == 2 and run.network())],
                         [("update-check", "failed"), ("update-check", "failed")])
        self.assertEqual(run.app.driver.wait_for(f"const t = (() => {{{INDICATOR}}})(); return t.startsWith('2') && t"),
                         "2 network requests · App only")

    def test_the_pages_under_a_policy_from_a_package_manager_and_about(self):
        for policy, check in (({"DisableUpdates": True}, self.assert_updates_off),
                              ({"UpdateChannel": "beta"}, self.assert_channel_fixed)):
            run = UpdateRun([{"status": 204}], policy=policy)
            try:
                check(Window(run).page("updates"), status(run))
            finally:
                run.stop()
        run, window = self.start([{"status": 204}], appimage=False)
        page = window.page("updates")
        self.assertEqual(page["headings"], ["Updates", "Updates come from your package manager", "What each check sends"])
        self.assertIsNone(page["automatic"])
        self.assertIsNone(page["checkNow"])

        info = status(run)
        about = window.page("about")
        self.assertIn(f"Osmira PDF {info['current']} · {CHANNELS[info['channel']]} channel", about["text"])
        window.press("View licences", "[role=tabpanel]")
        run.app.driver.wait_for("return document.querySelector('[role=tabpanel]').textContent"
                                ".includes('This build has no licence file: release builds do.')")

    def assert_updates_off(self, page, _info):
        self.assertIn("Managed by your organisation", page["text"])
        self.assertIn("Your organisation has turned updates off for this install.", page["text"])
        self.assertEqual(page["automatic"], {"checked": False, "disabled": True})
        self.assertEqual(page["checkNow"], {"disabled": True})

    def assert_channel_fixed(self, page, info):
        self.assertTrue(info["managed"])
        self.assertIn(f"Your organisation keeps this install on the {CHANNELS[info['channel']]} channel.", page["text"])
        # A nightly build has no channel to choose, managed or not.
        self.assertEqual(page["channel"], None if info["nightly"] else {"disabled": True})


if __name__ == "__main__":
    harness.main()
