#!/usr/bin/env python3
"""The desktop program end to end: the real program under Xvfb and a private D-Bus
session, driven by WebKitWebDriver over plain HTTP. Run as
  dbus-run-session -- xvfb-run -a python3 shell_e2e.py --program PATH
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

PROGRAM = None
APP_ID = "com.osmirapdf.desktop"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """The few WebDriver calls these checks need."""

    def __init__(self, env, log):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=log, stderr=log)
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        deadline = time.monotonic() + 30
        while True:
            try:
                self.call("GET", "/status")
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def call(self, method, path, body=None, timeout=90):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return json.loads(answer.read() or b"null")["value"]
        except urllib.error.HTTPError as failure:
            raise AssertionError(f"{method} {path}: {failure.code} {failure.read()[:2000]!r}") from None

    def start(self, binary):
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        self.session = self.call("POST", "/session", capabilities)["sessionId"]

    def run(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """`script` ends by calling done(value)."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": wrapped, "args": list(args)})

    def wait_for(self, script, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.run(script)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for: {script}")

    def stop(self):
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=30)
            except (AssertionError, OSError):
                pass
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


INVOKE = """
window.__osmira.invoke(arguments[0], arguments[1]).then(
  v => done({ok: v}), e => done({err: e}));
"""


class DesktopShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="osmira-e2e-")
        home = cls.home.name
        cls.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"), OSMIRA_TEST_AUTOMATION="1")
        cls.log_path = os.path.join(home, "program.log")
        cls.log = open(cls.log_path, "wb")
        cls.driver = WebDriver(cls.env, cls.log)
        try:
            cls.driver.start(PROGRAM)
            cls.driver.wait_for("return document.body && document.body.dataset.ready")
        except BaseException:
            cls.log.flush()
            with open(cls.log_path, "rb") as log:
                sys.stderr.write(log.read().decode("utf-8", "replace")[-20000:])
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.stop()
        cls.log.close()
        cls.home.cleanup()

    def invoke(self, name, args=None):
        return self.driver.run_async(INVOKE, name, args)

    def program_log(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def test_placeholder_shows_the_app_info(self):
        self.assertEqual(self.driver.run("return document.body.dataset.ready"), "true")
        shown = json.loads(self.driver.run("return document.getElementById('app-info').textContent"))
        webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], check=True,
                                capture_output=True, text=True).stdout.strip()
        self.assertEqual(list(shown), ["version", "os", "arch", "webviewVersion"])
        self.assertEqual(shown["os"], "linux")
        self.assertEqual(shown["arch"], "x86_64")
        self.assertEqual(shown["webviewVersion"], webkit)
        self.assertEqual(self.invoke("app_info"), {"ok": shown})

    def test_unknown_and_malformed_calls_are_rejected_with_texts(self):
        self.assertEqual(self.invoke("nope"), {"err": "Command nope not found"})
        self.assertEqual(self.invoke("app_info", [1]),
                         {"err": "the arguments of command app_info are not an object"})
        self.assertEqual(self.invoke("set_preferences", {}), {"err": (
            "invalid args `value` for command `set_preferences`: "
            "command set_preferences missing required key value")})
        odd = self.invoke("\u00ff\ufffe\x01")
        self.assertEqual(odd, {"err": "Command \u00ff\ufffe\x01 not found"})

    def test_a_flood_and_a_large_call_are_all_answered(self):
        answers = self.driver.run_async("""
            const calls = [];
            for (let i = 0; i < 2000; i++) calls.push(window.__osmira.invoke(i % 2 ? 'app_info' : 'nope'));
            calls.push(window.__osmira.invoke('app_info', {pad: 'x'.repeat(8 << 20)}));
            Promise.allSettled(calls).then(all => done(all.map(r => r.status)));
        """)
        self.assertEqual(len(answers), 2001)
        self.assertEqual(answers.count("fulfilled"), 1001)

    def test_tile_scheme_refuses_what_is_not_a_tile(self):
        answer = self.driver.run_async("""
            fetch('osmira://localhost/nope').then(async r => done({
              status: r.status, body: await r.text(),
              type: r.headers.get('content-type'), cache: r.headers.get('cache-control')}),
              e => done({failed: String(e)}));
        """)
        self.assertEqual(answer, {
            "status": 400, "body": '{"kind":"bad-tile-url","message":"not a tile address"}',
            "type": "application/json", "cache": "no-store"})

    def test_tile_addresses_are_read_before_any_engine_is_asked(self):
        answers = self.driver.run_async("""
            const get = (url, init) => fetch(url, init).then(async r => ({
              status: r.status, body: await r.text(), type: r.headers.get('content-type'),
              cache: r.headers.get('cache-control')}), e => ({failed: String(e)}));
            const tile = 'osmira://localhost/tile/3/0?s=1&w=256&h=256&x=0&y=0&t=7';
            Promise.all([
              get(tile),
              get('osmira://localhost/tile/3/0/extra?s=1&w=256&h=256&x=0&y=0&t=7'),
              get('osmira://localhost/tile/3/0?s=1&w=256&h=256&x=0&y=0'),
              get('osmira://localhost/tile/3/0?s=1&w=16384&h=1025&x=0&y=0&t=1'),
              get('osmira://localhost/tile/3/0?s=1&q=1'),
              get(tile, {method: 'POST', body: 'x'}),
              get(tile, {method: 'HEAD'}),
            ]).then(done);
        """)
        def refused(message, status=400, kind="bad-tile-url"):
            return {"status": status, "body": json.dumps({"kind": kind, "message": message}, separators=(",", ":")),
                    "type": "application/json", "cache": "no-store"}
        self.assertEqual(answers[0], refused("no such document in this window", 404, "unknown-document"))
        self.assertEqual(answers[1], refused("not a tile address"))
        self.assertEqual(answers[2], refused("the tile address lacks `t`"))
        self.assertEqual(answers[3], refused("the tile address's `h` is out of range or malformed"))
        self.assertEqual(answers[4], refused("the tile address has a parameter this app doesn't know"))
        self.assertEqual(answers[5], refused("not a tile address"))
        self.assertEqual(answers[6]["status"], 400)

    def test_set_preferences_writes_the_file_and_the_event_reaches_the_page(self):
        answer = self.driver.run_async("""
            window.__osmira.listen('preferences://changed', e => done(e.payload)).then(() =>
              window.__osmira.invoke('set_preferences', {value: {theme: 'dark', singleKeys: false}}))
              .catch(e => done({err: e}));
        """)
        self.assertEqual(answer["theme"], "dark")
        self.assertFalse(answer["singleKeys"])
        stored_path = os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID, "preferences.json")
        with open(stored_path, encoding="utf-8") as stored:
            self.assertEqual(json.load(stored), answer)
        self.assertEqual(self.invoke("preferences"), {"ok": answer})

    def test_the_page_cannot_leave_the_app_or_open_windows(self):
        home = self.driver.run("return location.href")
        self.assertEqual(home, "osmira-app://localhost/index.html")
        for target in ["https://example.invalid/", "data:text/html,<p>elsewhere</p>", "file:///etc/hostname"]:
            self.driver.run("location.href = arguments[0]", target)
            time.sleep(1.0)
            self.assertEqual(self.driver.run("return location.href"), home, target)
            self.assertEqual(self.driver.run("return document.body.dataset.ready"), "true")
        self.assertIsNone(self.driver.run("return window.open('https://example.invalid/')"))
        self.assertEqual(self.invoke("app_info")["ok"]["os"], "linux")

    def test_a_second_launch_hands_over_its_pdf_and_folder(self):
        with tempfile.TemporaryDirectory(prefix="osmira-second-") as folder:
            second = subprocess.run([PROGRAM, "paper.pdf", "notes.txt"], cwd=folder, env=self.env,
                                    capture_output=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
            expected = f"to open in window main: {os.path.join(folder, 'paper.pdf')}"
            deadline = time.monotonic() + 10
            while expected not in self.program_log() and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertIn(expected, self.program_log())
            self.assertNotIn("notes.txt", self.program_log())


    def test_a_picked_menu_item_reaches_the_menu_event_listener(self):
        # Menu items are the application's action "menu" with the item's id.
        subprocess.run(["gdbus", "call", "--session", "--dest", APP_ID,
                        "--object-path", "/" + APP_ID.replace(".", "/"),
                        "--method", "org.gtk.Actions.Activate", "menu", "[<'cmd:file.save'>]", "{}"],
                       check=True, env=self.env, capture_output=True, timeout=30)
        expected = "menu item cmd:file.save picked"
        deadline = time.monotonic() + 10
        while expected not in self.program_log() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(expected, self.program_log())


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
