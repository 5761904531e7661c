#!/usr/bin/env python3
"""Closing and quitting without losing work: the windows with unsaved edits asked one
at a time, a close held back, a restart refused; the running mark across a kill and a
quit; the graphics switches across a restart."""

import json
import os
import signal
import subprocess
import time

import harness
from program_case import ProgramTestCase, config_folder
from x_screen import window_ids


class QuitQuestionsTest(ProgramTestCase):
    def test_a_quit_asks_each_unsaved_window_and_a_close_waits_for_its_answer(self):
        self.assertEqual(self.invoke("new_window"), {"ok": "doc-1"})
        main = self.app.windows()[harness.FIRST_WINDOW]
        self.assertEqual(self.in_window("doc-1", "set_unsaved", {"unsaved": True}), {"ok": None})
        self.assertEqual(self.in_window("main", "set_unsaved", {"unsaved": True, "docs": [4]}), {"ok": None})

        since = len(self.app.events())
        self.assertEqual(self.invoke("quit"), {"ok": None})
        self.app.wait_for_event("window://confirm-quit", since=since)
        self.assertEqual(self.asked("window://confirm-quit", since), ["doc-1"])
        self.assertEqual(self.in_window("doc-1", "quit", {"discard": True}), {"ok": None})
        harness.wait_until(lambda: len(self.asked("window://confirm-quit", since)) == 2, 30, "main asked")
        self.assertEqual(self.asked("window://confirm-quit", since), ["doc-1", "main"])
        # main stays: the next quit starts again from doc-1.
        self.assertEqual(self.in_window("main", "cancel_quit"), {"ok": None})
        self.assertEqual(self.invoke("quit"), {"ok": None})
        harness.wait_until(lambda: len(self.asked("window://confirm-quit", since)) == 3, 30, "doc-1 asked again")
        self.assertEqual(self.asked("window://confirm-quit", since), ["doc-1", "main", "doc-1"])
        self.assertEqual(self.in_window("main", "cancel_quit"), {"ok": None})

        # A restart waits for no unsaved window and asks none.
        seen = len(self.app.events())
        self.assertEqual(self.invoke("restart_app"), {"ok": False})
        time.sleep(0.5)
        self.assertEqual(self.asked("window://confirm-quit", seen), [])

        # The unsaved window stays open when closed, and is asked.
        self.assertEqual(len(window_ids(self.env, "Osmira PDF")), 2)
        self.app.switch_to_window("doc-1")
        self.driver.run("window.__osmira.invoke('close_window'); return true")
        self.app.wait_for_event("window://confirm-close", target="doc-1", since=seen)
        time.sleep(1)
        self.assertEqual(len(window_ids(self.env, "Osmira PDF")), 2)
        self.assertIn("doc-1", self.app.windows())
        # Reported saved, it closes.
        self.assertEqual(self.invoke("set_unsaved", {"unsaved": False}), {"ok": None})
        self.driver.run("window.__osmira.invoke('close_window'); return true")
        harness.wait_until(lambda: len(window_ids(self.env, "Osmira PDF")) == 1, 30, "doc-1 closed")
        self.driver.switch_to(main)

        # main agrees to lose its edits: the program ends cleanly, with status 0.
        pid = self.program_pid()
        self.assertTrue(os.path.exists(os.path.join(config_folder(self.env), "running")))
        since = len(self.app.events())
        self.quit_from("main")
        self.app.wait_for_event("window://confirm-quit", target="main", since=since)
        trace = os.path.join(self.app.home.name, "exit.txt")
        tracer = subprocess.Popen(["strace", "-p", str(pid), "-o", trace, "-e", "trace=exit_group"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        harness.wait_until(lambda: os.path.exists(trace) or None, 30, "the tracer")
        time.sleep(1)
        self.quit_from("main", {"discard": True})
        self.wait_for_exit(pid, tracer, trace)
        tracer.wait(timeout=30)
        with open(trace, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines()[-1], "+++ exited with 0 +++")
        self.assertFalse(os.path.exists(os.path.join(config_folder(self.env), "running")))


class RunningMarkTest(ProgramTestCase):
    def test_a_killed_run_leaves_the_mark_and_a_quit_removes_it(self):
        mark = os.path.join(config_folder(self.env), "running")
        self.assertTrue(os.path.isfile(mark))
        pid = self.program_pid()
        os.kill(pid, signal.SIGKILL)
        self.wait_for_exit(pid)
        self.assertTrue(os.path.isfile(mark))

        self.app.restart()
        pid = self.program_pid()
        self.quit_from("main")
        self.wait_for_exit(pid)
        self.assertFalse(os.path.exists(mark))

        # Something else in the mark's place: the start warns and goes on.
        os.mkdir(mark)
        self.app.restart()
        self.assertIn("could not mark the app as running: ", self.program_log())


class GraphicsRestartTest(ProgramTestCase):
    default_graphics = True
    config_files = {"preferences.json": '{"graphics": "safe"}'}

    @staticmethod
    def environment(pid):
        with open(f"/proc/{pid}/environ", "rb") as f:
            return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)

    def test_a_restart_after_a_graphics_change_starts_afresh(self):
        pid = self.program_pid()
        before = self.environment(pid)
        self.assertEqual(before.get(b"WEBKIT_DISABLE_COMPOSITING_MODE"), b"1")
        self.assertEqual(before.get(b"OSMIRA_GRAPHICS_ENV"),
                         b"WEBKIT_DISABLE_DMABUF_RENDERER,WEBKIT_DISABLE_COMPOSITING_MODE")
        preferences = self.invoke("preferences")["ok"]
        preferences["graphics"] = "automatic"
        self.assertEqual(self.invoke("set_preferences", {"value": preferences}), {"ok": None})
        starts = os.path.join(config_folder(self.env), "graphics-starts.json")
        # The restart's exit steps finished the first start.
        self.ending_call("restart_app")

        # The same process, its image replaced twice: the restart, then its re-run.
        def settled():
            try:
                env = self.environment(pid)
            except OSError:
                return None
            return env if env.get(b"OSMIRA_GRAPHICS_ENV") == b"" else None
        after = harness.wait_until(settled, 30, "the restarted image's environment")
        self.assertNotIn(b"WEBKIT_DISABLE_DMABUF_RENDERER", after)
        self.assertNotIn(b"WEBKIT_DISABLE_COMPOSITING_MODE", after)
        # At most the restarted start itself, finished too once its window asks.
        with open(starts, encoding="utf-8") as f:
            self.assertLessEqual(json.load(f)["unfinished"], 1)
        # The re-run image is no longer the driver's to end.
        os.kill(pid, signal.SIGKILL)
        self.wait_for_exit(pid)


if __name__ == "__main__":
    harness.main()
