#!/usr/bin/env python3
"""Document properties and the initial view in the real program, driven with keys and
clicks: the read view agrees with pdfinfo and pdffonts and copies as text, the
description is written to Info and XMP alike and undone, a removal rewrites the file,
a PDF/A-1b file keeps its claim with two authors, and a file set to open at page 5 in
two pages side by side opens there."""

import json
import os
import re
import subprocess

import harness
from frame_e2e import CONTROL, ENTER, Keys
from reading_e2e import ReadingTestCase
from save_flows_e2e import TOASTS, WATCH_TOASTS

BACKSPACE = "\ue003"

# A copy of a file given an XMP packet from its Info dictionary, as pikepdf writes one;
# with a PDF/A claim when a part is given.
PACKET = """
import sys, pikepdf
source, target, part = sys.argv[1], sys.argv[2], sys.argv[3]
with pikepdf.open(source) as pdf:
    if part == "stray":
        pdf.Root.Metadata = pdf.make_stream(STRAY.encode(), Type=pikepdf.Name.Metadata, Subtype=pikepdf.Name.XML)
    else:
        with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
            meta.load_from_docinfo(pdf.docinfo)
            if part:
                meta['pdfaid:part'] = part
                meta['pdfaid:conformance'] = 'B'
    # Left as written: fixing its version would read and write the packet again.
    pdf.save(target, fix_metadata_version=False)
"""
# A packet whose third line holds a "<" that no tag follows.
STRAY = """<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:format>a < b</dc:format></rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>"""
# What the raw XML view is given.
REPLACEMENT = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
               '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:format>application/pdf</dc:format>'
               '</rdf:Description></rdf:RDF></x:xmpmeta>')
REVIEW = "http://example.org/review/"

# Marks the element a press is for: the first match of the selector whose text or
# accessible name is the one given, inside the open dialog when there is one.
MARK = """
const [selector, name] = arguments;
document.querySelectorAll('[data-e2e-press]').forEach(e => e.removeAttribute('data-e2e-press'));
const dialogs = Array.from(document.querySelectorAll('[role=dialog]'));
const scope = dialogs.length ? dialogs[dialogs.length - 1] : document;
const found = Array.from(scope.querySelectorAll(selector))
  .find(e => (e.getAttribute('aria-label') || e.textContent.trim()) === name);
if (found) found.setAttribute('data-e2e-press', '');
return !!found;
"""
DIALOG = """
return Array.from(document.querySelectorAll('[role=dialog]')).map(d =>
  document.getElementById(d.getAttribute('aria-labelledby') || '')?.textContent).filter(Boolean);
"""
ROWS = """
return Object.fromEntries(Array.from(document.querySelectorAll('[role=dialog] [data-row]'))
  .map(r => [r.dataset.row, r.querySelector('dd').textContent]));
"""
FONTS = """
return Array.from(document.querySelectorAll('[role=dialog] .osmira-properties-fonts tbody tr'))
  .map(r => Array.from(r.children, c => c.textContent));
"""


def tool(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def info(path, key):
    for line in tool("pdfinfo", path).splitlines():
        if line.startswith(key + ":"):
            return line[len(key) + 1:].strip()
    return None


def exif(path, *tags):
    return tool("exiftool", "-s3", *tags, path).splitlines()


class DialogCase(harness.FilesInAFolder, ReadingTestCase):
    """A reading window whose dialogs are driven as a user drives them: keys through
    WebDriver's key actions, clicks on elements, commands from the palette."""

    def setUp(self):
        super().setUp()
        self.assertTrue(self.driver.run(WATCH_TOASTS))

    @property
    def keys(self):
        return Keys(self.driver)

    def press(self, selector, name):
        """A click of the pointer, as the user's own, on the element."""
        harness.wait_until(lambda: self.driver.run(MARK, selector, name) or None, 20, f"{selector} {name!r}")
        found = self.driver.call("POST", f"/session/{self.driver.session}/element",
                                 {"using": "css selector", "value": "[data-e2e-press]"})
        self.driver.call("POST", f"/session/{self.driver.session}/element/{next(iter(found.values()))}/click", {})

    def field(self, label):
        """Clicks into the open dialog's field of that label."""
        self.press("label", label)

    def type_over(self, label, text):
        self.field(label)
        self.keys.press(CONTROL, "a")
        self.keys.press(BACKSPACE)
        self.keys.type(text)

    def type_fast(self, text):
        """Every key of the text in one request: a packet is long."""
        actions = [{"type": kind, "value": key} for key in text for kind in ("keyDown", "keyUp")]
        self.driver.call("POST", f"/session/{self.driver.session}/actions",
                         {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def choose(self, label, option):
        self.press(".paper-select-button", self.driver.run(
            "return Array.from(Array.from(document.querySelectorAll('[role=dialog]')).pop().querySelectorAll('.paper-select')).find(s => "
            "s.querySelector('.paper-field-label').textContent === arguments[0]).querySelector('.paper-select-button')"
            ".textContent.trim()", label))
        self.press("[role=option]", option)

    def run_command(self, title):
        self.keys.press(CONTROL, "k")
        self.driver.wait_for("return document.activeElement?.getAttribute('aria-label') === 'Search commands' || null")
        # The palette keeps what was typed last time.
        self.keys.press(CONTROL, "a")
        self.keys.type(title)
        # Picked by a click: a step named after the command ("Redo document properties
        # changed") may rank above it.
        self.press("[role=option]", self.driver.wait_for(
            "return Array.from(document.querySelectorAll('[role=option]'), o => o.textContent)"
            ".find(t => t.startsWith(arguments[0])) || null", title))

    def wait_for_dialog(self, title, shown=True):
        harness.wait_until(lambda: ((title in self.driver.run(DIALOG)) == shown) or None, 60, f"dialog {title!r} shown={shown}")

    def save(self, breaks_claim=None):
        """Ctrl+S; a save that breaks a claim the file makes asks first, naming why."""
        since = len(self.driver.run(TOASTS))
        self.keys.press(CONTROL, "s")
        asked = "return Array.from(document.querySelectorAll('[role=alertdialog]')).map(d => d.textContent).join(' ') || null"
        if breaks_claim:
            harness.wait_until(lambda: breaks_claim in (self.driver.run(asked) or "") or None, 60, "the conformance question")
            self.press("[role=alertdialog] button", "Save anyway")

        def saved():
            question = None if breaks_claim else self.driver.run(asked)
            if question:
                self.fail(f"the save asked: {question}")
            return any(t.startswith("Saved") for t in self.driver.run(TOASTS)[since:]) or None
        harness.wait_until(saved, 60, "the save")


class PropertiesTest(DialogCase):
    copies = {"read.pdf": "gnuplot.pdf", "view.pdf": "gnuplot.pdf"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, part in (("edit.pdf", ""), ("pdfa.pdf", "1"), ("pdfa2.pdf", "2"), ("xmp.pdf", ""), ("raw.pdf", ""), ("stray.pdf", "stray")):
            subprocess.run(["/usr/bin/python3", "-c", f"STRAY = {STRAY!r}\n" + PACKET, harness.corpus_file("gnuplot.pdf"), os.path.join(cls.folder.name, name), part], check=True)

    def properties(self, tab=None):
        self.run_command("Document properties")
        self.wait_for_dialog("Document properties")
        if tab:
            self.press("[role=tab]", tab)

    def apply(self, dialog):
        self.press("button", "Apply")
        self.wait_for_dialog(dialog, shown=False)

    def test_1_the_read_view_agrees_with_pdfinfo_and_pdffonts(self):
        path = self.files["read.pdf"]
        self.open(path)
        self.properties("File")
        rows = harness.wait_until(lambda: self.driver.run(ROWS) or None, 30, "the rows")
        self.assertEqual(rows["pages"], info(path, "Pages"))
        self.assertEqual(rows["version"], info(path, "PDF version"))
        self.assertEqual(rows["pageSize"], "US Letter · all pages")
        size = int(info(path, "File size").split()[0])
        self.assertEqual(rows["fileSize"], f"{size / 1e6:.1f} MB ({size:,} bytes)")
        # pdffonts names a subset with its tag, and a Type 3 font without a name of its
        # own "[none]"; the view names a font as it is known, and a Type 3 font by its
        # resource name.
        theirs, unnamed = set(), 0
        for line in tool("pdffonts", path).splitlines()[2:]:
            words = line.split()
            emb, sub = words[-5], words[-4]
            storage = "Not embedded · shown with a similar font" if emb == "no" else "Embedded, subset" if sub == "yes" else "Embedded"
            if words[0] == "[none]":
                unnamed += 1
            else:
                theirs.add((words[0].split("+", 1)[-1], storage))
        fonts = self.driver.run(FONTS)
        self.assertEqual({(name, storage) for name, kind, storage in fonts if kind != "Type3"}, theirs)
        self.assertEqual(len([kind for _, kind, _ in fonts if kind == "Type3"]), unnamed)
        subprocess.run(["xclip", "-selection", "clipboard"], input="before", env=self.env, text=True, check=True)
        self.press("button", "Copy all")
        copied = harness.wait_until(lambda: (lambda t: t if t != "before" else None)(
            subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True, text=True).stdout),
            10, "the clipboard")
        self.assertTrue(copied.startswith(f"Document\nPDF version: 1.5\nPages: {info(path, 'Pages')}\n"), copied[:200])
        self.assertIn("\n\nSecurity\nEncryption: None\n", copied)
        self.assertIn("\n\nFonts\nCMBX12 · Type1 · Embedded, subset\n", copied)
        self.keys.press("\ue00c")
        self.wait_for_dialog("Document properties", shown=False)

    def test_2_the_description_goes_to_info_and_xmp_alike_and_is_undone(self):
        path = self.path("edit.pdf")
        original = info(path, "Title")
        self.open(path)
        self.properties()
        self.type_over("Title", "Plotting")
        self.type_over("Author", "Ann; Bob")
        self.field("Keywords")
        self.keys.type("plot")
        self.keys.press(ENTER)
        self.keys.type("graph,")
        self.driver.wait_for("return !!document.querySelector('[aria-label=\"Remove keyword graph\"]') || null")
        self.apply("Document properties")
        self.save()
        self.assertEqual(info(path, "Title"), "Plotting")
        self.assertEqual(info(path, "Keywords"), "plot, graph")
        self.assertEqual(exif(path, "-XMP-dc:Title", "-XMP-dc:Creator"), ["Plotting", "Ann, Bob"])
        self.assertEqual(subprocess.run(["qpdf", "--check", path], capture_output=True).returncode, 0)
        self.keys.press(CONTROL, "z")
        harness.wait_until(lambda: self.driver.run(
            "return window.__osmiraTest.reading().viewer.edits.getState().history.position === 0 || null"), 30, "the undo")
        self.save()
        self.assertEqual(info(path, "Title"), original)

    def test_3_a_removed_subject_leaves_the_file_whole(self):
        path = self.path("edit.pdf")
        self.open(path)
        self.properties()
        self.press("button", "Remove metadata…")
        self.wait_for_dialog("Remove metadata")
        self.press("label", "Subject")
        self.press("button", "Mark for removal")
        self.wait_for_dialog("Remove metadata", shown=False)
        self.driver.wait_for("return document.body.textContent.includes('Saving rewrites the whole file.') || null")
        self.apply("Document properties")
        self.save()
        with open(path, "rb") as f:
            self.assertEqual(f.read().count(b"startxref"), 1)
        self.assertIsNone(info(path, "Subject"))
        self.assertEqual(exif(path, "-XMP-dc:Description"), [])
        self.assertEqual(subprocess.run(["qpdf", "--check", path], capture_output=True).returncode, 0)

    def test_4_a_pdfa_1b_file_warns_of_two_authors_and_keeps_its_claim(self):
        path = self.path("pdfa.pdf")
        self.open(path)
        self.properties()
        self.driver.wait_for("return document.body.textContent.includes('PDF/A-1b file.') || null")
        self.type_over("Author", "Ann; Bob")
        self.driver.wait_for("return document.body.textContent.includes("
                             "'PDF/A-1b allows one author. With 2, the file no longer meets the standard it claims.') || null")
        self.apply("Document properties")
        self.save(breaks_claim="the file claims PDF/A-1, which allows one author, and its metadata lists more")
        self.assertEqual(exif(path, "-XMP-dc:Creator"), ["Ann, Bob"])
        self.assertEqual(exif(path, "-XMP-pdfaid:Part", "-XMP-pdfaid:Conformance"), ["1", "B"])

    def test_5_a_file_set_to_open_at_page_5_opens_there(self):
        path = self.files["view.pdf"]
        self.open(path)
        self.run_command("Initial view")
        self.wait_for_dialog("Initial view")
        self.field("Open at page")
        self.keys.type("5")
        self.choose("Zoom", "Fit width")
        self.choose("Page layout", "Two pages side by side")
        self.choose("Show when opened", "Bookmarks panel")
        self.press("label", "Show the document title")
        self.apply("Initial view")
        self.save()
        objects = json.loads(tool("qpdf", "--json=2", "--json-key=qpdf", path))["qpdf"][1]
        value = lambda v: objects[f"obj:{v}"]["value"] if isinstance(v, str) and v.endswith(" R") else v
        catalog = value(objects["trailer"]["value"]["/Root"])
        self.assertEqual(catalog["/PageLayout"], "/TwoPageLeft")
        self.assertEqual(catalog["/PageMode"], "/UseOutlines")
        self.assertIs(value(catalog["/ViewerPreferences"])["/DisplayDocTitle"], True)
        open_action = value(catalog["/OpenAction"])
        pages = json.loads(tool("qpdf", "--json=2", "--json-key=pages", path))["pages"]
        self.assertEqual(open_action[:2], [pages[4]["object"], "/FitH"])
        self.assertEqual(subprocess.run(["qpdf", "--check", path], capture_output=True).returncode, 0)
        # Opened again, it starts at page 5.
        self.keys.press(CONTROL, "w")
        self.driver.wait_for("return window.__osmiraTest.context.engine.current?.name !== 'view.pdf' || null")
        self.open(path)
        harness.wait_until(lambda: self.driver.run("return window.__osmiraTest.reading().viewer.getState().currentPage") == 4 or None,
                           30, "page 5 shown")

    def packet(self, path):
        """The text of the file's metadata stream, as qpdf reads it."""
        objects = json.loads(tool("qpdf", "--json=2", "--json-key=qpdf", path))["qpdf"][1]
        root = objects["trailer"]["value"]["/Root"]
        number = objects[f"obj:{root}"]["value"]["/Metadata"].split()[0]
        return subprocess.run(["qpdf", f"--show-object={number}", "--filtered-stream-data", path], check=True,
                              capture_output=True).stdout.decode()

    def xpath(self, xml, query):
        return subprocess.run(["xmllint", "--xpath", query, "-"], input=xml, capture_output=True, text=True).stdout.strip()

    def xmp_tab(self):
        self.properties("XMP")
        self.driver.wait_for("return document.querySelector('[role=treegrid][aria-label=\"XMP properties\"]') !== null || null")

    def add_property(self, namespace, prefix, name, kind, *lines):
        self.press("button", "Add property…")
        self.wait_for_dialog("Add property")
        self.type_over("Namespace URI", namespace)
        self.type_over("Prefix", prefix)
        self.type_over("Name", name)
        self.choose("Type", kind)
        self.field("Value")
        for at, line in enumerate(lines):
            if at:
                self.keys.press(ENTER)
            self.type_fast(line)
        self.press("button", "Add")
        self.wait_for_dialog("Add property", shown=False)

    def test_6_a_property_added_to_a_pdfa_2b_file_is_declared(self):
        path = self.path("pdfa2.pdf")
        self.open(path)
        self.xmp_tab()
        self.add_property(REVIEW, "review", "status", "Text", "approved")
        self.driver.wait_for("return document.body.textContent.includes('1 property changed') || null")
        self.apply("Document properties")
        self.save(breaks_claim="requires the Info dictionary and the XMP packet to agree")
        xml = self.packet(path)
        self.assertEqual(self.xpath(xml, f"string(//*[local-name()='status' and namespace-uri()='{REVIEW}'])"), "approved")
        schema = f"//*[local-name()='schemas']//*[*[local-name()='namespaceURI']='{REVIEW}']"
        self.assertEqual(self.xpath(xml, f"string({schema}/*[local-name()='prefix'])"), "review")
        self.assertEqual(self.xpath(xml, f"string({schema}//*[local-name()='name'])"), "status")
        self.assertEqual(exif(path, "-XMP-pdfaid:Part"), ["2"])
        self.assertEqual(subprocess.run(["qpdf", "--check", path], capture_output=True).returncode, 0)

    def test_7_rights_by_language_and_a_removed_property(self):
        path = self.path("xmp.pdf")
        self.open(path)
        self.xmp_tab()
        self.add_property("http://purl.org/dc/elements/1.1/", "dc", "rights", "Languages (Alt)", "x-default: Free", "de: Frei")
        self.add_property(REVIEW, "review", "status", "Text", "draft")
        self.apply("Document properties")
        self.save()
        self.assertEqual(exif(path, "-XMP-dc:Rights-de"), ["Frei"])
        self.assertIn("draft", self.packet(path))
        self.xmp_tab()
        self.press("[role=row] .paper-tree-row", "review:status")
        self.press("button", "Remove property")
        self.driver.wait_for("return document.body.textContent.includes('Will be removed') || null")
        self.apply("Document properties")
        self.save()
        # The namespace may stay declared; no property of it does.
        self.assertEqual(self.xpath(self.packet(path), f"count(//*[namespace-uri()='{REVIEW}'] | //@*[namespace-uri()='{REVIEW}'])"), "0")
        self.assertEqual(exif(path, "-XMP-dc:Rights-de"), ["Frei"])

    def test_8_raw_xml_replaces_the_packet_with_the_text_given(self):
        path = self.path("raw.pdf")
        self.open(path)
        self.xmp_tab()
        self.press("label", "Raw XML")
        self.field("XMP metadata")
        self.keys.press(CONTROL, "a")
        self.keys.press(BACKSPACE)
        self.type_fast(REPLACEMENT)
        self.apply("Document properties")
        self.save()
        saved = self.packet(path)
        if "<?xpacket" in saved:
            saved = saved[saved.index("?>") + 2:saved.rindex("<?xpacket")]
        # Each save writes its own dates and instance, with their namespaces.
        for name in ("xmp:ModifyDate", "xmp:MetadataDate", "xmpMM:InstanceID"):
            saved = re.sub(rf"\s*<{name}>[^<]*</{name}>", "", saved)
        saved = re.sub(r' xmlns:(xmp|xmpMM)="[^"]*"', "", saved)
        self.assertEqual(saved.strip(), REPLACEMENT)

    def test_9_a_stray_angle_bracket_is_shown_by_its_line(self):
        path = self.path("stray.pdf")
        self.open(path)
        self.xmp_tab()
        error = self.driver.wait_for("return Array.from(document.querySelectorAll('[role=dialog] .paper-notice'), n => n.textContent)"
                                     ".find(t => /^Line \\d+: /.test(t)) || null")
        self.assertEqual(error, "Line 3: StartTag: invalid element name")
        self.press("[role=tab]", "Description")
        self.driver.wait_for("return document.body.textContent.includes("
                             "\"This file's XMP metadata can't be read.\") || null")


if __name__ == "__main__":
    harness.main()
