"""What the desktop program's end-to-end scripts share: the real program under Xvfb
and a private D-Bus session, driven by WebKitWebDriver over plain HTTP, with a home
of its own and the log of the events it sent to its windows. A script is run as
  dbus-run-session -- testing/with_virtual_display.sh python3 SCRIPT --program PATH
    [--front-end DIR --streams DIR] [--engine PATH --pdfium DIR --corpus DIR]
and ends with `harness.main()`. Each test class gets a fresh program and home
(`AppTestCase`); a class that needs documents sets `needs_documents`, and is skipped
without the engine, PDFium and the corpus. With the engine the program is run from a
folder laid out as installed (the engine beside it, PDFium among its resources),
since that is where it looks for them.
"""

import argparse
import base64
import json
import os
import re
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

APP_ID = "com.osmirapdf.desktop"
FIRST_WINDOW = "main"
# What the program logs when it cannot listen on the port WebKitWebDriver gave it for
# the inspector server that the session runs through.
INSPECTOR_PORT_TAKEN = "Failed to start remote inspector server"

# An engine's end as the program logs it, and the heartbeat watchdog's kill.
ENGINE_EXITED = re.compile(r"engine (\d+) exited: ")
MISSED_HEARTBEATS = "the engine missed its heartbeats"

# Every process a check signals, so that an engine that ended without a signal of
# any check's, and so was restarted without being asked to, fails the checks that
# saw it. Counted where the signal is sent, since the checks send them with os.kill.
SIGNALLED = set()
_send_signal = os.kill


def _counted_signal(pid, sig):
    if sig != 0:
        SIGNALLED.add(pid)
    return _send_signal(pid, sig)


os.kill = _counted_signal


def unasked_engine_ends(log):
    """The lines of `log` where an engine ended that no check had signalled."""
    return [line for line in log.splitlines()
            if MISSED_HEARTBEATS in line
            or ((found := ENGINE_EXITED.search(line)) and int(found.group(1)) not in SIGNALLED)]


def remove_when_quiet(folder):
    """Removes a temporary folder the program wrote in: its helpers (its engines, the
    crash monitor, a launched opener) may still be writing their last files as they end."""
    for _ in range(50):
        try:
            folder.cleanup()
            return
        except OSError:
            time.sleep(0.1)
    shutil.rmtree(folder.name, ignore_errors=True)


class Options:
    program = None
    # The front end's build, and the embedded streams made of it.
    front_end = None
    streams = None
    engine = None
    pdfium = None
    corpus = None

    @classmethod
    def documents_checked(cls):
        return bool(cls.engine and cls.pdfium and cls.corpus)


# The window program, a shared library the program loads from beside itself.
WINDOW_LIBRARY = "libosmirapdf-desktop-window.so"


def window_library(program):
    """Where `program` (bin/<program>, or the build's apps/desktop/<program>) loads its
    window program from: ../lib/osmirapdf-desktop/ of its own folder."""
    return os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(program))), "lib", "osmirapdf-desktop",
                        WINDOW_LIBRARY)


def corpus_file(name):
    return os.path.join(Options.corpus, name)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(probe, timeout, what):
    """The first true value of probe(), asked every tenth of a second."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def app_name_owned():
    """Whether a program holds the app's name on the session bus. The bus lets the name
    go only once it has read the end of its owner's connection, which on a busy machine
    can come after the process is gone; a program started before then finds the old
    owner, asks it to take over and fails to register."""
    answer = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
         "--object-path", "/org/freedesktop/DBus", "--method",
         "org.freedesktop.DBus.NameHasOwner", APP_ID],
        capture_output=True, text=True, check=False)
    return answer.returncode == 0 and "true" in answer.stdout


def ended(pid):
    """Whether the process has ended: gone, or a zombie its parent has not reaped yet
    (WebKitWebDriver reaps the program it started only when it gets to it)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def children(pid):
    """The pids whose parent is `pid`."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(name))
        except OSError:
            pass
    return found


class SessionRefused(Exception):
    """The program started for a session has said that it cannot serve one."""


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

    def start(self, binary, arguments=(), refused=lambda: False):
        """A session on a program started from `binary`. The driver answers only once the
        program has reached it, which one that cannot never does: `refused` says whether
        it has told so, and the start then raises SessionRefused at once."""
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation", *arguments]}}}}
        answer = {}

        def post():
            try:
                answer["value"] = self.call("POST", "/session", capabilities)
            except BaseException as failure:
                answer["failure"] = failure
        # A daemon: once refused, the call ends only when the driver does.
        thread = threading.Thread(target=post, daemon=True)
        thread.start()
        while thread.is_alive():
            thread.join(0.2)
            if thread.is_alive() and refused():
                raise SessionRefused()
        if "failure" in answer:
            raise answer["failure"]
        self.session = answer["value"]["sessionId"]

    def run(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """`script` ends by calling done(value)."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.call("POST", f"/session/{self.session}/execute/async", {"script": wrapped, "args": list(args)})

    # A condition is waited for, not a time: the bound only ends a check that would
    # never pass, and a loaded machine (CI's among them) is given a minute.
    def wait_for(self, script, *args, timeout=60):
        return wait_until(lambda: self.run(script, *args), timeout, script)

    def window_handles(self):
        return self.call("GET", f"/session/{self.session}/window/handles")

    def switch_to(self, handle):
        self.call("POST", f"/session/{self.session}/window", {"handle": handle})

    def stop(self):
        # The program is WebDriver's child: it must be gone too, or the next start meets
        # it still holding the app's name on the session bus.
        programs = children(self.process.pid)
        all_ended = lambda: all(ended(pid) for pid in programs) or None
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=30)
            except (AssertionError, OSError):
                pass
            # The driver ends the program it started just after answering the DELETE;
            # terminated before it gets there, it leaves the program running.
            try:
                wait_until(all_ended, 3, "the program's end")
            except AssertionError:
                pass
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        # A program still running is one the driver no longer ends (it replaced its
        # image, or the driver went first): it is killed, as the driver kills its own.
        try:
            wait_until(all_ended, 5, "the program's end")
        except AssertionError:
            for pid in programs:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        try:
            wait_until(lambda: not app_name_owned() or None, 30, "the app's name to be free on the bus")
        except AssertionError:
            pass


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

def tile_url(doc, page, **query):
    return f"osmira://localhost/tile/{doc}/{page}?" + "&".join(f"{k}={v}" for k, v in query.items())


# A fetched answer: its status, content type, policy, tile size headers and its body
# (base64).
FETCH = """
fetch(arguments[0]).then(async r => {
  const bytes = new Uint8Array(await r.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  done({status: r.status, type: r.headers.get('content-type'), policy: r.headers.get('content-security-policy'),
        width: r.headers.get('x-tile-width'), height: r.headers.get('x-tile-height'), body: btoa(text)});
}, e => done({failed: String(e)}));
"""
# The front end's root is in the document.
MOUNTED = "const root = document.getElementById('app'); return !!(root && root.dataset.mounted === 'true')"

# The label the automation build gives each window's pages.
WINDOW_LABEL = "return window.__osmiraAutomation ? window.__osmiraAutomation.label : null"


class DialogAnswers:
    """The person at the program's file dialogs (shell/test_dialogs.hpp): `add` queues
    the answers of the next dialogs, one per dialog in the order they open, such as
    {"pick": [path]}, {"save": path, "replace": True}, {"folder": path} or
    {"cancel": True}; `seen` is what each dialog showed, in order."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "dialogs.jsonl")
        open(self.path, "w").close()

    def add(self, *answers):
        with open(self.path, "a", encoding="utf-8") as f:
            for answer in answers:
                f.write(json.dumps(answer) + "\n")

    def seen(self):
        try:
            with open(self.path + ".seen", "rb") as f:
                return [json.loads(line) for line in f.read().split(b"\n") if line]
        except FileNotFoundError:
            return []


# Under Xvfb the web view's compositor runs on the software rasteriser, which took about
# a third of the CPU of the end-to-end runs, the largest part of a two-core CI run's
# last phase. Set from outside, as a user of older graphics drivers sets it, the switch
# is left alone by the program and the pages are drawn without the compositor, as in
# the program's own compatibility graphics. Checks of the graphics switches themselves,
# and a few areas kept on the default path so that it stays covered, start with the
# default graphics (AppTestCase.default_graphics).
SAFE_GRAPHICS = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


class App:
    """One run of the program: its home, its log, the events it sent and the WebDriver
    session, whose current window is the first one until a test switches."""

    # Laid out as installed, with a resource folder, also where no engine is given.
    installed_layout = False

    def start(self, config_files=None, arguments=(), env=None, default_graphics=True):
        """A fresh home whose configuration folder holds `config_files` (name: text);
        the program is started with `arguments`, and `env` adds to or replaces
        variables of its environment. The web view draws with its compositor, as a
        user's does, unless not `default_graphics`: the checks' own choice (see
        SAFE_GRAPHICS), while a benchmark measures what a user gets."""
        self.arguments = list(arguments)
        self.home = tempfile.TemporaryDirectory(prefix="osmira-e2e-")
        home = self.home.name
        self.events_path = os.path.join(home, "events.jsonl")
        self.dialogs = DialogAnswers(home)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_DATA_HOME=os.path.join(home, "data"), OSMIRA_TEST_AUTOMATION="1",
                        OSMIRA_TEST_EVENT_LOG=self.events_path, OSMIRA_TEST_DIALOGS=self.dialogs.path,
                        # A report sent under "always" goes to a local port where nothing
                        # listens, never to the internet, unless a check gives its server.
                        OSMIRA_TEST_CRASH_ENDPOINT="https://127.0.0.1:9/crash",
                        # Nor does an update check, where a run sets APPIMAGE.
                        OSMIRA_TEST_UPDATE_BASE="https://127.0.0.1:9/")
        if not default_graphics:
            self.env.update(SAFE_GRAPHICS)
        self.env.update(env or {})
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(folder)
        for name, text in (config_files or {}).items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        self.program = self.installed(home) if Options.engine or self.installed_layout else Options.program
        self.log_path = os.path.join(home, "program.log")
        self.log = open(self.log_path, "wb")
        self.launch()

    def restart(self):
        """The program ended and started again on the same home."""
        self.driver.stop()
        self.launch()

    def launch(self):
        # The driver finds the inspector's port free and hands it to the program; with
        # many tests at once another process can take it in between. The program then
        # says so and is started again, on another port.
        attempts = 3
        for attempt in range(1, attempts + 1):
            since = len(self.program_log())
            self.driver = WebDriver(self.env, self.log)
            try:
                self.driver.start(self.program, self.arguments,
                                  refused=lambda: INSPECTOR_PORT_TAKEN in self.program_log()[since:])
                self.driver.wait_for(MOUNTED)
                return
            except BaseException as failure:
                if isinstance(failure, SessionRefused) and attempt < attempts:
                    self.driver.stop()
                    continue
                self.log.flush()
                sys.stderr.write(self.program_log()[-20000:])
                self.stop()
                raise

    @staticmethod
    def installed(home):
        """bin/ with the program (a copy: it finds its neighbours through its own path),
        lib/<program>/ with its window program, and the engine, lib/<program>/pdfium with
        PDFium, when they are given."""
        name = os.path.basename(Options.program)
        bin_dir = os.path.join(home, "install", "bin")
        resources = os.path.join(home, "install", "lib", name)
        os.makedirs(bin_dir)
        os.makedirs(resources)
        shutil.copy2(Options.program, os.path.join(bin_dir, name))
        os.symlink(window_library(Options.program), os.path.join(resources, WINDOW_LIBRARY))
        if Options.engine:
            os.symlink(Options.engine, os.path.join(bin_dir, "osmirapdf-desktop-engine"))
            os.symlink(Options.pdfium, os.path.join(resources, "pdfium"))
        return os.path.join(bin_dir, name)

    def resource_dir(self):
        """The installed program's resource folder."""
        return os.path.join(self.home.name, "install", "lib", os.path.basename(self.program))

    def stop(self):
        self.driver.stop()
        self.log.close()
        remove_when_quiet(self.home)

    def program_log(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def events(self):
        """Every event sent so far: {"target": window label or "*", "event", "payload"}."""
        try:
            with open(self.events_path, "rb") as f:
                lines = f.read().split(b"\n")
        except FileNotFoundError:
            return []
        # A line still being written has no newline yet.
        return [json.loads(line) for line in lines[:-1]]

    def wait_for_event(self, event, target=None, since=0, timeout=60):
        """The first event of that name (to that target) after the first `since`."""
        def found():
            for sent in self.events()[since:]:
                if sent["event"] == event and (target is None or sent["target"] == target):
                    return sent
            return None
        return wait_until(found, timeout, f"the event {event}")

    def windows(self):
        """The WebDriver handle of each window, by its label. The current window stays
        the current one."""
        driver = self.driver
        current = driver.call("GET", f"/session/{driver.session}/window")
        labels = {}
        try:
            for handle in driver.window_handles():
                driver.switch_to(handle)
                labels[driver.run(WINDOW_LABEL)] = handle
        finally:
            driver.switch_to(current)
        return labels

    def switch_to_window(self, label, timeout=30):
        handle = wait_until(lambda: self.windows().get(label), timeout, f"the window {label}")
        self.driver.switch_to(handle)


class AppTestCase(unittest.TestCase):
    """A fresh program and home for the class; its tests share them."""

    needs_documents = False
    # Files of the configuration folder before the program first starts.
    config_files = {}
    # Variables of the program's environment beyond the harness's own.
    app_env = {}
    # False for checks of the desktop's own open events: the window's front end then
    # has no reader to take the pending opens and close what a later open replaces.
    reader = True
    # What runs the program: App, or a kind of it that prepares the home first.
    app_type = App
    app = None
    # True for checks that need the web view's own compositor (see SAFE_GRAPHICS).
    default_graphics = False

    @classmethod
    def launch_arguments(cls):
        """The program's arguments after --automation."""
        return []

    @classmethod
    def setUpClass(cls):
        if cls.needs_documents and not Options.documents_checked():
            raise unittest.SkipTest("needs the engine, PDFium and the corpus")
        cls.app = cls.app_type()
        env = dict(cls.app_env, **({} if cls.reader else {"OSMIRA_TEST_NO_READER": "1"}))
        cls.app.start(cls.config_files, cls.launch_arguments(), env, cls.default_graphics)

    @classmethod
    def tearDownClass(cls):
        if cls.app is None:
            return
        try:
            unasked = unasked_engine_ends(cls.app.program_log())
        finally:
            cls.app.stop()
            cls.app = None
        if unasked:
            raise AssertionError("an engine ended that no check stopped, and was restarted:\n" + "\n".join(unasked))

    @property
    def driver(self):
        return self.app.driver

    @property
    def env(self):
        return self.app.env

    @property
    def dialogs(self):
        return self.app.dialogs

    def invoke(self, name, args=None):
        return self.driver.run_async(INVOKE, name, args)

    def program_log(self):
        return self.app.program_log()

    def second_launch(self, *arguments, cwd=None):
        second = subprocess.run([self.app.program, *arguments], cwd=cwd, env=self.env, capture_output=True,
                                timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))

    def opened_by_second_launch(self, path, timeout=60):
        """The "open://document" payload the window receives for the file."""
        self.assertEqual(self.driver.run_async(LISTEN_FOR_OPENS), True)
        seen = self.driver.run("return window.__opened.length")
        self.second_launch(path)
        return self.driver.wait_for(
            "return window.__opened.slice(arguments[0]).find(p => p.name === arguments[1]) || null",
            seen, os.path.basename(path), timeout=timeout)

    def engine_processes(self):
        """The pids of the engines that this class's program started."""
        def exe(pid):
            try:
                return os.readlink(f"/proc/{pid}/exe")
            except OSError:
                return None

        def parent(pid):
            with open(f"/proc/{pid}/stat") as stat:
                return int(stat.read().rsplit(")", 1)[1].split()[1])

        pids = [int(name) for name in os.listdir("/proc") if name.isdigit()]
        programs = {pid for pid in pids if exe(pid) == os.path.realpath(self.app.program)}
        engine = os.path.realpath(Options.engine)
        found = []
        for pid in pids:
            try:
                if exe(pid) == engine and parent(pid) in programs:
                    found.append(pid)
            except OSError:
                pass
        return found


class FilesInAFolder:
    """Mixed into a test case: copies of corpus files ({name: corpus name}) in a
    temporary folder made before the program starts, removed after it ends."""

    copies = {}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="osmira-files-")
        cls.files = {name: shutil.copy(corpus_file(source), os.path.join(cls.folder.name, name))
                     for name, source in cls.copies.items()}
        try:
            super().setUpClass()
        except BaseException:
            cls.folder.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)


class DocumentTestCase(AppTestCase):
    """Documents opened in the window's engine, fetched through the tile scheme. A file
    may be opened again as a second document, as the tests open the same files."""

    needs_documents = True
    config_files = {"preferences.json": '{"allowDuplicates": true}'}

    def tile(self, doc, page, **query):
        answer = self.driver.run_async(FETCH, tile_url(doc, page, **query))
        self.assertNotIn("failed", answer)
        answer["body"] = base64.b64decode(answer["body"])
        if answer["status"] != 200:
            answer["error"] = json.loads(answer["body"])
        return answer

    def rgba(self, tile):
        """(width, height, 4, pixels) of a drawn tile."""
        self.assertEqual(tile["status"], 200, tile.get("error"))
        width, height = int(tile["width"]), int(tile["height"])
        self.assertEqual(len(tile["body"]), width * height * 4)
        return width, height, 4, tile["body"]


def write_pdf(path, objects):
    """A PDF of the given object bodies, numbered from 1, the first being the catalog."""
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n")
        offsets = []
        for number, body in enumerate(objects, 1):
            offsets.append(f.tell())
            f.write(b"%d 0 obj\n%s\nendobj\n" % (number, body))
        table = f.tell()
        count = len(objects) + 1
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % count + b"".join(b"%010d 00000 n \n" % o for o in offsets))
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, table))


def program_arguments(parser, required=("--program",)):
    """Adds the program's options to `parser`; `configure` takes what it parsed."""
    for option in ("--program", "--front-end", "--streams", "--engine", "--pdfium", "--corpus"):
        parser.add_argument(option, required=option in required)


def configure(options):
    Options.program = os.path.abspath(options.program)
    for name in ("front_end", "streams", "engine", "pdfium", "corpus"):
        value = getattr(options, name)
        setattr(Options, name, value and os.path.abspath(value))


def main():
    parser = argparse.ArgumentParser()
    program_arguments(parser)
    options, rest = parser.parse_known_args()
    configure(options)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
