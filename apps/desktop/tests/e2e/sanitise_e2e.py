#!/usr/bin/env python3
"""Sanitising in the real program, driven with keys and clicks: a file hiding a script,
an attached file, a note, its information and XMP, a hidden layer and an earlier
version is looked through, everything is removed and saved, and the saved file is read
back by pdfinfo, pdfdetach, exiftool, qpdf and pikepdf; the report is exported through
GTK's save chooser as JSON and as text, and once cancelled; an undo brings everything
back; a clean file has nothing to remove; a signed file says its signature goes."""

import json
import os
import re
import subprocess

import harness
from frame_e2e import CONTROL
from properties_e2e import DialogCase
import save_flows_e2e
from save_flows_e2e import TOASTS

# A copy of clsguide.pdf hiding something of every kind, then given an earlier version
# by an incremental update.
HIDE = """
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, String
source, target = sys.argv[1], sys.argv[2]
with pikepdf.open(source) as pdf:
    pdf.docinfo['/Title'] = 'Secret plans'
    pdf.docinfo['/Author'] = 'A. Person'
    with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
        meta['dc:title'] = 'Secret plans'
    pdf.Root.OpenAction = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("app.alert('opened');")))
    if '/Names' not in pdf.Root:
        pdf.Root.Names = Dictionary()
    script = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String('var ready = 1;')))
    pdf.Root.Names.JavaScript = Dictionary(Names=Array([String('init'), script]))
    pdf.attachments['notes.txt'] = pikepdf.AttachedFileSpec(pdf, b'private notes\\n', mime_type='text/plain')
    page = pdf.pages[0]
    note = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=[50, 50, 70, 70], Contents=String('a private note')))
    if '/Annots' in page.obj:
        page.obj.Annots.append(note)
    else:
        page.obj.Annots = Array([note])
    layer = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('Draft')))
    pdf.Root.OCProperties = Dictionary(OCGs=Array([layer]), D=Dictionary(Order=Array([layer]), OFF=Array([layer])))
    if '/Properties' not in page.obj.Resources:
        page.obj.Resources.Properties = Dictionary()
    page.obj.Resources.Properties.draft = layer
    page.contents_add(pdf.make_stream(b'/OC /draft BDC q 0 0 1 rg 100 100 50 50 re f Q EMC\\n'), prepend=False)
    pdf.save(target)
"""
LATER = """
var doc = new PDFDocument(scriptArgs[0]);
doc.getTrailer().get("Info").put("Subject", doc.newString("Changed later"));
doc.save(scriptArgs[1], "incremental");
"""
CLEAN = """
import sys, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page()
pdf.save(sys.argv[1])
"""
ANNOTATIONS = """
import sys, json, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    print(json.dumps({"subtypes": sorted({str(a.get('/Subtype')) for p in pdf.pages for a in p.obj.get('/Annots', [])}),
                      "openAction": '/OpenAction' in pdf.Root}))
"""
KINDS = {"info", "xmp", "metadata-stream", "piece-info", "thumbnail", "last-modified", "annotation", "embedded-file",
         "associated-files", "collection", "action", "trigger", "script", "external-reference", "xfa", "xfa-packet",
         "revision", "unreferenced-object", "trailer-entry", "layer-content", "off-page-content", "hidden-text",
         "optional-content-group", "alternate-text", "other"}
CATEGORIES = ["metadata", "annotations", "attachments", "active-content", "hidden-content", "history"]
# Each category's row in the open dialog: its tick, its line and its findings once shown.
ROWS = """
const dialog = Array.from(document.querySelectorAll('[role=dialog]')).pop();
if (!dialog) return null;
return Object.fromEntries(Array.from(dialog.querySelectorAll('[data-category]'), row => [row.dataset.category, {
  ticked: row.querySelector('input[type=checkbox]')?.checked ?? null,
  line: row.querySelector('.paper-field-help')?.textContent ?? '',
  heading: row.querySelector('h3')?.textContent ?? '',
  findings: Array.from(row.querySelectorAll('li'), li => li.textContent),
}]));
"""
BUTTONS = """
const dialog = Array.from(document.querySelectorAll('[role=dialog]')).pop();
return dialog ? Array.from(dialog.querySelectorAll('.paper-dialog-actions button'), b => b.textContent) : null;
"""
# Marks the first element of the page (menus open outside the dialog) of that text.
MARK_ANYWHERE = """
const [selector, name] = arguments;
document.querySelectorAll('[data-e2e-press]').forEach(e => e.removeAttribute('data-e2e-press'));
const found = Array.from(document.querySelectorAll(selector)).find(e => e.textContent.trim() === name);
if (found) found.setAttribute('data-e2e-press', '');
return !!found;
"""
DESCRIPTION = "return Array.from(document.querySelectorAll('[role=dialog] .paper-dialog-description')).pop()?.textContent || null"


def tool(*command):
    return subprocess.run(command, capture_output=True, text=True)


class SanitiseTest(DialogCase):
    copies = {"signed-source.pdf": "clsguide.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.folder.name
        hidden = os.path.join(folder, "hidden.pdf")
        subprocess.run(["/usr/bin/python3", "-c", HIDE, harness.corpus_file("clsguide.pdf"), hidden], check=True)
        script = os.path.join(folder, "later.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(LATER)
        for name in ("report.PDF", "undo.pdf"):
            subprocess.run(["mutool", "run", script, hidden, os.path.join(folder, name)], check=True, capture_output=True)
        subprocess.run(["/usr/bin/python3", "-c", CLEAN, os.path.join(folder, "clean.pdf")], check=True)

    def rows(self):
        return self.driver.run(ROWS) or {}

    def press_anywhere(self, selector, name):
        harness.wait_until(lambda: self.driver.run(MARK_ANYWHERE, selector, name) or None, 20, f"{selector} {name!r}")
        found = self.driver.call("POST", f"/session/{self.driver.session}/element",
                                 {"using": "css selector", "value": "[data-e2e-press]"})
        self.driver.call("POST", f"/session/{self.driver.session}/element/{next(iter(found.values()))}/click", {})

    def start_look(self):
        self.run_command("Sanitise document")
        self.wait_for_dialog("Sanitise document")
        # Looked through once the main button counts what the selection removes.
        self.main_button(r"Remove \d+ items?|Remove signatures and sanitise")
        return self.driver.run(DESCRIPTION)

    def look(self, path):
        """Opens the file and the tool, and waits until the file has been looked through."""
        self.open(path)
        return self.start_look()

    def shown_findings(self):
        """Every category's findings, each list shown with its Show button."""
        for category in CATEGORIES:
            name = {"metadata": "Document information and metadata", "annotations": "Comments and markup",
                    "attachments": "Attachments", "active-content": "Scripts and actions",
                    "hidden-content": "Hidden layers and off-page content", "history": "Earlier versions"}[category]
            if self.driver.run("return !!Array.from(document.querySelectorAll('[role=dialog] button')).find(b => b.textContent === arguments[0])",
                               f"Show {name}"):
                self.press("button", f"Show {name}")
        return {category: row["findings"] for category, row in self.rows().items()}

    def main_button(self, pattern):
        return harness.wait_until(lambda: next((b for b in (self.driver.run(BUTTONS) or []) if re.fullmatch(pattern, b)), None), 60,
                                  f"the main button {pattern!r}, not {self.driver.run(BUTTONS)!r}")

    def remove_everything(self):
        self.choose("Preset", "Everything")
        button = self.main_button(r"Remove \d+ items")
        since = len(self.driver.run(TOASTS))
        self.press("button", button)
        self.wait_for_dialog("Sanitise report")
        return harness.wait_until(lambda: next((t for t in self.driver.run(TOASTS)[since:] if t.endswith("items removed")), None), 60,
                                  "the removal's toast")

    def export(self, form, answer):
        """The chooser's view of the export, and how the shell told the page it ended."""
        since, events = len(self.dialogs.seen()), len(self.app.events())
        self.dialogs.add(answer)
        self.press("button", "Export report…")
        self.press_anywhere("[role=menuitem]", form)
        seen = harness.wait_until(lambda: self.dialogs.seen()[since:] or None, 60, "the save chooser")[0]
        ended = self.app.wait_for_event("download://ended", harness.FIRST_WINDOW, since=events)["payload"]
        return seen, json.loads(ended) if isinstance(ended, str) else ended

    def test_1_everything_removed_saved_and_reported(self):
        path = self.path("report.PDF")
        self.assertIn("yes", tool("pdfinfo", path).stdout.split("JavaScript:")[1].split("\n")[0])
        header = self.look(path)
        self.assertRegex(header, r"Osmira PDF found \d+ items in report\.PDF\.$")
        rows = self.rows()
        # The sharing preset leaves comments out.
        self.assertEqual({category: row["ticked"] for category, row in rows.items()},
                         {"metadata": True, "annotations": False, "attachments": True, "active-content": True,
                          "hidden-content": True, "history": True})
        self.assertIn("Document information", rows["metadata"]["line"])
        self.assertIn("XMP metadata packet", rows["metadata"]["line"])
        self.assertIn("Note; kept in this preset", rows["annotations"]["line"])
        self.assertIn("Embedded file", rows["attachments"]["line"])
        self.assertIn("script that runs when the file opens", rows["active-content"]["line"])
        self.assertRegex(rows["history"]["line"], r"^Always removed: sanitising rewrites the file without its earlier version")
        first = self.shown_findings()
        for category in CATEGORIES:
            if category != "hidden-content":
                self.assertTrue(first[category], f"nothing found in {category}")

        toast = self.remove_everything()
        sections = self.rows()
        removed = {category: int(re.search(r"(\d+) removed", sections[category]["heading"]).group(1)) for category in CATEGORIES}
        self.assertEqual({c: n for c, n in removed.items() if c != "history"}, {c: len(first[c]) for c in CATEGORIES if c != "history"})
        self.assertEqual(toast, f"{sum(n for c, n in removed.items() if c != 'history')} items removed")

        out = self.path("exports")
        os.makedirs(out, exist_ok=True)
        since = len(self.driver.run(TOASTS))
        seen, ended = self.export("As JSON", {"save": os.path.join(out, "chosen.json")})
        self.assertEqual((seen["currentName"], seen["parent"]), ("report-sanitise-report.json", "main"))
        self.assertEqual(ended, {"suggested": "report-sanitise-report.json", "outcome": "saved", "name": "chosen.json"})
        harness.wait_until(lambda: "Report saved" in self.driver.run(TOASTS)[since:] or None, 30, "the JSON export")
        self.assertEqual(tool("python3", "-m", "json.tool", os.path.join(out, "chosen.json")).returncode, 0)
        with open(os.path.join(out, "chosen.json"), encoding="utf-8") as f:
            report = json.load(f)
        kinds = {finding["kind"] for key in ("metadata", "annotations", "attachments", "activeContent", "hiddenContent", "history")
                 for finding in report[key]}
        self.assertLessEqual(kinds, KINDS)
        self.assertEqual({key: len(report[key]) for key in ("metadata", "annotations", "attachments", "activeContent")},
                         {"metadata": removed["metadata"], "annotations": removed["annotations"], "attachments": removed["attachments"],
                          "activeContent": removed["active-content"]})

        since = len(self.driver.run(TOASTS))
        seen, _ = self.export("As text", {"save": os.path.join(out, "chosen.txt")})
        self.assertEqual(seen["currentName"], "report-sanitise-report.txt")
        harness.wait_until(lambda: "Report saved" in self.driver.run(TOASTS)[since:] or None, 30, "the text export")
        with open(os.path.join(out, "chosen.txt"), encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith("Sanitise report\n") and text.endswith("\n"))

        # A cancelled chooser saves nothing and says nothing was saved.
        since = len(self.driver.run(TOASTS))
        _, ended = self.export("As JSON", {"cancel": True})
        self.assertEqual(ended, {"suggested": "report-sanitise-report.json", "outcome": "cancelled"})
        # The page has heard the end by the time it runs a script again.
        self.driver.run("return new Promise(r => setTimeout(r, 100))")
        self.assertNotIn("Report saved", self.driver.run(TOASTS)[since:])
        self.assertEqual(sorted(os.listdir(out)), ["chosen.json", "chosen.txt"])

        self.press("button", "Close the report")
        self.wait_for_dialog("Sanitise report", shown=False)
        self.save()
        info = tool("pdfinfo", path).stdout
        self.assertRegex(info, r"JavaScript:\s+no")
        self.assertRegex(tool("pdfdetach", "-list", path).stdout, r"^0 embedded files")
        read = json.loads(subprocess.run(["/usr/bin/python3", "-c", ANNOTATIONS, path], check=True, capture_output=True, text=True).stdout)
        self.assertEqual(read, {"subtypes": ["/Link"], "openAction": False})
        self.assertEqual(tool("exiftool", "-XMP:all", path).stdout, "")
        with open(path, "rb") as f:
            self.assertEqual(f.read().count(b"startxref"), 1)
        self.assertEqual(tool("qpdf", "--check", path).returncode, 0)

    def test_2_an_undo_before_saving_brings_everything_back(self):
        path = self.path("undo.pdf")
        header = self.look(path)
        first = self.shown_findings()
        self.remove_everything()
        self.press("button", "Close the report")
        self.wait_for_dialog("Sanitise report", shown=False)
        self.keys.press(CONTROL, "z")
        harness.wait_until(lambda: self.driver.run("return window.__osmiraTest.reading().viewer.edits.getState().history.position") == 0
                           or None, 60, "the undo")
        self.assertEqual(self.start_look(), header)
        self.assertEqual(self.shown_findings(), first)
        self.press("button", "Cancel")

    def test_3_a_clean_file_has_nothing_to_remove(self):
        self.open(self.path("clean.pdf"))
        self.run_command("Sanitise document")
        self.wait_for_dialog("Sanitise document")
        harness.wait_until(lambda: self.driver.run(
            "return document.querySelector('[role=dialog] .osmira-sanitise-clean')?.textContent || null") == "Nothing hidden to remove" or None,
            60, "the clean file")
        self.assertEqual(self.driver.run(BUTTONS), ["Close"])
        self.press("button", "Close")

    def test_4_a_signed_file_says_its_signature_goes(self):
        signed = self.path("signed.pdf")
        save_flows_e2e.SaveFlowsTest.sign(self, self.files["signed-source.pdf"], signed)
        self.look(signed)
        harness.wait_until(lambda: self.driver.run(
            "return Array.from(document.querySelectorAll('[role=dialog] .paper-notice strong'), s => s.textContent).includes('Removes 1 signature') || null"),
            30, "the signatures warning")
        self.main_button("Remove signatures and sanitise")
        self.press("button", "Cancel")


if __name__ == "__main__":
    harness.main()
