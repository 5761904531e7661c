#!/usr/bin/env python3
"""Memory after reading a long manual, in the real program against evince in the same
run: each opens the manual at page 1 in a window of the same size, is clicked in the
middle of its page and gets the same real keys, a screen down at a time (Page Down)
with a look back three screens up every thirtieth, a step every --pause seconds;
then, two seconds later, the proportional set size (PSS) of each one's processes.
The default, 200 screens at 0.4 s, stands for six minutes of a reader taking about
1.8 s a screen, pressed into 80 seconds. A fresh program and a fresh evince each run;
medians of three. Run it on cores of its own (taskset -c) so that the two take turns
on the same ones.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/manual_reading_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--screens N] [--pause SECONDS] [FILE]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
import x_screen  # noqa: E402

from scrolling_bench import SHARP, Peer, is_web_process, load, program_pids, program_roots, pss_kib, window_of  # noqa: E402

FILE = "/usr/share/doc/texlive-doc/latex/l3kernel/source3.pdf"
LOOK_BACK_EVERY = 30
LOOK_BACK = 3

HELD = """
const viewer = window.__osmiraTest.reading().viewer;
const stats = viewer.stats();
return {page: viewer.getState().currentPage + 1, cacheBytes: stats.cacheBytes, canvases: stats.canvases,
        peakCanvases: stats.peakCanvases, mounted: stats.mounted};
"""


def read(env, window, screens, pause):
    """The reader's keys into `window`, after a click in its middle gives it the keys."""
    x, y, width, height = x_screen.geometry(env, window)
    x_screen.move_pointer(env, x + width // 2, y + height // 2)
    subprocess.run(["xdotool", "click", "1"], env=env, check=True)
    time.sleep(0.5)
    for step in range(1, screens + 1):
        subprocess.run(["xdotool", "key", "Page_Down"], env=env, check=True)
        time.sleep(pause)
        if step % LOOK_BACK_EVERY == 0:
            for _ in range(LOOK_BACK):
                subprocess.run(["xdotool", "key", "Page_Up"], env=env, check=True)
                time.sleep(pause)
            for _ in range(LOOK_BACK):
                subprocess.run(["xdotool", "key", "Page_Down"], env=env, check=True)
                time.sleep(pause)
    time.sleep(2)


def kind_of(pid, engine):
    if is_web_process(pid):
        return "web"
    try:
        exe = os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return "other"
    if os.path.basename(exe).startswith(engine):
        return "engine"
    return "other"


def program_run(options, size):
    """PSS by kind of process after the reading, in KiB, and what the viewer held."""
    app = harness.App()
    app.start({"preferences.json": json.dumps({"allowDuplicates": True})}, default_graphics=True)
    try:
        subprocess.run([app.program, options.file], env=app.env, check=True, capture_output=True, timeout=60)
        app.driver.wait_for(SHARP, 0, timeout=60)
        time.sleep(1)
        roots = program_roots(app)
        window = window_of(roots[0], app.env)
        if size is None:
            size = x_screen.geometry(app.env, window)[2:]
        read(app.env, window, options.screens, options.pause)
        held = app.driver.run(HELD)
        kinds = {"main": 0, "web": 0, "engine": 0, "other": 0}
        for pid in program_pids(app):
            kinds["main" if pid in roots else kind_of(pid, "osmirapdf-desktop-engine")] += pss_kib(pid)
        return kinds, held, size
    finally:
        app.stop()


def peer_run(options, size):
    peer = Peer([options.file], size)
    try:
        read(peer.env, peer.window, options.screens, options.pause)
        return sum(pss_kib(pid) for pid in peer.pids())
    finally:
        peer.stop()


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--screens", type=int, default=200, help="screens read down")
    parser.add_argument("--pause", type=float, default=0.4, help="seconds a screen")
    parser.add_argument("file", nargs="?", default=FILE)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {load()}")
    mib = lambda kib: kib / 1024  # noqa: E731
    rows = []
    size = None
    for run in range(options.runs):
        kinds, held, size = program_run(options, size)
        peer = peer_run(options, size)
        total = sum(kinds.values())
        rows.append((total, kinds, peer))
        print(f"  run {run + 1}: at page {held['page']}, PSS {mib(total):.1f} MiB (main {mib(kinds['main']):.1f}, "
              f"web process {mib(kinds['web']):.1f}, engine {mib(kinds['engine']):.1f}, other {mib(kinds['other']):.1f}); "
              f"evince {mib(peer):.1f} MiB, ratio {total / peer:.2f}; viewer: bitmap cache "
              f"{held['cacheBytes'] / 1048576:.1f} MiB, {held['canvases']} canvases (peak {held['peakCanvases']}), "
              f"{held['mounted']} pages mounted")
    total = statistics.median(row[0] for row in rows)
    peer = statistics.median(row[2] for row in rows)
    web = statistics.median(row[1]["web"] for row in rows)
    name = os.path.basename(options.file)
    print(f"{name}, {options.screens} screens at {options.pause} s (medians of {len(rows)}):")
    print(f"  PSS after the reading       {mib(total):7.1f} MiB   evince {mib(peer):.1f} MiB, "
          f"ratio {total / peer:.2f} (goal <= 1.0); web process {mib(web):.1f} MiB")
    print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
