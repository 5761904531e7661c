#!/usr/bin/env python3
"""Tabs in the real program. A tab switch: with two tabs at pages 40 and 5, a click on
the other tab until its page is sharp (every device-scale tile of its visible part
painted). A restore of ten tabs: the answer of `take_session_tabs`, after a reopen of a
crashed run's ten tabs, until the active tab's page is sharp, against `mutool draw` of
that page at the same resolution in the same run, which also opens the file cold.
Medians of five; the machine's load is printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/tabs_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--trace] [FIRST SECOND]

--trace prints, for the last switch and the restore's last run, where the time went after the answer (the
wrappers of reload_bench.py's --trace).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from reading_bench import timed  # noqa: E402
from reload_bench import TRACE, print_trace  # noqa: E402

BASE = "/usr/share/doc/texlive-doc/latex/base"
FILES = [os.path.join(BASE, "source2e.pdf"), os.path.join(BASE, "clsguide.pdf")]
PAGES = [39, 4]
RESTORED = 10

SHOWN = """
const [name, page] = arguments;
const reading = window.__osmiraTest.reading();
const current = window.__osmiraTest.context.engine.current;
const sharp = document.querySelector(`.osmira-page[data-page-index="${page}"][data-render="sharp"]`);
return current && current.name === name && reading.viewer.getState().currentPage === page && sharp ? true : null;
"""

GO_TO = "window.__osmiraTest.reading().viewer.goToPage(arguments[0]); return true"

# Stamps the time from `start` until page `page` of the next shown document is sharp.
WATCH_SHARP = """
const page = arguments[0];
const stamps = window.__stamps = {};
const sharp = () => document.querySelector(`.osmira-page[data-page-index="${page}"][data-render="sharp"]`);
const watch = new MutationObserver(() => {
  if (stamps.start === undefined || stamps.sharp !== undefined || !sharp()) return;
  stamps.sharp = performance.now();
  stamps.sharpEpoch = performance.timeOrigin + stamps.sharp;
  watch.disconnect();
});
watch.observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-render'], childList: true});
"""

SWITCH = WATCH_SHARP + """
stamps.start = performance.now();
stamps.event = performance.timeOrigin + stamps.start;
document.querySelectorAll('.osmira-tab [role=tab]')[arguments[1]].click();
return true;
"""

# The restore's clock starts when the desktop's answer reaches the front end.
ARM_RESTORE = WATCH_SHARP + """
const shell = window.__osmiraTest.context.shell;
const invoke = shell.invoke;
shell.invoke = (command, args) => {
  const answer = invoke(command, args);
  if (command === 'take_session_tabs') answer.then(a => {
    if (a && stamps.start === undefined) {
      stamps.start = performance.now();
      stamps.event = performance.timeOrigin + stamps.start;
    }
  });
  return answer;
};
return true;
"""

DONE = "return window.__stamps.sharp !== undefined ? window.__stamps.sharp - window.__stamps.start : null"


def load():
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def stamp(path):
    status = os.stat(path)
    return {"len": status.st_size, "mtime": status.st_mtime_ns // 1_000_000}


def switching(options):
    app = harness.App()
    app.start({"preferences.json": '{"openIn": "tabs"}'})
    try:
        names = [os.path.basename(path) for path in options.files]
        for path, page, name in zip(options.files, PAGES, names):
            subprocess.run([app.program, path], env=app.env, check=True, capture_output=True, timeout=60)
            app.driver.wait_for(SHOWN, name, 0, timeout=90)
            app.driver.run(GO_TO, page)
            app.driver.wait_for(SHOWN, name, page, timeout=90)
        times = {name: [] for name in names}
        if options.trace:
            app.driver.run(TRACE, 0)
        for _ in range(options.runs):
            for index in (0, 1):
                if options.trace:
                    app.driver.run("window.__trace.length = 0")
                assert app.driver.run(SWITCH, PAGES[index], index) is True
                times[names[index]].append(app.driver.wait_for(DONE, timeout=60))
                app.driver.wait_for(SHOWN, names[index], PAGES[index], timeout=60)
        if options.trace:
            trace, stamps = app.driver.run("return [window.__trace, window.__stamps]")
            print(f"switch to {names[1]}:")
            print_trace(trace, {"event": stamps["event"], "sharp": stamps["sharpEpoch"]})
        return {name: statistics.median(values) for name, values in times.items()}
    finally:
        app.stop()


def restoring(options, folder):
    """Each run: the session of a crashed run with ten tabs, the last one active at its
    page, whose tabs the script reopens as the recovery dialog would."""
    source, page = options.files[0], PAGES[0]
    copies = []
    for n in range(RESTORED):
        copy = os.path.join(folder, f"tab-{n}.pdf")
        shutil.copyfile(source, copy)
        copies.append(copy)
    view = {"point": {"page": page, "x": 0, "y": 0}}
    session = {"v": 1, "windows": [{"label": "main", "tabs": [{"path": p, "stamp": stamp(p), "view": view} for p in copies],
                                    "active": RESTORED - 1}], "focused": "main"}
    app = harness.App()
    app.start({"preferences.json": '{"openIn": "tabs"}'})
    config = os.path.join(app.env["XDG_CONFIG_HOME"], harness.APP_ID)
    try:
        dpr = app.driver.run("return window.devicePixelRatio")
        times, mutool = [], []
        for _ in range(options.runs):
            app.driver.stop()
            with open(os.path.join(config, "session.json"), "w", encoding="utf-8") as f:
                json.dump(session, f)
            open(os.path.join(config, "running"), "w").close()
            app.launch()
            offered = harness.wait_until(lambda: (app.driver.run_async(harness.INVOKE, "session_recovery", None) or {}).get("ok"),
                                         60, "the offered tabs")
            assert len(offered) == RESTORED, offered
            if options.trace:
                harness.wait_until(lambda: app.driver.run("return window.__osmiraTest.reading() ? true : null"), 60, "the reader")
                app.driver.run(TRACE, page)
            assert app.driver.run(ARM_RESTORE, page) is True
            answer = app.driver.run_async(harness.INVOKE, "session_reopen", {"chosen": [t["token"] for t in offered]})
            assert answer == {"ok": None}, answer
            times.append(app.driver.wait_for(DONE, timeout=90))
            if options.trace:
                trace, stamps = app.driver.run("return [window.__trace, window.__stamps]")
            mutool.append(timed(["mutool", "draw", "-F", "pam", "-o", "/dev/null", "-r", str(round(96 * dpr)),
                                 copies[-1], str(page + 1)]))
        if options.trace:
            print_trace(trace, {"event": stamps["event"], "sharp": stamps["sharpEpoch"]})
        return statistics.median(times), statistics.median(mutool), dpr
    finally:
        app.stop()


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--trace", action="store_true", help="print where the restore's last run's time went")
    parser.add_argument("files", nargs="*", default=FILES)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {load()}")
    switched = switching(options)
    for name, ms in switched.items():
        print(f"tab chosen -> {name} sharp       {ms:7.0f} ms   (goal <= 150)")
    with tempfile.TemporaryDirectory(prefix="osmira-tabs-bench-") as folder:
        restored, drawn, dpr = restoring(options, folder)
    print(f"restore of {RESTORED} tabs -> active page sharp {restored:7.0f} ms   mutool draw {drawn:.0f} ms, "
          f"ratio {restored / drawn:.2f} (goal <= 1.0; device pixel ratio {dpr})")
    print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
