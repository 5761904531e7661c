#!/usr/bin/env python3
"""The attachments tab in the real window, driven with the pointer and keys: files added
in organise mode (one too large left out) and saved into the PDF as pdfdetach and qpdf
read them, their facts and checksums, a file saved to disk (a program asked about
first), a description and relationship set and blanked, a deletion undone, and a file
an annotation holds."""

import filecmp
import json
import os
import subprocess
import tempfile

import harness
from menu_bridge_e2e import NativeMenuCase
import organise_e2e
from save_flows_e2e import WATCH_TOASTS
from x_screen import x_tool

STATE = """
const test = window.__osmiraTest;
const tab = test.reading().attachments.controller.get();
const edits = test.reading().viewer.edits.getState();
return {files: tab.attachments.map(a => a.name), selected: tab.attachments.find(a => a.id === tab.selected)?.name ?? null, checksum: tab.checksum, asking: tab.asking,
        failed: tab.failed, loaded: tab.loaded,
        steps: edits.history.steps.slice(0, edits.history.position).map(s => s.label), busy: edits.busy,
        mode: test.frame().modes.getState().current};
"""
ROWS = """
return Array.from(document.querySelectorAll('.osmira-attachments-row')).map(r => ({
  name: r.dataset.attachment, meta: r.querySelector('.osmira-attachments-meta').textContent,
  warning: !!r.querySelector('.osmira-attachments-warning'), selected: r.getAttribute('aria-selected') === 'true'}));
"""
FACTS = """
return Object.fromEntries(Array.from(document.querySelectorAll('.osmira-attachments-details [data-row]'))
  .map(r => [r.querySelector('dt').textContent, r.querySelector('dd').textContent]));
"""
LIMIT = "window.__osmiraTest.context.engine.attachmentLimit().then(done, e => done(String(e)))"

# A one-page copy of the file whose page holds a file attachment annotation.
ANNOTATED = """
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    spec = pikepdf.AttachedFileSpec(pdf, b'held by a comment', filename='held.txt', mime_type='text/plain')
    annot = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FileAttachment,
                                                 Rect=[72, 700, 90, 718], FS=spec.obj, Contents='held'))
    page = pdf.pages[0]
    page.obj.Annots = pdf.make_indirect(pikepdf.Array([annot]))
    pdf.save(sys.argv[2])
"""
DESCRIBED = """
import sys, json, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    out = {}
    for name, spec in pdf.attachments.items():
        out[name] = {'description': spec.description, 'relationship': str(spec.obj.get('/AFRelationship', ''))}
    print(json.dumps(out))
"""


def tool(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def listed(path):
    """The names pdfdetach lists."""
    return sorted(line.split(": ", 1)[1] for line in tool("pdfdetach", "-list", path).splitlines()[1:])


def described(path):
    return json.loads(subprocess.run(["/usr/bin/python3", "-c", DESCRIBED, path], check=True, capture_output=True, text=True).stdout)


class OrganisingUser:
    """Mixed into a test case: what a user does in organise mode, as its checks do it."""

    key = organise_e2e.OrganiseTest.key
    origin = organise_e2e.OrganiseTest.origin
    window = organise_e2e.OrganiseTest.window
    point_of = organise_e2e.OrganiseTest.point_of
    click_found = organise_e2e.OrganiseTest.click_found
    click_button = organise_e2e.OrganiseTest.click_button
    click_item = organise_e2e.OrganiseTest.click_item
    enter_organise = organise_e2e.OrganiseTest.enter_organise
    toasts = organise_e2e.OrganiseTest.toasts
    wait_for_toast = organise_e2e.OrganiseTest.wait_for_toast
    save_as = organise_e2e.OrganiseTest.save_as
    tile_rect = organise_e2e.OrganiseTest.tile_rect
    click_tile = organise_e2e.OrganiseTest.click_tile
    select_range = organise_e2e.OrganiseTest.select_range
    type_into = organise_e2e.OrganiseTest.type_into


class AttachmentsTest(OrganisingUser, NativeMenuCase):
    copies = {"attach.pdf": "gnuplot.pdf", "held.pdf": "gnuplot.pdf"}
    rail_open = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = cls.folder.name
        cls.made = {}
        for name, data in (("notes.TXT", b"Some notes.\n"), ("data.csv", b"a,b\n1,2\n"), ("run.sh", b"#!/bin/sh\necho hi\n")):
            cls.made[name] = os.path.join(folder, "made", name)
            os.makedirs(os.path.dirname(cls.made[name]), exist_ok=True)
            with open(cls.made[name], "wb") as f:
                f.write(data)
        held = os.path.join(folder, "held.pdf")
        subprocess.run(["/usr/bin/python3", "-c", ANNOTATED, harness.corpus_file("gnuplot.pdf"), held], check=True)

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))


    def state(self):
        return self.driver.run(STATE)

    def wait_state(self, probe, what, timeout=60):
        return harness.wait_until(lambda: (lambda s: s if probe(s) and not s["busy"] else None)(self.state()), timeout, what)

    def show_tab(self):
        self.click_found("const e = Array.from(document.querySelectorAll('[role=tab]')).find(t => t.textContent === 'Attachments')",
                         "the Attachments tab")
        self.wait_state(lambda s: s["loaded"], "the attachments read")

    def pick_row(self, name):
        self.click_found("const e = document.querySelector(`.osmira-attachments-row[data-attachment=\"${arguments[0]}\"]`)",
                         f"the row {name}", name)
        self.wait_state(lambda s: s["selected"] == name, f"{name} selected")

    def facts(self):
        return self.driver.run(FACTS)

    def test_01_files_are_added_described_saved_and_deleted(self):
        document = self.files["attach.pdf"]
        self.open(document)
        self.show_tab()
        # The tab's state is read before its panel is drawn, which takes a moment more on a
        # loaded machine.
        self.driver.wait_for("return document.querySelector('.osmira-attachments')?.textContent.includes('No attachments') || null",
                             timeout=20)
        limit = self.driver.run_async(LIMIT)
        self.assertIsInstance(limit, int)
        big = os.path.join(self.folder.name, "made", "big.bin")
        subprocess.run(["truncate", "-s", str(limit + 1), big], check=True)

        # Four picked, the second one byte over the limit.
        self.enter_organise()
        self.dialogs.add({"pick": [self.made["notes.TXT"], big, self.made["data.csv"], self.made["run.sh"]]})
        since = len(self.toasts())
        self.click_button("Add file…")
        self.wait_state(lambda s: len(s["steps"]) == 3 and len(s["files"]) == 3, "three files attached")
        # In the order the dialog answers them, which is the desktop's to choose.
        self.assertEqual(sorted(self.state()["steps"]), ["Attach data.csv", "Attach notes.TXT", "Attach run.sh"])
        self.assertTrue(any(t.startswith("big.bin is larger than Osmira PDF can hold in memory here (limit ") and
                            t.endswith("so it wasn't attached.") for t in self.toasts()[since:]), self.toasts()[since:])

        # The facts.
        rows = {row["name"]: row for row in self.driver.run(ROWS)}
        self.assertEqual(sorted(rows), ["data.csv", "notes.TXT", "run.sh"])
        self.assertEqual(rows["notes.TXT"]["meta"], "12 bytes · Text")
        self.assertTrue(rows["run.sh"]["warning"])
        self.assertFalse(rows["notes.TXT"]["warning"])
        self.pick_row("notes.TXT")
        harness.wait_until(lambda: self.facts().get("Checksum") == "Matches" or None, 30, "the checksum")
        facts = self.facts()
        self.assertEqual(facts["Type"], "Text (text/plain)")
        self.assertEqual(facts["Size"], "12 bytes")
        self.assertEqual(facts["Belongs to"], "The whole document")

        # Saved to disk: as it was; a program asked about first, Cancel saving nothing.
        out = os.path.join(self.folder.name, "out")
        os.makedirs(out)
        self.dialogs.add({"save": os.path.join(out, "notes.TXT")})
        since = len(self.toasts())
        self.click_button("Save to disk…", ".osmira-attachments-details")
        self.wait_for_toast("Saved notes.TXT", since)
        self.assertTrue(filecmp.cmp(os.path.join(out, "notes.TXT"), self.made["notes.TXT"], shallow=False))
        self.pick_row("run.sh")
        self.click_button("Save to disk…", ".osmira-attachments-details")
        harness.wait_until(lambda: self.driver.run(
            "return Array.from(document.querySelectorAll('[role=alertdialog]')).some(d => d.textContent.includes('This file is a program'))") or None,
            20, "the program question")
        self.click_button("Cancel", "[role=alertdialog]")
        self.wait_state(lambda s: s["asking"] is None, "the question closed")
        self.assertEqual(os.listdir(out), ["notes.TXT"])
        self.dialogs.add({"save": os.path.join(out, "run.sh")})
        since = len(self.toasts())
        self.click_button("Save to disk…", ".osmira-attachments-details")
        self.click_button("Save anyway", "[role=alertdialog]")
        self.wait_for_toast("Saved run.sh", since)
        self.assertTrue(filecmp.cmp(os.path.join(out, "run.sh"), self.made["run.sh"], shallow=False))

        # A description typed and left, and a relationship chosen: two steps.
        self.pick_row("data.csv")
        self.click_found("const e = document.querySelector('.osmira-attachments-description textarea')", "the description")
        x_tool(self.env, "xdotool", "type", "--delay", "40", "Raw data")
        self.key("Tab")
        self.wait_state(lambda s: s["steps"][-1:] == ["Change data.csv"] and len(s["steps"]) == 4, "the description applied")
        self.click_found("const e = document.querySelector('.osmira-attachments-fields .paper-select-button')", "the relationship")
        self.click_item("Data")
        self.wait_state(lambda s: len(s["steps"]) == 5, "the relationship applied")

        saved = self.path("saved.pdf")
        self.save_as(saved)
        self.assertEqual(listed(saved), ["data.csv", "notes.TXT", "run.sh"])
        with tempfile.TemporaryDirectory() as detached:
            subprocess.run(["pdfdetach", "-saveall", "-o", detached, saved], check=True)
            for name, original in self.made.items():
                self.assertTrue(filecmp.cmp(os.path.join(detached, name), original, shallow=False), name)
        objects = json.loads(tool("qpdf", "--json=2", "--json-key=qpdf", saved))["qpdf"][1]
        streams = [value["stream"]["dict"] for value in objects.values() if isinstance(value, dict) and "stream" in value]
        self.assertIn("/text/plain", [d.get("/Subtype") for d in streams if d.get("/Type") == "/EmbeddedFile"])
        info = described(saved)
        self.assertEqual(info["data.csv"], {"description": "Raw data", "relationship": "/Data"})

        # Blanking the description takes it out.
        self.click_found("const e = document.querySelector('.osmira-attachments-description textarea')", "the description")
        x_tool(self.env, "xdotool", "key", "ctrl+a", "BackSpace")
        self.key("Tab")
        self.wait_state(lambda s: len(s["steps"]) == 6, "the description blanked")
        blanked = self.path("blanked.pdf")
        self.save_as(blanked)
        self.assertIn(described(blanked)["data.csv"]["description"], (None, ""))

        # Deleted, then brought back by the toast's Undo.
        since = len(self.toasts())
        self.click_button("Delete attachment", ".osmira-attachments-details")
        self.wait_for_toast("Attachment deleted", since)
        self.wait_state(lambda s: "data.csv" not in s["files"], "data.csv deleted")
        self.click_button("Undo", ".paper-toast")
        self.wait_state(lambda s: "data.csv" in s["files"], "data.csv back")
        undone = self.path("undone.pdf")
        self.save_as(undone)
        self.assertEqual(listed(undone), ["data.csv", "notes.TXT", "run.sh"])

    def test_02_a_file_an_annotation_holds(self):
        self.open(self.files["held.pdf"])
        self.show_tab()
        self.wait_state(lambda s: s["files"] == ["held.txt"], "the held file")
        self.assertEqual(self.facts()["Belongs to"], "A comment on page 1")
        self.assertIn("Attachment · held by a comment on page 1",
                      self.driver.run("return document.querySelector('.osmira-attachments-subtitle').textContent"))


if __name__ == "__main__":
    harness.main()
