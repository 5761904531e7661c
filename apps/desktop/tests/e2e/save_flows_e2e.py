#!/usr/bin/env python3
"""Saving edits from the window, as a user does it, the save dialog answered through
the automation build's dialog script: Ctrl+S appends one update to the file, Save as
gives the tab and the window the new name, a removal of metadata is saved as a whole
new file, a plain copy is the file on disk, and a file another app replaced under
unsaved edits asks what to do."""

import filecmp
import os
import shutil
import subprocess
import time

import harness
from menu_bridge_e2e import NativeMenuCase
from x_screen import window_ids, x_tool

# Every toast's message since the watch began: the queue on screen shows a new toast
# in the place of an old one.
WATCH_TOASTS = """
const toasts = window.__osmiraTest.frame().toasts;
if (!window.__toasts) {
  window.__toasts = [];
  const add = toasts.add.bind(toasts);
  toasts.add = (options) => { window.__toasts.push(options.message); return add(options); };
}
return true;
"""
TOASTS = "return window.__toasts.slice()"
TURN = """
const [page] = arguments;
const test = window.__osmiraTest;
const id = test.context.engine.current.pages[page - 1].id;
const rotate = (test.context.engine.current.pages[page - 1].rotate + 90) % 360;
test.reading().viewer.edits.apply([{op: 'rotatePage', args: {page: id, rotate}}], `Rotate page ${page}`)
  .then(() => done(true), e => done(String(e)));
"""


def pdfinfo(path, *arguments):
    return subprocess.run(["pdfinfo", *arguments, path], check=True, capture_output=True, text=True).stdout


def rotation(path, page):
    for line in pdfinfo(path, "-f", str(page), "-l", str(page)).splitlines():
        words = line.split()
        if len(words) == 4 and words[0] == "Page" and words[2] == "rot:":
            return int(words[3])
    raise AssertionError(f"no rotation of page {page} in {path}")


def startxrefs(path):
    with open(path, "rb") as f:
        return f.read().count(b"startxref")


class SaveFlowsTest(NativeMenuCase):
    copies = {"gnuplot.pdf": "gnuplot.pdf", "other.pdf": "Versions.pdf"}

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))

    def toasts(self):
        return self.driver.run(TOASTS)

    def wait_for_toast(self, text, since=0):
        try:
            harness.wait_until(lambda: text in self.toasts()[since:] or None, 60, repr(text))
        except AssertionError:
            raise AssertionError(f"no toast {text!r} among {self.toasts()[since:]}")

    def turn(self, page):
        self.assertEqual(self.driver.run_async(TURN, page), True)

    def availability(self, command):
        return self.driver.run("return window.__osmiraTest.frame().registry.availability(arguments[0])", command)

    def key(self, chord):
        self.focus()
        x_tool(self.env, "xdotool", "key", chord)

    def test_1_ctrl_s_appends_one_update(self):
        path = self.files["gnuplot.pdf"]
        self.open(path)
        before = self.path("before.pdf")
        shutil.copy(path, before)
        self.turn(3)
        self.key("ctrl+s")
        self.wait_for_toast("Saved gnuplot.pdf")
        length = os.path.getsize(before)
        self.assertGreater(os.path.getsize(path), length)
        self.assertEqual(subprocess.run(["cmp", "-n", str(length), before, path]).returncode, 0)
        self.assertEqual(startxrefs(path), startxrefs(before) + 1)
        self.assertEqual(subprocess.run(["qpdf", "--check", path], capture_output=True).returncode, 0)
        self.assertEqual(rotation(path, 3), 90)
        harness.wait_until(lambda: self.availability("file.save").get("reason") == "There are no unsaved changes." or None,
                           10, "nothing left to save")

    def test_2_save_as_renames_the_tab_and_the_window(self):
        old = self.files["gnuplot.pdf"]
        kept = self.path("kept.pdf")
        shutil.copy(old, kept)
        target = self.path("renamed.pdf")
        self.turn(5)
        self.dialogs.add({"save": target})
        self.key("ctrl+shift+s")
        self.wait_for_toast("Saved renamed.pdf")
        self.assertTrue(filecmp.cmp(old, kept, shallow=False))
        self.assertEqual(rotation(target, 5), 90)
        self.driver.wait_for("return document.title === 'renamed.pdf \u2014 Osmira PDF' || null")
        self.assertIn("renamed.pdf", self.driver.run("return document.querySelector('[role=tab][aria-selected=true]')?.textContent ?? ''"))
        ids = window_ids(self.env, "renamed.pdf \u2014 Osmira PDF")
        self.assertEqual(len(ids), 1)
        self.assertIn('"renamed.pdf \u2014 Osmira PDF"', x_tool(self.env, "xprop", "-id", ids[0], "_NET_WM_NAME"))

    def test_3_a_removal_of_metadata_rewrites_the_file_once(self):
        target = self.path("renamed.pdf")
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.reading().viewer.edits.apply([{op: 'removeMetadata', args: {keys: ['authors']}}], 'Remove author')"
            ".then(() => done(true), e => done(String(e)))"), True)
        since = len(self.toasts())
        self.key("ctrl+s")
        self.wait_for_toast("Saved renamed.pdf", since)
        self.assertEqual(startxrefs(target), 1)
        self.assertNotIn("Author:", pdfinfo(target))
        self.assertEqual(subprocess.run(["qpdf", "--check", target], capture_output=True).returncode, 0)
        # What comes after is added to the rewritten file.
        self.turn(1)
        since = len(self.toasts())
        self.key("ctrl+s")
        self.wait_for_toast("Saved renamed.pdf", since)
        self.assertEqual(startxrefs(target), 2)

    def test_4_a_plain_copy_is_the_file_on_disk(self):
        copy = self.path("copy.pdf")
        self.dialogs.add({"save": copy})
        since = len(self.toasts())
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.frame().registry.run('file.save-copy', undefined, 'palette').then(() => done(true))"), True)
        self.wait_for_toast("Saved a copy as copy.pdf", since)
        self.assertTrue(filecmp.cmp(copy, self.path("renamed.pdf"), shallow=False))

    def test_5_a_file_replaced_under_unsaved_edits_asks_and_saves_them_elsewhere(self):
        self.turn(3)
        # What the window tells the desktop of its unsaved documents comes with the close
        # prompts; here the test tells it.
        doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        self.assertEqual(self.invoke("set_unsaved", {"unsaved": True, "docs": [doc]}), {"ok": None})
        time.sleep(0.5)
        shutil.copy(self.files["other.pdf"], self.path("renamed.pdf") + ".new")
        os.replace(self.path("renamed.pdf") + ".new", self.path("renamed.pdf"))
        title = self.driver.wait_for(
            "return document.querySelector('[role=alertdialog] h2, [role=alertdialog] [slot=title]')?.textContent || null",
            timeout=60)
        self.assertEqual(title, "renamed.pdf changed on disk")
        buttons = self.driver.run("return Array.from(document.querySelectorAll('[role=alertdialog] button'), b => b.textContent)")
        self.assertEqual(buttons, ["Reload", "Overwrite", "Cancel", "Save as…"])
        elsewhere = self.path("elsewhere.pdf")
        self.dialogs.add({"save": elsewhere})
        # "Save as…" has the focus.
        self.key("Return")
        harness.wait_until(lambda: os.path.exists(elsewhere) or None, 60, "the edits saved elsewhere")
        self.wait_for_toast("Saved elsewhere.pdf")
        self.assertEqual(rotation(elsewhere, 3), 180)

    def sign(self, source, signed):
        """A copy of the file signed by pdfsig with a certificate of its own."""
        nss = self.path("nss")
        os.makedirs(nss, exist_ok=True)
        at = lambda name: self.path(name)  # noqa: E731
        for step in (["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", at("key.pem"),
                      "-out", at("cert.pem"), "-days", "30", "-subj", "/CN=Test"],
                     ["openssl", "pkcs12", "-export", "-inkey", at("key.pem"), "-in", at("cert.pem"), "-out",
                      at("id.p12"), "-passout", "pass:pw", "-name", "signer"],
                     ["certutil", "-N", "-d", "sql:" + nss, "--empty-password"],
                     ["pk12util", "-i", at("id.p12"), "-d", "sql:" + nss, "-W", "pw"],
                     ["pdfsig", "-nssdir", "sql:" + nss, "-add-signature", "-nick", "signer", source, signed]):
            subprocess.run(step, check=True, capture_output=True)
        return "sql:" + nss

    def alert_title(self):
        return self.driver.wait_for(
            "return document.querySelector('[role=alertdialog] h2, [role=alertdialog] [slot=title]')?.textContent || null",
            timeout=60)

    def test_6_a_signed_file_asks_before_its_signature_goes(self):
        signed = self.path("signed.pdf")
        nss = self.sign(self.files["other.pdf"], signed)
        kept = self.path("signed-before.pdf")
        shutil.copy(signed, kept)
        self.open(signed)
        # A turned page is appended after the signed bytes and keeps the signature; a
        # removal of metadata must rewrite the file, which the signature cannot survive.
        self.assertEqual(self.driver.run_async(
            "window.__osmiraTest.reading().viewer.edits.apply([{op: 'removeMetadata', args: {keys: ['title']}}], 'Remove title')"
            ".then(() => done(true), e => done(String(e)))"), True)
        self.key("ctrl+s")
        self.assertEqual(self.alert_title(), "Remove the signature and save?")
        self.key("Escape")
        self.driver.wait_for("return document.querySelector('[role=alertdialog]') === null || null")
        time.sleep(0.5)
        self.assertTrue(filecmp.cmp(signed, kept, shallow=False))
        since = len(self.toasts())
        self.key("ctrl+s")
        self.assertEqual(self.alert_title(), "Remove the signature and save?")
        buttons = self.driver.run("return Array.from(document.querySelectorAll('[role=alertdialog] button'), b => b.textContent)")
        self.assertEqual(buttons, ["Cancel", "Remove signature and save"])
        # The confirming button has the focus.
        self.key("Return")
        self.wait_for_toast("Saved signed.pdf", since)
        report = subprocess.run(["pdfsig", "-nssdir", nss, "-nocert", signed], capture_output=True, text=True)
        # The field may stay, holding no signature.
        said = report.stdout + report.stderr
        self.assertTrue("does not contain any signatures" in said or "is not signed" in said, said)
        self.assertNotIn("Signature Validation", said)
        self.assertEqual(subprocess.run(["qpdf", "--check", signed], capture_output=True).returncode, 0)

    def test_7_reload_drops_the_edits_and_a_background_tab_waits_for_its_turn(self):
        path = self.path("reloaded.pdf")
        shutil.copy(self.files["other.pdf"], path)
        self.open(path)
        self.turn(1)
        doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        self.assertEqual(self.invoke("set_unsaved", {"unsaved": True, "docs": [doc]}), {"ok": None})
        # Shown again once another tab was shown: its conflict is asked only then.
        self.open(self.path("elsewhere.pdf"))
        since = len(self.app.events())
        shutil.copy(self.files["gnuplot.pdf"], path + ".new")
        os.replace(path + ".new", path)
        harness.wait_until(lambda: any(e["event"] == "document://conflict" for e in self.app.events()[since:]) or None, 60,
                           "the desktop's conflict notice")
        time.sleep(0.5)
        self.assertIsNone(self.driver.run("return document.querySelector('[role=alertdialog]')"))
        self.assertEqual(self.driver.run_async(
            "const tabs = window.__osmiraTest.reading().tabs; const tab = tabs.getState().tabs.find(t => t.file.name === 'reloaded.pdf');"
            "tabs.choose(tab.id).then(() => done(true))"), True)
        self.assertEqual(self.alert_title(), "reloaded.pdf changed on disk")
        since = len(self.app.events())
        self.driver.run("Array.from(document.querySelectorAll('[role=alertdialog] button')).find(b => b.textContent === 'Reload').click(); return true")
        self.app.wait_for_event("document://reloaded", harness.FIRST_WINDOW, since=since)
        harness.wait_until(lambda: self.driver.run(
            "const e = window.__osmiraTest.context.engine; return e.current?.name === 'reloaded.pdf' && e.current.pageCount === 311 || null"),
            60, "the other app's version shown")
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.unsaved()"), 0)
        self.assertEqual(self.driver.run("return window.__osmiraTest.reading().viewer.edits.getState().history.steps.length"), 0)

    def test_8_save_as_onto_another_tabs_file_asks_and_that_tab_reloads_the_new_file(self):
        first, second = self.path("first.pdf"), self.path("second.pdf")
        shutil.copy(self.files["other.pdf"], first)
        shutil.copy(self.files["gnuplot.pdf"], second)
        kept = self.path("first-kept.pdf")
        shutil.copy(first, kept)
        self.open(first)
        replaced = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        self.open(second)
        self.turn(1)
        asked = "first.pdf is open in another tab: replace it?"
        questions = lambda since: [(q["text"], q["replace"]) for q in self.dialogs.seen()[since:] if q["dialog"] == "question"]

        # GTK's own question is answered, then the program's is declined: nothing is written.
        since = len(self.dialogs.seen())
        self.dialogs.add({"save": first, "replace": True})
        self.dialogs.add({"replace": False})
        self.key("ctrl+shift+s")
        harness.wait_until(lambda: (asked, False) in questions(since) or None, 60, "the program's question")
        time.sleep(0.5)
        self.assertTrue(filecmp.cmp(first, kept, shallow=False))
        self.assertNotIn("Saved first.pdf", self.toasts())
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.current.name"), "second.pdf")

        # Replaced: the edits are in that file, and the tab that showed it reloads it.
        since, events = len(self.dialogs.seen()), len(self.app.events())
        self.dialogs.add({"save": first, "replace": True})
        self.dialogs.add({"replace": True})
        self.key("ctrl+shift+s")
        self.wait_for_toast("Saved first.pdf")
        self.assertEqual(questions(since)[-1], (asked, True))
        self.assertEqual(rotation(first, 1), 90)
        self.assertEqual(subprocess.run(["qpdf", "--check", first], capture_output=True).returncode, 0)
        reloaded = self.app.wait_for_event("document://reloaded", harness.FIRST_WINDOW, since=events)
        self.assertEqual(reloaded["payload"]["previous"], replaced, reloaded)


if __name__ == "__main__":
    harness.main()
