#!/usr/bin/env python3
"""The .deb and the .rpm as a user gets them: made from the build once per run, their
metadata and files read with the package tools, each installed into a fresh root of its
own (never into this machine's), and the installed program started on a corpus PDF,
under the X server testing/with_virtual_display.sh gives this run.

  install_packages.py --build BUILD --corpus CORPUS
"""

import argparse
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

NAME = "osmirapdf-desktop"
TITLE = "gnuplot.pdf — Osmira PDF"
PDFIUM_MISSING = "PDFium is not among the app's resources; pages won't render"
FILES = {
    "/usr/bin/osmirapdf-desktop",
    "/usr/bin/osmirapdf-desktop-engine",
    "/usr/lib/osmirapdf-desktop/libosmirapdf-desktop-window.so",
    "/usr/lib/osmirapdf-desktop/pdfium/libpdfium.so",
    "/usr/lib/osmirapdf-desktop/THIRD_PARTY_NOTICES.txt",
    "/usr/share/applications/com.osmirapdf.desktop.desktop",
    "/usr/share/icons/hicolor/scalable/apps/com.osmirapdf.desktop.svg",
}
failures = []

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402


def check(condition, what, detail=""):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
        if detail:
            print(detail.rstrip(), flush=True)
    return condition


def run(*command, **options):
    return subprocess.run(list(command), capture_output=True, text=True, **options)


def wait_until(probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.25)
    return None


def fresh_home(folder):
    home = os.path.join(folder, "home")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    env.pop("OSMIRA_TEST_AUTOMATION", None)
    return env


def start_installed(root, document, label):
    """Starts R/usr/bin/osmirapdf-desktop on the document with a fresh home, checks its
    window, its engine and its log, and ends it."""
    program = os.path.join(root, "usr/bin/osmirapdf-desktop")
    folder = tempfile.mkdtemp(prefix="osmira-installed-")
    env = fresh_home(folder)
    log_path = os.path.join(folder, "program.log")
    with open(log_path, "w", encoding="utf-8") as log:
        process = subprocess.Popen([program, document], env=env, stdout=log, stderr=log, start_new_session=True)
    try:
        window = wait_until(lambda: run("xdotool", "search", "--name", TITLE).stdout.split(), 90)
        name = run("xprop", "-id", window[0], "_NET_WM_NAME").stdout if window else ""
        check(TITLE in name, f"{label}: the window's title becomes \"{TITLE}\"")
        engine = os.path.join(root, "usr/bin/osmirapdf-desktop-engine")

        def engine_child():
            for child in harness.children(process.pid):
                try:
                    if os.readlink(f"/proc/{child}/exe") == engine:
                        return child
                except OSError:
                    continue
            return None

        check(wait_until(engine_child, 30) is not None, f"{label}: an engine child runs from {engine}")
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    with open(log_path, encoding="utf-8", errors="replace") as stream:
        log_text = stream.read()
    check(PDFIUM_MISSING not in log_text, f"{label}: the log lacks the missing-PDFium warning")
    check(os.path.isfile(os.path.join(root, "usr/lib/osmirapdf-desktop/THIRD_PARTY_NOTICES.txt")),
          f"{label}: THIRD_PARTY_NOTICES.txt is installed")
    return folder, env


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def webdriver_gets_no_session(root, document):
    """A user build has no automation: WebKitWebDriver asks the installed program for a
    session, with the test switch set, and gets none."""
    folder = tempfile.mkdtemp(prefix="osmira-driver-")
    env = fresh_home(folder)
    env["OSMIRA_TEST_AUTOMATION"] = "1"
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    session = None
    try:
        wait_until(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 20)
        body = json.dumps({"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": os.path.join(root, "usr/bin/osmirapdf-desktop"), "args": ["--automation", document]}}}})
        request = urllib.request.Request(f"http://127.0.0.1:{port}/session", data=body.encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        answers = []

        def ask():
            try:
                with urllib.request.urlopen(request, timeout=120) as answer:
                    answers.append(json.load(answer).get("value", {}).get("sessionId"))
            except (urllib.error.URLError, TimeoutError, OSError, ValueError):
                answers.append(None)

        asking = threading.Thread(target=ask, daemon=True)
        asking.start()
        # The driver started the program, whose window opens as for any user; a program
        # that allowed automation would have answered the driver well before it and
        # within seconds after.
        wait_until(lambda: answers or run("xdotool", "search", "--name", TITLE).stdout.split(), 90)
        asking.join(timeout=10)
        session = answers[0] if answers else None
    finally:
        # The driver and whatever program it started share its process group.
        for child in harness.children(driver.pid):
            try:
                os.killpg(child, signal.SIGTERM)
            except OSError:
                pass
        os.killpg(driver.pid, signal.SIGTERM)
        driver.wait(timeout=20)
        shutil.rmtree(folder, ignore_errors=True)
    check(session is None, "WebKitWebDriver gets no session from the installed program")


def dpkg_root(folder):
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "var/lib/dpkg/info"))
    os.makedirs(os.path.join(root, "var/lib/dpkg/updates"))
    open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
    return root


def dpkg(root, *arguments):
    return run("dpkg", f"--root={root}", f"--log={root}/dpkg.log", "--force-not-root", "--force-depends",
               "--force-script-chrootless", *arguments)


def files_of(listing):
    return {line.strip() for line in listing.splitlines() if line.strip() and not line.strip().endswith("/")}


def check_deb(deb, corpus, work):
    fields = run("dpkg-deb", "--field", deb, "Package", "Version", "Architecture").stdout
    check(f"Package: {NAME}" in fields and "Version: " in fields and "Architecture: amd64" in fields,
          "dpkg-deb --info names the package, its version and amd64")
    contents = run("dpkg-deb", "--contents", deb).stdout
    listed = {line.split()[-1].lstrip(".") for line in contents.splitlines() if not line.startswith("d")}
    check(listed == FILES, f"dpkg-deb --contents lists exactly the program's files (got {sorted(listed)})")
    check(not any(word in contents for word in ("test", "stand-in", "probe", "-check")), "the .deb holds no test program")
    simulated = run("apt-get", "-s", "install", os.path.abspath(deb))
    check(simulated.returncode == 0 and "unmet" not in (simulated.stdout + simulated.stderr).lower(),
          "apt-get -s install reports no unmet dependency")

    root = dpkg_root(os.path.join(work, "deb"))
    installed = dpkg(root, "-i", deb)
    check(installed.returncode == 0, "dpkg --root -i installs the .deb into a fresh root", installed.stderr[-2000:])
    verified = dpkg(root, "-V")
    check(verified.returncode == 0 and not verified.stdout.strip(), "dpkg --root -V verifies the installed files",
          verified.stdout + verified.stderr)
    for program in ("bin/osmirapdf-desktop", "bin/osmirapdf-desktop-engine",
                    "lib/osmirapdf-desktop/libosmirapdf-desktop-window.so"):
        linked = run("ldd", os.path.join(root, "usr", program))
        check(linked.returncode == 0 and "not found" not in linked.stdout, f"ldd finds every library of {program}")
    check(run("desktop-file-validate", os.path.join(root, "usr/share/applications/com.osmirapdf.desktop.desktop"))
          .returncode == 0, "desktop-file-validate passes on the desktop entry")

    again = dpkg(root, "-i", deb)
    packages = [line for line in dpkg(root, "-l").stdout.splitlines() if line.startswith("ii") and NAME in line]
    check(again.returncode == 0 and len(packages) == 1 and files_of(dpkg(root, "-L", NAME).stdout) >= FILES,
          "installing the same .deb twice leaves one copy")

    home_folder, env = start_installed(root, corpus, ".deb")
    webdriver_gets_no_session(root, corpus)

    # The user's configuration folder, which the start made, stays when the package goes.
    config = os.path.join(env["XDG_CONFIG_HOME"])
    removed = dpkg(root, "-r", NAME)
    left = [path for path in FILES if os.path.lexists(root + path)]
    check(removed.returncode == 0 and not left, f"dpkg --root -r removes every installed file (left: {left})")
    check(os.path.isdir(config) and os.listdir(config), "removing leaves the user's configuration folder alone")
    shutil.rmtree(home_folder, ignore_errors=True)

    damaged = os.path.join(work, "damaged.deb")
    with open(deb, "rb") as source, open(damaged, "wb") as target:
        target.write(source.read(os.path.getsize(deb) // 2))
    damaged_root = dpkg_root(os.path.join(work, "damaged"))
    refused = dpkg(damaged_root, "-i", damaged)
    check(refused.returncode != 0 and not os.path.lexists(os.path.join(damaged_root, "usr/bin/osmirapdf-desktop")),
          "a truncated .deb is refused and the root is left without the program")


def check_rpm(rpm, corpus, work):
    listed = files_of(run("rpm", "-qpl", rpm).stdout)
    check(FILES <= listed and all(path in FILES or not os.path.splitext(path)[1] for path in listed),
          f"rpm -qpl lists the program's files (got {sorted(listed)})")
    digests = run("rpm", "-K", "--nosignature", rpm)
    check(digests.returncode == 0 and "digests OK" in digests.stdout, "rpm -K --nosignature reports its digests OK")
    root = os.path.join(work, "rpm", "root")
    os.makedirs(root)
    check(run("rpm", "--root", root, "--initdb").returncode == 0, "rpm --root --initdb makes a fresh database")
    installed = run("rpm", "--root", root, "--nodeps", "-i", rpm)
    check(installed.returncode == 0, "rpm --root --nodeps -i installs the .rpm", installed.stderr[-2000:])
    # The bare root holds none of the libraries the package requires: its files are verified.
    verified = run("rpm", "--root", root, "-V", "--nodeps", NAME)
    check(verified.returncode == 0 and not verified.stdout.strip(), "rpm --root -V is clean",
          verified.stdout + verified.stderr)
    home_folder, _ = start_installed(root, corpus, ".rpm")
    shutil.rmtree(home_folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--corpus", required=True)
    options = parser.parse_args()
    document = os.path.join(options.corpus, "gnuplot.pdf")
    if not os.path.isfile(document):
        print(f"the corpus has no {document}", file=sys.stderr)
        return 1
    started = time.monotonic()
    made = run("cpack", "--config", os.path.join(options.build, "CPackConfig.cmake"), cwd=options.build)
    if not check(made.returncode == 0, "cpack makes the .deb and the .rpm", made.stdout[-2000:] + made.stderr[-2000:]):
        return 1
    print(f"the packages took {time.monotonic() - started:.1f} s to make", flush=True)
    packages = os.path.join(options.build, "packages")
    debs = glob.glob(os.path.join(packages, f"{NAME}_*_amd64.deb"))
    rpms = glob.glob(os.path.join(packages, f"{NAME}-*.x86_64.rpm"))
    if not check(len(debs) == 1 and len(rpms) == 1, "one .deb and one .rpm are made"):
        return 1
    work = tempfile.mkdtemp(prefix="osmira-packages-")
    try:
        check_deb(debs[0], document, work)
        check_rpm(rpms[0], document, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
