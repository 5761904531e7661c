#!/usr/bin/env python3
"""The program sends the reports waiting in its outbox when it starts with consent
"always": to a local HTTPS server whose certificate the test made, oldest first, each
one as the compact JSON of its file, and a window hears of every request in the
network activity log."""

import json
import os
import subprocess

import harness
import test_server

# Oldest first: their ages, as `touch -d` reads them.
AGES = ["3 hours ago", "2 hours ago", "1 hour ago"]


def report(n):
    """A report as the program writes one, its keys in the record's order."""
    return {"schema": 1, "report_id": f"00000000-0000-4000-8000-{n:012}", "app_version": "0.1.0",
            "channel": "beta", "os": "linux", "os_version": "12.0.0", "arch": "x86_64", "process": "engine",
            "renderer": "pdfium", "sandbox": ["no_new_privs", "seccomp"], "uptime": "1m_to_10m", "kind": "signal",
            "reason": f"crash: signal: 11 (SIGSEGV) number {n}", "location": None,
            "frames": [{"file": "assets/index.js", "line": 10 + n, "column": 4, "function": None}],
            "modules": []}


class SeededApp(harness.App):
    """A run whose data folder holds the outbox before the program first starts."""

    def launch(self):
        if not hasattr(self, "outbox"):
            self.outbox = os.path.join(self.env["XDG_DATA_HOME"], harness.APP_ID, "crashes", "outbox")
            os.makedirs(self.outbox)
            for n, age in enumerate(AGES, 1):
                path = os.path.join(self.outbox, report(n)["report_id"] + ".json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(report(n), f, indent=2)
                subprocess.run(["touch", "-d", age, path], check=True)
        super().launch()


LISTEN = """
window.__network = [];
window.__osmira.listen('network://changed', e => window.__network.push(e.payload))
  .then(() => done(true), e => done({err: String(e)}));
"""
# The settings event and the answer of one switch, in the order the page had them.
SWITCH = """
const seen = [];
window.__osmira.listen('crash://settings', e => seen.push({event: e.payload})).then(unlisten =>
  window.__osmira.invoke('crash_set_enabled', {enabled: arguments[0]}).then(
    answer => { seen.push({answer: answer}); unlisten(); done(seen); }, e => done({err: e})));
"""
LAST_WITH_THREE = """
const last = window.__network[window.__network.length - 1];
return last && last.entries.length >= 3 ? last : null;
"""


class CrashUploadTest(test_server.ServedCase, harness.AppTestCase):
    # The first answer waits until the window listens.
    answers = [{"status": 201, "hold": "listening"}, {"status": 404}, {"status": 500}]
    app_type = SeededApp
    config_files = {"crash.json": '{"consent": {"state": "always"}}'}

    def test_the_outbox_is_sent_oldest_first_and_each_request_is_logged(self):
        self.assertEqual(self.driver.run_async(LISTEN), True)
        self.server.release("listening")
        log = self.driver.wait_for(LAST_WITH_THREE, timeout=60)

        requests = self.server.requests()
        self.assertEqual(len(requests), 3)
        for n, request in enumerate(requests, 1):
            self.assertEqual((request["method"], request["path"]), ("POST", "/crash"))
            self.assertEqual(sorted(name for name, _ in request["headers"]), ["Content-Length", "Content-Type", "Host"])
            self.assertEqual(dict(request["headers"])["Content-Type"], "application/json")
            body = request["body"].encode()
            self.assertEqual(json.loads(body), report(n))
            self.assertEqual(body, json.dumps(report(n), separators=(",", ":")).encode())

        entries = log["entries"]
        self.assertEqual([(e["kind"], e["host"], e["outcome"], e["bytes"]) for e in entries],
                         [("crash-report", "127.0.0.1", outcome, r["length"])
                          for outcome, r in zip(["ok", "refused", "failed"], requests)])
        self.assertFalse(log["storeBuild"])
        self.assertEqual(self.invoke("network_activity"), {"ok": log})

        left = sorted(os.listdir(self.app.outbox))
        self.assertEqual(left, [report(3)["report_id"] + ".json"])

        # The switch: the page hears the settings before the answer; off empties the outbox.
        crash_json = os.path.join(self.env["XDG_CONFIG_HOME"], harness.APP_ID, "crash.json")
        on = {"enabled": True, "available": True}
        self.assertEqual(self.driver.run_async(SWITCH, True), [{"event": on}, {"answer": on}])
        with open(crash_json, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"consent": {"state": "always"}})
        off = {"enabled": False, "available": True}
        self.assertEqual(self.driver.run_async(SWITCH, False), [{"event": off}, {"answer": off}])
        outbox = self.app.outbox
        self.assertEqual(os.listdir(outbox) if os.path.isdir(outbox) else [], [])
        self.assertEqual(self.invoke("crash_question"), {"ok": None})
        self.assertEqual(self.invoke("crash_settings"), {"ok": off})


if __name__ == "__main__":
    harness.main()
