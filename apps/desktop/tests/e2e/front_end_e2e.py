#!/usr/bin/env python3
"""The embedded front end in the real program: its root mounted under the frozen
prototype and the page's policy, the files served exactly as built, the commands the
page may call, events only while it listens, and its storage across a restart."""

import base64
import http.server
import os
import socket
import subprocess
import threading

import harness


def built_files():
    """Every file of the front end's build, by its path as served ("/assets/...")."""
    found = {}
    for folder, _, names in os.walk(harness.Options.front_end):
        for name in names:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, harness.Options.front_end)
            if not relative.startswith("."):
                found["/" + relative] = path
    return found


def openssl_hash(path):
    digest = subprocess.run(f"openssl dgst -sha256 -binary '{path}' | openssl base64 -A", shell=True, check=True,
                            capture_output=True, text=True).stdout
    return f"'sha256-{digest}'"


class FrontEndTest(harness.AppTestCase):
    def fetch(self, path):
        answer = self.driver.run_async(harness.FETCH, path)
        self.assertNotIn("failed", answer, path)
        answer["body"] = base64.b64decode(answer["body"])
        return answer

    def test_a_mounted_root_sees_the_frozen_prototype_and_no_violation(self):
        # Named to run first: later tests provoke violations.
        self.assertTrue(self.driver.run(harness.MOUNTED))
        self.assertTrue(self.driver.run("return !!document.querySelector('main')"))
        self.assertTrue(self.driver.run(
            "return !!document.querySelector('section[aria-label=\"Notifications\"]')"))
        self.assertTrue(self.driver.run("return Object.isFrozen(Object.prototype)"))
        self.assertEqual(self.driver.run("return window.__osmiraAutomation.violations"), [])
        self.assertTrue(self.driver.run("return window.__osmiraTest.mounted()"))
        shot = os.environ.get("OSMIRA_E2E_SCREENSHOT")
        if shot:
            png = self.driver.call("GET", f"/session/{self.driver.session}/screenshot")
            with open(shot, "wb") as f:
                f.write(base64.b64decode(png))

    def test_every_file_is_served_as_built_and_the_policy_lists_each_script(self):
        files = built_files()
        self.assertIn("/index.html", files)
        scripts = sorted(openssl_hash(path) for name, path in files.items() if name.endswith(".js"))
        self.assertTrue(scripts)
        for name, path in files.items():
            served = self.fetch(name)
            with open(path, "rb") as f:
                self.assertEqual(served["body"], f.read(), name)
            self.assertEqual(served["status"], 200, name)
        page = self.fetch("/index.html")
        self.assertEqual(page["type"], "text/html")
        directives = {d.split()[0]: d.split()[1:] for d in page["policy"].split("; ")}
        self.assertEqual(directives["script-src"], ["'self'", *scripts])
        self.assertEqual(directives["style-src"], ["'self'", "'unsafe-inline'"])
        # Paths the table lacks get the page.
        with open(files["/index.html"], "rb") as f:
            index = f.read()
        for path in ["/", "/documents/3", "/assets/%2e%2e/x", "/index.html?x=1", "/index.html#top",
                     "/assets/" + "x" * 10240]:
            answer = self.fetch(path)
            self.assertEqual((answer["status"], answer["body"]), (200, index), path)

    def test_each_stream_decompresses_to_its_built_file(self):
        files = sorted(built_files().items())
        streams = sorted(os.listdir(harness.Options.streams), key=lambda name: int(name.split(".")[0]))
        self.assertEqual(len(streams), len(files))
        for (name, path), stream in zip(files, streams):
            decoded = subprocess.run(["brotli", "-d", "-c", os.path.join(harness.Options.streams, stream)],
                                     check=True, capture_output=True).stdout
            with open(path, "rb") as f:
                self.assertEqual(decoded, f.read(), name)

    def test_an_injected_inline_script_is_blocked(self):
        before = self.driver.run("return window.__osmiraAutomation.violations.length")
        blocked = self.driver.run("""
            const script = document.createElement('script');
            script.textContent = 'window.__inlineRan = true';
            document.head.append(script);
            return window.__inlineRan === undefined;
        """)
        self.assertTrue(blocked)
        violations = self.driver.wait_for("const v = window.__osmiraAutomation.violations.slice(arguments[0]); "
                                          "return v.length > 0 && v", before)
        self.assertTrue(any(v["directive"].startswith("script-src") for v in violations), violations)

    def test_only_the_programs_commands_are_allowed(self):
        for name in ["Quit", "quit ", "close-document", "plugin:event|emit", "plugin:window|close", "",
                     "x" * 10240]:
            self.assertEqual(self.invoke(name), {"err": f"Command {name} not allowed by ACL"}, name[:40])
        self.assertEqual(self.invoke("app_info")["ok"]["os"], "linux")

    def test_events_reach_the_page_only_while_it_listens(self):
        seen = self.driver.run_async("""
            const seen = [];
            const shell = window.__osmiraTest.context.shell;
            shell.listen('preferences://changed', e => seen.push(e.payload.theme)).then(async unlisten => {
              await shell.invoke('set_preferences', {value: {theme: 'dark'}});
              unlisten();
              await shell.invoke('set_preferences', {value: {theme: 'light'}});
              await new Promise(r => setTimeout(r, 500));
              done(seen);
            }, e => done({err: e}));
        """)
        self.assertEqual(seen, ["dark"])
        sent = [e["payload"]["theme"] for e in self.app.events() if e["event"] == "preferences://changed"]
        self.assertEqual(sent[-2:], ["dark", "light"])
        # Unlistening twice, or a listener the page never had, changes nothing.
        self.assertEqual(self.invoke("plugin:event|unlisten", {"event": "preferences://changed", "id": 999999}),
                         {"ok": False})

    def test_a_stored_key_survives_a_restart(self):
        self.driver.run("window.__osmiraTest.context.storage.set('osmira.check', 'kept')")
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.storage.get('osmira.check')"), "kept")
        self.app.restart()
        self.assertEqual(self.driver.run("return window.__osmiraTest.context.storage.get('osmira.check')"), "kept")


class DevelopmentServerTest(harness.AppTestCase):
    """Whatever listens on the development server's port, the window shows the
    embedded files."""

    server = None

    @classmethod
    def setUpClass(cls):
        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"<!doctype html><title>elsewhere</title><div id=app data-mounted=true>elsewhere</div>"
                self.send_response(200)
                self.send_header("content-type", "text/html")
                self.send_header("content-length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        try:
            cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 1420), Page)
            threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        except OSError:
            # Something else listens there already, which is the case under test too.
            with socket.create_connection(("127.0.0.1", 1420), timeout=2):
                pass
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.server:
            cls.server.shutdown()
            cls.server.server_close()

    def test_the_window_shows_the_embedded_front_end(self):
        self.assertEqual(self.driver.run("return location.href"), "osmira-app://localhost/index.html")
        self.assertTrue(self.driver.run("return !!document.querySelector('main')"))
        self.assertNotEqual(self.driver.run("return document.title"), "elsewhere")


if __name__ == "__main__":
    harness.main()
