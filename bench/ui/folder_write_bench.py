#!/usr/bin/env python3
"""What a folder_write of 8 MiB adds to the peak memory of the desktop program and of
the window's web process: the bytes as the front end sends them (a typed array, which
the bridge posts beside the call), against the same bytes as a JSON list of numbers
(what the front end sent before) in the same run. Each write starts from the peaks
reset (/proc/PID/clear_refs); the rise is the peak after the write less the resident
size before it. Goal: the program's rise at most twice the bytes' size. Medians of five.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/folder_write_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--mib N]
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from find_bench import started_app  # noqa: E402

# The bytes are made before the peaks are reset, so that only their way out is counted.
MAKE = """
const [size, list] = arguments;
const bytes = new Uint8Array(size);
for (let i = 0; i < size; i++) bytes[i] = i % 251;
window.__benchBytes = list ? Array.from(bytes) : bytes;
return true;
"""

WRITE = """
const [folder, name] = arguments;
window.__osmiraTest.context.shell.invoke('folder_write', {folder, name, bytes: window.__benchBytes}).then(
  v => { window.__benchBytes = null; done({ok: v}); }, e => done({err: e}));
"""


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def web_processes(pid):
    return [child for child in harness.children(pid)
            if os.path.basename(os.path.realpath(f"/proc/{child}/exe")).startswith("WebKitWebProcess")]


def rise(app, pids, folder, name, size, as_list):
    app.driver.run(MAKE, size, as_list)
    before = {}
    for pid in pids:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        before[pid] = status(pid, "VmRSS")
    answer = app.driver.run_async(WRITE, folder, name)
    assert answer == {"ok": None}, answer
    return {pid: (status(pid, "VmHWM") - before[pid]) / 1024 for pid in pids}


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mib", type=int, default=8)
    options = parser.parse_args()
    harness.configure(options)
    size = options.mib << 20
    app, case = started_app()
    out = tempfile.mkdtemp(prefix="folder-write-bench-")
    try:
        app.dialogs.add({"folder": out})
        chosen = case.invoke("choose_folder")["ok"]
        program = harness.wait_until(
            lambda: next((pid for pid in harness.children(app.driver.process.pid)
                          if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(app.program)), None),
            30, "the program's process")
        web = web_processes(program)
        pids = [program] + web
        figures = {"bytes": [], "list": []}
        for run in range(options.runs):
            for way in ("bytes", "list"):
                figures[way].append(rise(app, pids, chosen["id"], f"{way}-{run}", size, way == "list"))
                with open(os.path.join(out, f"{way}-{run}.pdf"), "rb") as f:
                    assert f.read() == bytes(i % 251 for i in range(size)), way
        print(f"folder_write of {options.mib} MiB, {options.runs} runs; peak rise in MiB (median, every run)")
        for way, label in (("bytes", "as bytes (the front end)"), ("list", "as a list of numbers (before)")):
            for pid, name in [(program, "program")] + [(w, "web process") for w in web]:
                values = [run[pid] for run in figures[way]]
                print(f"  {label:32} {name:12} {statistics.median(values):8.1f}   {' '.join(f'{v:.1f}' for v in values)}")
        worst = max(run[program] for run in figures["bytes"])
        verdict = "met" if worst <= 2 * options.mib else "**not met**"
        print(f"goal: the program's rise at most {2 * options.mib} MiB in every run: {verdict} (worst {worst:.1f} MiB)")
    finally:
        app.stop()


if __name__ == "__main__":
    main()
