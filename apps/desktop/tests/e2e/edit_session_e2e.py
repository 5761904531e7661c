#!/usr/bin/env python3
"""Edits through the window's engine client in the real program: each change one
history step, undone, redone and gone to in step with the engine (pages as page_info
reads them), a full history, a protection step, and the edits replayed into an engine
killed and restarted."""

import os
import signal
import time

import harness

# Records the kind of every edit_document request the window sends, and runs one of
# the client's edit calls by name, answering its history.
WATCH = """
const {context} = window.__osmiraTest;
if (!window.__kinds) {
  window.__kinds = [];
  const shell = context.shell, invoke = shell.invoke;
  shell.invoke = (command, args) => {
    if (command === 'edit_document') window.__kinds.push([args.doc, args.request.kind]);
    return invoke(command, args);
  };
}
window.__kinds.length = 0;
return true;
"""

CALL = """
const [name, args] = arguments;
const {engine} = window.__osmiraTest.context;
Promise.resolve(engine[name](...args)).then(() => engine.editHistory()).then(
  history => done({position: history.position, steps: history.steps.length, dropped: history.dropped,
                   unsaved: engine.unsaved(), diverged: history.diverged}),
  e => done({err: `${e.code}: ${e.message}`}));
"""

# Many steps without a round trip of WebDriver for each.
APPLY_MANY = """
const [ops, count] = arguments;
const {engine} = window.__osmiraTest.context;
(async () => {
  for (let n = 0; n < count; n++) await engine.applyEdit(ops(n));
  const history = await engine.editHistory();
  return {position: history.position, steps: history.steps.length, dropped: history.dropped};
})().then(done, e => done({err: `${e.code}: ${e.message}`}));
""".replace("ops(n)", "n === 0 ? ops[0] : ops[1 + (n % 2)]")

UNDO_ALL = """
const {engine} = window.__osmiraTest.context;
(async () => {
  let history = await engine.editHistory();
  while (history.position > 0) history = (await engine.undoEdit()).history;
  return {position: history.position, steps: history.steps.length};
})().then(done, e => done({err: `${e.code}: ${e.message}`}));
"""


def rotate(page_id, by):
    return [{"op": "rotatePage", "args": {"page": page_id, "rotate": by}}]


class EditSessionTest(harness.DocumentTestCase):
    """One program; each test opens gnuplot.pdf afresh in the reader."""

    def setUp(self):
        opened = self.opened_by_second_launch(harness.corpus_file("gnuplot.pdf"))
        self.assertIn("document", opened, opened)
        self.doc = opened["document"]["doc"]
        self.driver.wait_for("return window.__osmiraTest.context.engine.current?.doc === arguments[0] || null", self.doc)
        self.ids = self.driver.run("return window.__osmiraTest.context.engine.current.pages.map(p => p.id)")
        self.assertEqual(len(self.ids), 311)
        self.assertTrue(self.driver.run(WATCH))

    def call(self, name, *args):
        answer = self.driver.run_async(CALL, name, list(args))
        self.assertNotIn("err", answer)
        return answer

    def kinds(self, doc=None):
        """The kinds of the edit requests sent for the document since the watch began."""
        doc = self.doc if doc is None else doc
        return [kind for sent, kind in self.driver.run("return window.__kinds.slice()") if sent == doc]

    def page_info(self):
        answer = self.invoke("page_info", {"doc": self.doc})
        self.assertIn("ok", answer, answer)
        return answer["ok"]["pages"] if isinstance(answer["ok"], dict) else answer["ok"]

    def test_apply_undo_and_redo_follow_the_engine(self):
        self.call("applyEdit", rotate(self.ids[2], 90))
        history = self.call("applyEdit", [{"op": "deletePages", "args": {"pages": [self.ids[6]]}}])
        self.assertEqual((history["position"], history["unsaved"]), (2, 2))
        pages = self.page_info()
        self.assertEqual((len(pages), pages[2]["rotate"]), (310, 90))
        self.assertEqual(self.call("undoEdit")["unsaved"], 1)
        pages = self.page_info()
        self.assertEqual((len(pages), pages[2]["rotate"], pages[6]["id"]), (311, 90, self.ids[6]))
        self.assertEqual(self.call("redoEdit")["unsaved"], 2)
        self.assertEqual(len(self.page_info()), 310)
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.engine.current.pageCount"), 310)
        self.assertEqual(self.kinds(), ["apply", "apply", "undo", "redo"])

    def test_a_full_history_keeps_500_steps(self):
        first = [{"op": "setInitialView", "args": {"pageLayout": "twoColumnLeft"}}]
        others = [[{"op": "setInitialView", "args": {"pageMode": mode}}] for mode in ("thumbnails", "attachments")]
        answer = self.driver.run_async(APPLY_MANY, [first, *others], 501)
        self.assertEqual(answer, {"position": 500, "steps": 500, "dropped": 1})
        self.assertEqual(self.driver.run_async(UNDO_ALL), {"position": 0, "steps": 500})
        view = self.invoke("initial_view", {"doc": self.doc})["ok"]
        self.assertIn("twoColumnLeft", view)
        self.assertNotIn("attachments", view)

    def test_a_protection_step_is_held_and_cancelled(self):
        self.call("applyEdit", [{"op": "setEncryption", "args": {"user": "u", "owner": "o"}}])
        security = self.driver.run_async(
            "window.__osmiraTest.context.engine.documentSecurity().then(done, e => done({err: e.message}))")
        self.assertEqual(security["pending"], "set")
        self.call("undoEdit")
        security = self.driver.run_async(
            "window.__osmiraTest.context.engine.documentSecurity().then(done, e => done({err: e.message}))")
        self.assertIsNone(security["pending"])
        self.call("redoEdit")
        sent = [kind for kind in self.kinds() if kind != "security"]
        self.assertEqual(sent, ["apply", "cancelEncryption", "redoProtection"])
        # Nothing the window holds keeps the password.
        kept = self.driver.run(
            "const s = window.__osmiraTest.context.engine.sessions.get(arguments[0]);"
            "return JSON.stringify([...s.logs.values()]);", self.doc)
        self.assertNotIn('"u"', kept)

    def test_edits_are_replayed_after_the_engine_restarts(self):
        self.call("applyEdit", rotate(self.ids[2], 90))
        self.call("applyEdit", rotate(self.ids[4], 90))
        self.call("undoEdit")
        self.assertTrue(self.driver.run(WATCH))
        self.driver.run("window.__told = []; window.__osmiraTest.context.engine.on('edit', e => window.__told.push(e.history)); return true")
        [engine] = self.engine_processes()
        os.kill(engine, signal.SIGKILL)
        history = self.driver.wait_for("return window.__told.length ? window.__told[0] : null", timeout=90)
        self.assertEqual((history["position"], len(history["steps"])), (1, 2))
        # The documents of the other tabs had their own edits replayed, or lost them.
        self.assertEqual(self.kinds(), ["apply", "apply", "undo"])
        # The reopened document has a number of its own.
        self.doc = self.driver.run("return window.__osmiraTest.context.engine.current.doc")
        pages = self.page_info()
        self.assertEqual((pages[2]["rotate"], pages[4]["rotate"]), (90, 0))


if __name__ == "__main__":
    harness.main()
