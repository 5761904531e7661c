#!/usr/bin/env python3
"""A document's life in its window's engine: a locked copy opened and unlocked, the
engine killed and come back with it, and the document closed."""

import os
import signal
import subprocess
import tempfile

import harness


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


if __name__ == "__main__":
    harness.main()
