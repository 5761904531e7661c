#!/usr/bin/env python3
"""The desktop program end to end: the real program under Xvfb and a private D-Bus
session, driven by WebKitWebDriver over plain HTTP. Run as
  dbus-run-session -- xvfb-run -a python3 shell_e2e.py --program PATH
    [--engine PATH --pdfium DIR --corpus DIR]
The documents' checks need the engine, PDFium and the corpus; without them they are
skipped. The program is run from a folder laid out as installed (the engine beside
it, PDFium among its resources), since that is where it looks for them.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

PROGRAM = None
ENGINE = None
PDFIUM = None
CORPUS = None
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

    def wait_for(self, script, *args, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.run(script, *args)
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


def documents_checked():
    return bool(ENGINE and PDFIUM and CORPUS)


def corpus_file(name):
    return os.path.join(CORPUS, name)


def tile_url(doc, page, **query):
    return f"osmira://localhost/tile/{doc}/{page}?" + "&".join(f"{k}={v}" for k, v in query.items())


def netpbm(data):
    """(width, height, depth, pixel bytes) of a binary PPM (P6) or PAM (P7) image."""
    fields, rest = {}, data
    magic, rest = rest.split(b"\n", 1)
    if magic == b"P7":
        while True:
            line, rest = rest.split(b"\n", 1)
            if line == b"ENDHDR":
                break
            key, _, value = line.partition(b" ")
            fields[key] = value
        return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"]), rest
    assert magic == b"P6", magic
    size, rest = rest.split(b"\n", 1)
    _maxval, rest = rest.split(b"\n", 1)
    width, height = (int(n) for n in size.split())
    return width, height, 3, rest


def mean_differences(a, b):
    """The mean absolute difference of red, green and blue over the area both images
    cover; each image is (width, height, depth, pixels)."""
    width, height = min(a[0], b[0]), min(a[1], b[1])
    totals = [0, 0, 0]
    for y in range(height):
        rows = [image[3][y * image[0] * image[2]:(y * image[0] + width) * image[2]] for image in (a, b)]
        for channel in range(3):
            totals[channel] += sum(abs(p - q) for p, q in zip(rows[0][channel::a[2]], rows[1][channel::b[2]]))
    return [total / (width * height) for total in totals]


def rotated_clockwise(image):
    width, height, depth, pixels = image
    out = bytearray(len(pixels))
    for y in range(height):
        for x in range(width):
            source = (y * width + x) * depth
            target = (x * height + (height - 1 - y)) * depth
            out[target:target + depth] = pixels[source:source + depth]
    return height, width, depth, bytes(out)


def mean_level(image):
    pixels, depth = image[3], image[2]
    return sum(sum(pixels[c::depth]) for c in range(3)) / (3 * image[0] * image[1])


INVOKE = """
window.__osmira.invoke(arguments[0], arguments[1]).then(
  v => done({ok: v}), e => done({err: e}));
"""


LISTEN_FOR_OPENS = """
if (window.__opened) { done(true); } else {
  window.__opened = [];
  window.__osmira.listen('open://document', e => window.__opened.push(e.payload))
    .then(() => window.__osmira.invoke('take_pending_opens')).then(() => done(true), e => done({err: e}));
}
"""

# The tile's status, its kind when refused, its size headers and its body (base64).
FETCH_TILE = """
fetch(arguments[0]).then(async r => {
  const bytes = new Uint8Array(await r.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  done({status: r.status, type: r.headers.get('content-type'), width: r.headers.get('x-tile-width'),
        height: r.headers.get('x-tile-height'), body: btoa(text)});
}, e => done({failed: String(e)}));
"""


class App:
    """The one program of the run, shared by every check: the program's home, its log
    and the WebDriver session of its first window."""

    def start(self):
        self.home = tempfile.TemporaryDirectory(prefix="osmira-e2e-")
        home = self.home.name
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), OSMIRA_TEST_AUTOMATION="1")
        self.program = self.installed(home) if ENGINE else PROGRAM
        self.log_path = os.path.join(home, "program.log")
        self.log = open(self.log_path, "wb")
        self.driver = WebDriver(self.env, self.log)
        try:
            self.driver.start(self.program)
            self.driver.wait_for("return document.body && document.body.dataset.ready")
        except BaseException:
            self.log.flush()
            with open(self.log_path, "rb") as log:
                sys.stderr.write(log.read().decode("utf-8", "replace")[-20000:])
            self.stop()
            raise

    @staticmethod
    def installed(home):
        """bin/ with the program (a copy: it finds its neighbours through its own path)
        and the engine, lib/<program>/pdfium with PDFium."""
        name = os.path.basename(PROGRAM)
        bin_dir = os.path.join(home, "install", "bin")
        resources = os.path.join(home, "install", "lib", name)
        os.makedirs(bin_dir)
        os.makedirs(resources)
        shutil.copy2(PROGRAM, os.path.join(bin_dir, name))
        os.symlink(ENGINE, os.path.join(bin_dir, "osmirapdf-desktop-engine"))
        os.symlink(PDFIUM, os.path.join(resources, "pdfium"))
        return os.path.join(bin_dir, name)

    def stop(self):
        self.driver.stop()
        self.log.close()
        self.home.cleanup()


APP = App()


def setUpModule():
    APP.start()


def tearDownModule():
    APP.stop()


class AppTest(unittest.TestCase):
    @property
    def driver(self):
        return APP.driver

    @property
    def env(self):
        return APP.env

    def invoke(self, name, args=None):
        return self.driver.run_async(INVOKE, name, args)

    def program_log(self):
        APP.log.flush()
        with open(APP.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def second_launch(self, *arguments, cwd=None):
        second = subprocess.run([APP.program, *arguments], cwd=cwd, env=self.env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))

    def opened_by_second_launch(self, path, timeout=60):
        """The "open://document" payload the window receives for the file."""
        self.assertEqual(self.driver.run_async(LISTEN_FOR_OPENS), True)
        seen = self.driver.run("return window.__opened.length")
        self.second_launch(path)
        return self.driver.wait_for(
            "return window.__opened.slice(arguments[0]).find(p => p.name === arguments[1]) || null",
            seen, os.path.basename(path), timeout=timeout)


class DesktopShellTest(AppTest):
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
            self.assertEqual(self.driver.run_async(LISTEN_FOR_OPENS), True)
            self.second_launch("paper.pdf", "notes.txt", cwd=folder)
            opened = self.driver.wait_for("return window.__opened.find(p => p.name === 'paper.pdf') || null")
            self.assertEqual(list(opened), ["name", "error"])
            self.assertEqual(opened["error"]["kind"], "io")
            self.assertTrue(opened["error"]["message"].startswith("the file could not be opened: "), opened)
            time.sleep(0.5)
            self.assertEqual([p["name"] for p in self.driver.run("return window.__opened")].count("notes.txt"), 0)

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


class DocumentTest(AppTest):
    """Documents opened in the window's engine, fetched through the tile scheme."""

    def setUp(self):
        if not documents_checked():
            self.skipTest("needs the engine, PDFium and the corpus")

    def tile(self, doc, page, **query):
        answer = self.driver.run_async(FETCH_TILE, tile_url(doc, page, **query))
        self.assertNotIn("failed", answer)
        answer["body"] = base64.b64decode(answer["body"])
        if answer["status"] != 200:
            answer["error"] = json.loads(answer["body"])
        return answer

    def rgba(self, tile):
        self.assertEqual(tile["status"], 200, tile.get("error"))
        width, height = int(tile["width"]), int(tile["height"])
        self.assertEqual(len(tile["body"]), width * height * 4)
        return width, height, 4, tile["body"]


class TileTest(DocumentTest):
    document = None

    def setUp(self):
        super().setUp()
        if TileTest.document is None:
            opened = self.opened_by_second_launch(corpus_file("Versions.pdf"))
            self.assertIn("document", opened, opened)
            TileTest.document = opened["document"]
        self.doc = TileTest.document["doc"]

    def test_the_opened_document_has_its_pages(self):
        document = TileTest.document
        # The page's own order of keys: WebDriver's answer keeps none.
        keys = self.driver.run("return Object.keys(window.__opened.find(p => p.name === 'Versions.pdf').document)")
        self.assertEqual(keys, ["doc", "name", "size", "pageCount", "encrypted", "needsPassword", "repaired", "pages"])
        self.assertEqual((document["name"], document["pageCount"], len(document["pages"])), ("Versions.pdf", 5, 5))
        self.assertEqual(document["size"], os.path.getsize(corpus_file("Versions.pdf")))
        self.assertEqual((document["pages"][0]["width"], document["pages"][0]["height"]), (612, 792))

    def test_a_webp_tile_is_the_raw_tile_without_loss(self):
        query = dict(s=1.5, w=300, h=200, x=50, y=60, t=1)
        raw = self.tile(self.doc, 0, **query)
        webp = self.tile(self.doc, 0, **query, fmt="webp")
        self.assertEqual((raw["type"], webp["type"]), ("application/octet-stream", "image/webp"))
        self.assertEqual((webp["width"], webp["height"]), ("300", "200"))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tile.webp")
            with open(path, "wb") as f:
                f.write(webp["body"])
            info = subprocess.run(["webpinfo", path], check=True, capture_output=True, text=True).stdout
            self.assertIn("Format: Lossless", info)
            self.assertIn("Width: 300", info)
            self.assertIn("Height: 200", info)
            subprocess.run(["dwebp", "-quiet", path, "-pam", "-o", path + ".pam"], check=True)
            with open(path + ".pam", "rb") as f:
                decoded = netpbm(f.read())
        self.assertEqual(decoded[:3], (300, 200, 4))
        self.assertTrue(decoded[3] == self.rgba(raw)[3], "the WebP tile decodes to other pixels than the raw one")

    def test_a_whole_page_tile_is_close_to_the_oracle(self):
        scale, page = 1.25, 1
        tile = self.rgba(self.tile(self.doc, page, s=scale, w=765, h=990, x=0, y=0, t=2))
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["pdftoppm", "-r", str(72 * scale), "-f", str(page + 1), "-l", str(page + 1),
                            "-singlefile", corpus_file("Versions.pdf"), os.path.join(folder, "page")], check=True)
            with open(os.path.join(folder, "page.ppm"), "rb") as f:
                oracle = netpbm(f.read())
        self.assertLessEqual(abs(tile[0] - oracle[0]), 1)
        self.assertLessEqual(abs(tile[1] - oracle[1]), 1)
        for channel, difference in zip("RGB", mean_differences(tile, oracle)):
            self.assertLess(difference, 3, channel)

    def test_rotation_turns_the_page_and_dark_recolours_it(self):
        query = dict(s=0.5, x=0, y=0)
        upright = self.rgba(self.tile(self.doc, 0, w=306, h=396, t=3, **query))
        turned = self.rgba(self.tile(self.doc, 0, w=396, h=306, r=90, t=4, **query))
        self.assertEqual(turned[:2], (upright[1], upright[0]))
        self.assertTrue(all(d < 3 for d in mean_differences(turned, rotated_clockwise(upright))))
        the_other_way = rotated_clockwise(rotated_clockwise(rotated_clockwise(upright)))
        self.assertTrue(any(d > 3 for d in mean_differences(turned, the_other_way)), "a turn either way matches")
        dark = self.rgba(self.tile(self.doc, 0, w=306, h=396, a="dark", t=5, **query))
        self.assertGreater(mean_level(upright), 200)
        self.assertLess(mean_level(dark), 100)

    def test_cancelled_tiles_answer_409_and_the_others_are_drawn(self):
        # A page at scale 8 in tiles of 1024 pixels; every second ticket is cancelled
        # at once and again each time a tile comes back, while the engine still draws
        # the others. An engine quick enough to have drawn them all gets another round.
        drawn, cancelled = {"status": 200, "kind": None}, {"status": 409, "kind": "cancelled"}
        for round in range(5):
            tickets = [10000 * (round + 1) + i for i in range(24)]
            urls = [tile_url(self.doc, 2, s=8, w=1024, h=1024, x=1024 * (i % 4), y=1024 * (i // 4), t=t)
                    for i, t in enumerate(tickets)]
            answers = self.driver.run_async("""
                const [urls, cancelled] = [arguments[0], arguments[1]];
                const cancel = () => window.__osmira.invoke('cancel_tiles', {tickets: cancelled});
                setTimeout(cancel, 20);
                const all = urls.map(url => fetch(url).then(async r => {
                  cancel();
                  return {status: r.status, kind: r.status === 200 ? null : (await r.json()).kind};
                }, e => ({failed: String(e)})));
                Promise.all(all).then(done);
            """, urls, tickets[::2])
            for index, answer in enumerate(answers):
                self.assertIn(answer, [drawn, cancelled] if index % 2 == 0 else [drawn], index)
            if cancelled in answers:
                return
        self.fail("no tile was cancelled in time in five rounds")


class EncryptedDocumentTest(DocumentTest):
    def test_an_encrypted_copy_opens_locked_and_unlocks_with_its_password(self):
        with tempfile.TemporaryDirectory(prefix="osmira-locked-") as folder:
            locked = os.path.join(folder, "locked.pdf")
            subprocess.run(["qpdf", "--encrypt", "u", "o", "256", "--", corpus_file("README.pdf"), locked],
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
        engines = engine_processes()
        self.assertEqual(len(engines), 1, engines)
        os.kill(engines[0], signal.SIGKILL)
        restarted = self.driver.wait_for("return window.__restarted", timeout=60)
        self.assertEqual(restarted["window"], "main")
        self.assertIn({"doc": doc, "state": "open"}, restarted["docs"])
        self.rgba(self.tile(doc, 0, s=0.25, w=100, h=100, x=0, y=0, t=3))


def engine_processes():
    """The pids of the engines that the program of this run started."""
    def exe(pid):
        try:
            return os.readlink(f"/proc/{pid}/exe")
        except OSError:
            return None

    def parent(pid):
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])

    pids = [int(name) for name in os.listdir("/proc") if name.isdigit()]
    programs = {pid for pid in pids if exe(pid) == os.path.realpath(APP.program)}
    engine = os.path.realpath(ENGINE)
    found = []
    for pid in pids:
        try:
            if exe(pid) == engine and parent(pid) in programs:
                found.append(pid)
        except OSError:
            pass
    return found


def main():
    global PROGRAM, ENGINE, PDFIUM, CORPUS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--engine")
    parser.add_argument("--pdfium")
    parser.add_argument("--corpus")
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    ENGINE = options.engine and os.path.abspath(options.engine)
    PDFIUM = options.pdfium and os.path.abspath(options.pdfium)
    CORPUS = options.corpus and os.path.abspath(options.corpus)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
