#!/usr/bin/env python3
"""A document's life in its window's engine: a locked copy opened and unlocked, the
engine killed and come back with it, and the document closed."""

import json
import os
import signal
import subprocess
import tempfile

import harness


def qpdf_pages(path, *options):
    shown = subprocess.run(["qpdf", *options, "--show-npages", path], check=True, capture_output=True, text=True)
    return int(shown.stdout)


def pdfinfo_page_size(path, page):
    """(width, height) in points of the page as pdfinfo reads it."""
    shown = subprocess.run(["pdfinfo", "-f", str(page + 1), "-l", str(page + 1), path], check=True,
                           capture_output=True, text=True).stdout
    line = next(line for line in shown.splitlines() if line.startswith(f"Page {page + 1:4} size:"))
    width, _, height = line.split(":", 1)[1].split()[:3]
    return float(width), float(height)


class QueryTest(harness.DocumentTestCase):
    def test_queries_answer_the_engines_json_as_text(self):
        for name in ["Versions.pdf", "doc-reference.pdf"]:
            path = harness.corpus_file(name)
            document = self.opened_by_second_launch(path)["document"]
            doc, count = document["doc"], document["pageCount"]
            self.assertEqual(count, qpdf_pages(path))
            answers = self.driver.run_async("""
                const [doc, last] = arguments;
                const ask = (name, args) => window.__osmira.invoke(name, Object.assign({doc}, args));
                // Two pages asked together, then each again alone.
                Promise.all([ask('page_text', {index: 0}), ask('page_text', {index: last})])
                  .then(together => Promise.all([ask('page_text', {index: 0}), ask('page_text', {index: last}),
                                                 ask('page_boxes', {index: 0}), ask('outline'), ask('label_ranges')])
                    .then(alone => done({together, alone})))
                  .catch(e => done({err: e}));
            """, doc, count - 1)
            self.assertNotIn("err", answers)
            together, alone = answers["together"], answers["alone"]
            for text in together + alone:
                self.assertIsInstance(text, str)
                json.loads(text)
            self.assertEqual(together, alone[:2])
            self.assertNotEqual(together[0], together[1])
            media = json.loads(alone[2])["media"]
            width, height = pdfinfo_page_size(path, 0)
            self.assertAlmostEqual(abs(media[2] - media[0]), width, places=1)
            self.assertAlmostEqual(abs(media[3] - media[1]), height, places=1)
            self.assertEqual(self.invoke("page_text", {"doc": doc, "index": count}),
                             {"err": {"kind": "page-out-of-range", "message": "no such page"}})
            self.assertEqual(self.invoke("named_destination", {"doc": doc, "name": "no such name"}), {"ok": "null"})

    def test_another_document_becomes_a_source_of_its_pages(self):
        target = self.opened_by_second_launch(harness.corpus_file("Versions.pdf"))["document"]["doc"]
        reference = harness.corpus_file("doc-reference.pdf")
        # Picked as a source, as the editor picks one: a second file opened for the
        # window would replace the first in its reader.
        self.dialogs.add({"pick": [reference]})
        source = self.invoke("pick_source")["ok"]["doc"]
        added = self.invoke("add_source", {"doc": target, "source": source})["ok"]
        self.assertEqual(len(added["pages"]), qpdf_pages(reference))
        self.assertEqual(self.invoke("add_source", {"doc": target, "source": target})["err"]["kind"],
                         "unknown-document")


class EncryptedDocumentTest(harness.DocumentTestCase):
    def test_an_encrypted_copy_opens_locked_and_unlocks_with_its_password(self):
        with tempfile.TemporaryDirectory(prefix="osmira-locked-") as folder:
            locked = os.path.join(folder, "locked.pdf")
            subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", harness.corpus_file("README.pdf"), locked],
                           check=True)
            opened = self.opened_by_second_launch(locked)
            document = opened["document"]
            self.assertEqual((document["encrypted"], document["needsPassword"], document["pages"]), (True, True, []))
            doc = document["doc"]

            refused = self.invoke("unlock_document", {"doc": doc, "password": "x"})
            self.assertEqual(refused["err"]["kind"], "wrong-password", refused)
            unlocked = self.invoke("unlock_document", {"doc": doc, "password": "u"})["ok"]
            self.assertEqual((unlocked["doc"], unlocked["name"], unlocked["needsPassword"]), (doc, "locked.pdf", False))
            self.assertEqual(len(unlocked["pages"]), 4)
            self.assertEqual(unlocked["pageCount"], qpdf_pages(locked, "--password=u"))
            self.rgba(self.tile(doc, 3, s=0.25, w=100, h=100, x=0, y=0, t=1))

            self.engine_restart_reopens(doc)

            self.assertEqual(self.invoke("close_document", {"doc": doc}), {"ok": None})
            self.assertEqual(self.tile(doc, 0, s=0.25, w=100, h=100, x=0, y=0, t=2)["error"]["kind"],
                             "unknown-document")
            self.assertEqual(self.invoke("close_document", {"doc": doc})["err"]["kind"], "unknown-document")

    def engine_restart_reopens(self, doc):
        """A killed engine comes back with the document open through its kept password."""
        self.assertEqual(self.driver.run_async("""
            window.__restarted = null;
            window.__osmira.listen('engine://restarted', e => { window.__restarted = e.payload; })
              .then(() => done(true), e => done({err: e}));
        """), True)
        sent_before = len(self.app.events())
        engines = self.engine_processes()
        self.assertEqual(len(engines), 1, engines)
        os.kill(engines[0], signal.SIGKILL)
        restarted = self.driver.wait_for("return window.__restarted", timeout=60)
        self.assertEqual(restarted["window"], harness.FIRST_WINDOW)
        self.assertIn({"doc": doc, "state": "open"}, restarted["docs"])
        sent = self.app.wait_for_event("engine://restarted", since=sent_before)
        self.assertEqual((sent["target"], sent["payload"]), (harness.FIRST_WINDOW, restarted))
        self.rgba(self.tile(doc, 0, s=0.25, w=100, h=100, x=0, y=0, t=3))


class StartedWithADocumentTest(harness.DocumentTestCase):
    """Through the front end's own open events: the window's reader shows it."""

    @classmethod
    def launch_arguments(cls):
        return [harness.corpus_file("Versions.pdf")]

    def test_the_opened_document_reaches_the_page(self):
        opened = self.driver.wait_for("return window.__osmiraTest.context.engine.current", timeout=60)
        path = harness.corpus_file("Versions.pdf")
        pages = qpdf_pages(path)
        self.assertEqual(opened["name"], "Versions.pdf", opened)
        self.assertEqual(opened["pageCount"], pages, opened)


if __name__ == "__main__":
    harness.main()
