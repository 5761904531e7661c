#!/usr/bin/env python3
"""Protecting documents in the real program, driven with keys and clicks: an open
password alone and limits alone, each saved at once and read back by qpdf; a limited
file's protection removed with its permissions password after a wrong one; a file's
limits lifted while it is open; a PDF/A file losing its claim to be encrypted; and a
removal undone before it is saved."""

import os
import re
import subprocess

import harness
from frame_e2e import CONTROL, ENTER
from properties_e2e import PACKET, DialogCase, STRAY, exif

STATUS = "return Array.from(document.querySelectorAll('.paper-status-button'), b => b.textContent).find(t => /Protect/.test(t)) || null"


def qpdf(*arguments):
    return subprocess.run(["qpdf", *arguments], capture_output=True, text=True)


class ProtectionTest(DialogCase):
    copies = {"open.pdf": "gnuplot.pdf", "limits.pdf": "gnuplot.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        source = harness.corpus_file("gnuplot.pdf")
        folder = cls.folder.name
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--print=none", "--", source, os.path.join(folder, "remove.pdf")], check=True)
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--assemble=n", "--", source, os.path.join(folder, "permit.pdf")], check=True)
        subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", source, os.path.join(folder, "undo.pdf")], check=True)
        subprocess.run(["/usr/bin/python3", "-c", f"STRAY = {STRAY!r}\n" + PACKET, source, os.path.join(folder, "pdfa.pdf"), "2"], check=True)

    def open_locked(self, path, password):
        self.second_launch(path)
        self.driver.wait_for("return document.querySelector('.paper-password-input') !== null || null", timeout=60)
        self.driver.run("const i = document.querySelector('.paper-password-input'); i.focus(); return true")
        self.keys.type(password)
        self.keys.press(ENTER)
        name = os.path.basename(path)
        self.driver.wait_for("const c = window.__osmiraTest.context.engine.current; "
                             "return (c?.name === arguments[0] && !c.needsPassword) || null", name, timeout=60)

    def status(self):
        return self.driver.run(STATUS)

    def wait_for_status(self, pattern):
        return harness.wait_until(lambda: (lambda t: t if t and re.fullmatch(pattern, t) else None)(self.status()), 30,
                                  f"the status {pattern!r}, not {self.status()!r}")

    def protect(self, path, *, open_password=None, limits=None, main="Protect and save"):
        self.run_command("Protect document")
        self.wait_for_dialog("Protect document")
        if open_password is None:
            self.press("label", "Require a password to open")
        else:
            self.field("Open password")
            self.keys.type(open_password)
            self.field("Type it again")
            self.keys.type(open_password)
        if limits is not None:
            self.press("label", "Limit printing, copying and editing")
            self.field("Permissions password (needed to change these limits)")
            self.keys.type(limits["owner"])
            for option in limits.get("options", ()):
                self.choose(*option)
            for switch in limits.get("off", ()):
                self.press("label", switch)
        since = len(self.driver.run("return window.__toasts.slice()"))
        self.press("button", main)
        self.wait_for_dialog("Protect document", shown=False)
        harness.wait_until(lambda: any(t.startswith("Saved") for t in self.driver.run("return window.__toasts.slice()")[since:]) or None,
                           60, "the save")

    def test_1_an_open_password_alone(self):
        path = self.files["open.pdf"]
        self.open(path)
        self.protect(path, open_password="u")
        shown = qpdf("--show-encryption", "--password=u", path).stdout
        self.assertIn("R = 6", shown)
        for line in ("print low resolution: allowed", "print high resolution: allowed", "modify other: allowed", "extract for any purpose: allowed"):
            self.assertIn(line, shown)
        self.assertEqual(qpdf("--requires-password", path).returncode, 0)
        self.assertEqual(qpdf("--check", "--password=u", path).returncode, 0)
        self.wait_for_status(r"Protected · AES-256 · .+")

    def test_2_limits_alone(self):
        path = self.files["limits.pdf"]
        self.open(path)
        self.protect(path, limits={"owner": "o", "options": [("Printing", "Not allowed")], "off": ["Copy text and images"]})
        shown = qpdf("--show-encryption", path).stdout
        self.assertIn("P = -2080", shown)
        for line in ("print low resolution: not allowed", "print high resolution: not allowed", "extract for any purpose: not allowed",
                     "modify other: not allowed", "modify annotations: allowed", "modify forms: allowed", "modify document assembly: allowed"):
            self.assertIn(line, shown)
        self.assertEqual(qpdf("--requires-password", path).returncode, 3)

    def test_3_removing_asks_for_the_permissions_password(self):
        path = self.path("remove.pdf")
        self.open_locked(path, "u")
        self.run_command("Remove protection")
        self.wait_for_dialog("Remove protection")
        self.field("Permissions password")
        self.keys.type("x")
        self.press("button", "Remove protection")
        self.driver.wait_for("return document.body.textContent.includes("
                             "'That password doesn’t match. Check with whoever protected the file.') || null")
        self.assertEqual(self.driver.run("return window.__osmiraTest.reading().viewer.edits.getState().history.position"), 0)
        self.keys.press(CONTROL, "a")
        self.keys.type("o")
        since = len(self.driver.run("return window.__toasts.slice()"))
        self.press("button", "Remove protection")
        harness.wait_until(lambda: "Protection removed. Save to write the file without it." in self.driver.run("return window.__toasts.slice()")[since:]
                           or None, 30, "the removal")
        self.wait_for_status("Protection removed when saved")
        self.save()
        self.assertEqual(qpdf("--is-encrypted", path).returncode, 2)

    def test_4_the_permissions_password_lifts_the_limits(self):
        path = self.path("permit.pdf")
        self.open_locked(path, "u")
        refusal = ("This file's permissions don't allow inserting, rotating or deleting pages. Enter its permissions "
                   "password (Protection in the status bar) to lift its limits.")
        availability = "return window.__osmiraTest.frame().registry.availability('pages.rotate-right')"
        harness.wait_until(lambda: self.driver.run(availability).get("reason") == refusal or None, 30, "the refusal")
        self.run_command("Enter the permissions password")
        self.wait_for_dialog("Enter the permissions password")
        self.field("Permissions password")
        self.keys.type("o")
        self.press("button", "Lift the limits")
        self.wait_for_dialog("Enter the permissions password", shown=False)
        harness.wait_until(lambda: self.driver.run(availability).get("state") == "available" or None, 30, "the limits lifted")

    def test_5_a_pdfa_file_loses_its_claim_to_be_encrypted(self):
        path = self.path("pdfa.pdf")
        self.open(path)
        # The labels of the steps applied: the save's full rewrite leaves no history.
        self.driver.run("const e = window.__osmiraTest.reading().viewer.edits; window.__labels = []; const apply = e.apply.bind(e);"
                        "e.apply = (ops, label) => { window.__labels.push(label); return apply(ops, label); }; return true")
        self.protect(path, open_password="u", main="Remove the PDF/A claim and protect")
        self.assertEqual(self.driver.run("return window.__labels"), ["Remove the PDF/A claim", "Protect document"])
        self.assertEqual(qpdf("--is-encrypted", path).returncode, 0)
        plain = self.path("plain.pdf")
        self.assertEqual(qpdf("--password=u", "--decrypt", path, plain).returncode, 0)
        self.assertEqual(exif(plain, "-XMP-pdfaid:all"), [])
        self.assertNotEqual(exif(plain, "-XMP:all"), [])

    def test_6_an_unsaved_removal_is_undone(self):
        path = self.path("undo.pdf")
        self.open_locked(path, "u")
        self.wait_for_status(r"Protected · AES-256 · .+")
        self.run_command("Remove protection")
        self.wait_for_dialog("Remove protection")
        self.press("button", "Remove protection")
        self.wait_for_status("Protection removed when saved")
        self.keys.press(CONTROL, "z")
        self.wait_for_status(r"Protected · AES-256 · .+")


if __name__ == "__main__":
    harness.main()
