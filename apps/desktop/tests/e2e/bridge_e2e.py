#!/usr/bin/env python3
"""The page and what it reaches: the command bridge, the preferences, the tile
scheme's reading of addresses, and the walls around the app's own origin."""

import json
import os
import subprocess
import time

import harness


class BridgeTest(harness.AppTestCase):
    def test_app_info_describes_the_program(self):
        shown = self.invoke("app_info")["ok"]
        webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], check=True,
                                capture_output=True, text=True).stdout.strip()
        # WebDriver keeps no key order; the bridge's own tests check it.
        self.assertEqual(sorted(shown), ["arch", "os", "version", "webviewVersion"])
        self.assertEqual(shown["version"], "0.1.0-nightly.20261205.129")
        self.assertEqual(shown["os"], "linux")
        self.assertEqual(shown["arch"], "x86_64")
        self.assertEqual(shown["webviewVersion"], webkit)

    def test_unknown_and_malformed_calls_are_rejected_with_texts(self):
        self.assertEqual(self.invoke("nope"), {"err": "Command nope not allowed by ACL"})
        self.assertEqual(self.invoke("app_info", [1]),
                         {"err": "the arguments of command app_info are not an object"})
        self.assertEqual(self.invoke("set_preferences", {}), {"err": (
            "invalid args `value` for command `set_preferences`: "
            "command set_preferences missing required key value")})
        odd = self.invoke("\u00ff\ufffe\x01")
        self.assertEqual(odd, {"err": "Command \u00ff\ufffe\x01 not allowed by ACL"})

    def test_arguments_that_cannot_be_read_are_answered_with_their_texts(self):
        def invalid(command, key, reason):
            return {"err": f"invalid args `{key}` for command `{command}`: {reason}"}
        self.assertEqual(self.invoke("close_document", {"doc": -1}),
                         invalid("close_document", "doc", "invalid value: integer `-1`, expected u32"))
        self.assertEqual(self.invoke("close_document", {"doc": "1"}),
                         invalid("close_document", "doc", 'invalid type: string "1", expected u32'))
        self.assertEqual(self.invoke("close_document"),
                         invalid("close_document", "doc", "command close_document missing required key doc"))
        self.assertEqual(self.invoke("page_text", {"doc": 1}),
                         invalid("page_text", "index", "command page_text missing required key index"))
        self.assertEqual(self.driver.run_async("""
            window.__osmira.invoke('close_document', new Uint8Array([1, 2, 3])).then(v => done({ok: v}),
              e => done({err: e}));
        """), invalid("close_document", "doc", (
            "command close_document expected a value for key doc but the IPC call used a bytes payload")))
        # A key named like an injected parameter changes nothing: the caller is this window.
        self.assertEqual(self.invoke("outline", {"doc": 1, "window": "doc-9"})["err"]["kind"], "unknown-document")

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

    def test_set_preferences_writes_the_file_and_the_event_reaches_every_window(self):
        sent_before = len(self.app.events())
        # The event reaches the page before the command's answer.
        seen = self.driver.run_async("""
            const seen = [];
            window.__osmira.listen('preferences://changed', e => seen.push(e.payload)).then(() =>
              window.__osmira.invoke('set_preferences', {value: {theme: 'dark', singleKeys: false}}))
              .then(answer => done({answer: answer, seen: seen.slice()}), e => done({err: e}));
        """)
        self.assertIsNone(seen["answer"])
        self.assertEqual(len(seen["seen"]), 1, seen)
        answer = seen["seen"][0]
        self.assertEqual(answer["theme"], "dark")
        self.assertFalse(answer["singleKeys"])
        stored_path = os.path.join(self.env["XDG_CONFIG_HOME"], harness.APP_ID, "preferences.json")
        with open(stored_path, encoding="utf-8") as stored:
            self.assertEqual(json.load(stored), answer)
        self.assertEqual(self.invoke("preferences"), {"ok": answer})
        sent = self.app.wait_for_event("preferences://changed", since=sent_before)
        self.assertEqual(sent, {"target": "*", "event": "preferences://changed", "payload": answer})

    def test_the_page_cannot_leave_the_app_or_open_windows(self):
        home = self.driver.run("return location.href")
        self.assertEqual(home, "osmira-app://localhost/index.html")
        for target in ["https://example.invalid/", "data:text/html,<p>elsewhere</p>", "file:///etc/hostname"]:
            self.driver.run("location.href = arguments[0]", target)
            time.sleep(1.0)
            self.assertEqual(self.driver.run("return location.href"), home, target)
            self.assertTrue(self.driver.run(harness.MOUNTED))
        self.assertIsNone(self.driver.run("return window.open('https://example.invalid/')"))
        self.assertEqual(self.invoke("app_info")["ok"]["os"], "linux")


class GraphicsFallBackTest(harness.AppTestCase):
    default_graphics = True
    # Two starts that never showed a window: this one falls back.
    config_files = {"graphics-starts.json": '{"unfinished": 2, "fellBack": false}'}

    def test_the_notice_of_a_fall_back_is_taken_once(self):
        status = self.invoke("graphics_status")["ok"]
        self.assertEqual(set(status), {"applies", "running", "set", "fellBack"})
        self.assertTrue(status["fellBack"], status)
        # The page takes it as it starts, to show its notice; no later call gets it.
        self.driver.wait_for("return !!document.querySelector('.notices .paper-notice')")
        self.assertEqual(self.invoke("graphics_take_notice"), {"ok": False})
        self.app.restart()
        self.assertEqual(self.invoke("graphics_take_notice"), {"ok": False})


if __name__ == "__main__":
    harness.main()
