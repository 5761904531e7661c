#!/usr/bin/env python3
"""Selecting a whole page and copying it in the real program: a manual opened by a
second launch, a page of 1,000 to 1,200 words shown, then Ctrl+A and Ctrl+C sent by
xdotool; timed in the web view from Ctrl+A's arrival to the selection drawn plus from Ctrl+C's
arrival to the text written to the clipboard (each run takes another page, shown and
drawn first, as a reader sees a page before selecting on it),
against `pdftotext -f N -l N` of that page (its whole process) in the same run. Prints
each run, its words and the ratio, and the machine's load.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/selection_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR --corpus CORPUS_DIR [--pages 6,7,8,11,12] [FILE]
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from x_screen import window_ids  # noqa: E402

FILE = "doc-reference.pdf"

# Ctrl+A's arrival and the selection drawn; Ctrl+C's arrival and the clipboard written.
# The time between the two keys is xdotool's, not the program's.
ARM = """
if (!window.__copying) {
  const log = window.__copying = {keyed: null, selected: null, copyKeyed: null, copied: null};
  window.addEventListener('keydown', e => {
    if (!e.ctrlKey) return;
    if (e.key === 'a' || e.key === 'A') Object.assign(log, {keyed: performance.now(), selected: null, copyKeyed: null, copied: null});
    if (e.key === 'c' || e.key === 'C') log.copyKeyed = performance.now();
  }, true);
  new MutationObserver(() => {
    if (log.keyed !== null && log.selected === null && document.querySelector('.osmira-selection')) log.selected = performance.now();
  }).observe(document.body, {subtree: true, childList: true});
  const platform = window.__osmiraTest.frame().platform;
  const copyText = platform.copyText.bind(platform);
  platform.copyText = async (text) => {
    const answer = await copyText(text);
    log.copied = performance.now();
    log.length = text.length;
    return answer;
  };
}
return true;
"""


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium", "--corpus"))
    parser.add_argument("--pages", default="6,7,8,11,12")
    parser.add_argument("file", nargs="?", default=FILE)
    options = parser.parse_args()
    harness.configure(options)
    path = options.file if os.path.isabs(options.file) else harness.corpus_file(options.file)

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    app = harness.App()
    app.start({"preferences.json": '{"allowDuplicates": true}'})
    try:
        subprocess.run([app.program, path], env=app.env, check=True, capture_output=True, timeout=60)
        app.driver.wait_for("const r = window.__osmiraTest.context.engine.current;"
                            "return r && r.name === arguments[0] ? true : null", os.path.basename(path), timeout=60)
        ids = window_ids(app.env, app.driver.run("return document.title"))
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], env=app.env, check=True)
        assert app.driver.run(ARM) is True
        met = True
        for page in (int(n) for n in options.pages.split(",")):
            app.driver.run("const v = window.__osmiraTest.reading().viewer; v.goToPage(arguments[0]); v.element.focus(); return 1",
                           page - 1)
            # A reader sees the page before selecting on it.
            app.driver.wait_for("const v = window.__osmiraTest.reading().viewer; return v.getState().currentPage === arguments[0]"
                                " && v.visibleDrawn || null", page - 1, timeout=30)
            time.sleep(0.3)
            subprocess.run(["xdotool", "key", "ctrl+a"], env=app.env, check=True)
            subprocess.run(["xdotool", "key", "ctrl+c"], env=app.env, check=True)
            copied = harness.wait_until(lambda: app.driver.run(
                "const l = window.__copying; return l.copied !== null && l.selected !== null ? l : null"), 30, "the page copied")
            ours = (copied["selected"] - copied["keyed"]) + (copied["copied"] - copied["copyKeyed"])
            started = time.monotonic()
            words = len(subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), path, "-"],
                                       check=True, capture_output=True, text=True).stdout.split())
            theirs = (time.monotonic() - started) * 1000
            ok = ours <= 50 and ours <= theirs
            met = met and ok
            print(f"page {page} ({words} words, {copied['length']} characters copied): Ctrl+A -> selected plus Ctrl+C -> copied {ours:6.1f} ms, "
                  f"pdftotext {theirs:6.1f} ms, ratio {ours / theirs:.2f}   (goal <= 1.0 and <= 50 ms){'' if ok else '  not met'}")
        print("every run met" if met else "not met")
    finally:
        app.stop()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
