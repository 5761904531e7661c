#!/usr/bin/env python3
"""Organise mode in the real program, on the first 1,000 pages of source2e.pdf: entering
the mode to the first row of thumbnails drawn (the grid's own stamp), against
`pdftoppm -scale-to 171` of the first row's pages (the whole process) in the same run;
the grid scrolled for ten seconds at 60 steps a second, as frames a second; and a page
moved from the drop to the new order shown, against `qpdf --empty --pages k.pdf 2,1,3-z`
(the whole process), with the engine's share (its edit round trip). Each move is undone,
not timed, before the next. Medians of five (every run printed); the machine's load is
printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/organise_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [FILE]

Goals: entering at most 1.0 times pdftoppm's figure and 200 ms; at least 55 frames a
second; a move at most 1.0 times qpdf's figure and 100 ms.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from reading_bench import timed  # noqa: E402

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

ENTER = """
const test = window.__osmiraTest;
window.__entered = performance.now();
test.frame().modes.switchTo('organise');
return true;
"""
PAINTED = """
const grid = window.__osmiraTest.reading().organise.grid;
if (grid.firstRowPainted === null) return null;
const tiles = Array.from(document.querySelectorAll('.osmira-organise-tile'));
const top = document.querySelector('.osmira-organise-tile[data-position="0"]').style.top;
return {ms: grid.firstRowPainted - window.__entered, row: tiles.filter(t => t.style.top === top).length};
"""
LEAVE = "window.__osmiraTest.frame().modes.switchTo('reading'); return true"

# Scrolls the grid by `step` pixels 60 times a second for `steps` steps, counting the
# animation frames meanwhile.
SCROLL = """
const [steps, step] = arguments;
const grid = document.querySelector('.osmira-organise-grid');
let frames = 0, running = true;
const count = () => { frames++; if (running) requestAnimationFrame(count); };
requestAnimationFrame(count);
const started = performance.now();
let made = 0;
const timer = setInterval(() => {
  grid.scrollTop += step;
  if (++made >= steps) {
    clearInterval(timer);
    running = false;
    const seconds = (performance.now() - started) / 1000;
    done({fps: frames / seconds, seconds});
  }
}, 1000 / 60);
"""

# Moves page 1 after page 2 as a drop does, stamping the edit's round trip and the new
# order shown in the first tile.
MOVE = """
const test = window.__osmiraTest;
const organise = test.reading().organise;
const {shell} = test.context;
const stamps = window.__move = {};
const invoke = shell.invoke;
shell.invoke = (name, args) => {
  const started = performance.now();
  const answer = invoke(name, args);
  if (name === 'edit_document') answer.then(() => { stamps.edit = performance.now() - started; }, () => {});
  return answer;
};
const first = organise.pages.get()[0].id;
const moved = () => document.querySelector('.osmira-organise-tile[data-position="1"]')?.dataset.pageId === first;
const watch = new MutationObserver(() => {
  if (stamps.shown === undefined && moved()) {
    stamps.shown = performance.now() - stamps.started;
    watch.disconnect();
    shell.invoke = invoke;
  }
});
watch.observe(document.querySelector('.osmira-organise-grid'), {subtree: true, attributes: true, attributeFilter: ['data-position']});
organise.controller.select([first]);
stamps.started = performance.now();
organise.controller.move(1);
return true;
"""


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("file", nargs="?", default=SOURCE2E)
    options = parser.parse_args()
    harness.configure(options)
    folder = tempfile.TemporaryDirectory()
    k = os.path.join(folder.name, "k.pdf")
    subprocess.run(["qpdf", "--empty", "--pages", options.file, "1-1000", "--", k], check=True)

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    app = harness.App()
    app.start()
    try:
        case = harness.AppTestCase()
        case.app = app
        case.opened_by_second_launch(k)
        app.driver.wait_for("return window.__osmiraTest.reading()?.viewer.getState().pageCount === 1000 || null", timeout=120)
        time.sleep(2)
        enters = []
        for _ in range(options.runs):
            assert app.driver.run(ENTER) is True
            painted = harness.wait_until(lambda: app.driver.run(PAINTED), 60, "the first row drawn")
            row = painted["row"]
            pdftoppm = timed(["pdftoppm", "-scale-to", "171", "-f", "1", "-l", str(max(1, row)), k, os.path.join(folder.name, "t")])
            enters.append((painted["ms"], pdftoppm, row))
            app.driver.run(LEAVE)
            time.sleep(1)
        app.driver.run(ENTER)
        harness.wait_until(lambda: app.driver.run(PAINTED), 60, "the first row drawn")
        scrolls = [app.driver.run_async(SCROLL, 600, 40)["fps"] for _ in range(options.runs)]
        moves = []
        for _ in range(options.runs):
            app.driver.run("document.querySelector('.osmira-organise-grid').scrollTop = 0; return true")
            time.sleep(1)
            assert app.driver.run(MOVE) is True
            stamps = harness.wait_until(lambda: app.driver.run("return window.__move.shown !== undefined && window.__move.edit !== undefined ? window.__move : null"),
                                        60, "the new order shown")
            qpdf = timed(["qpdf", "--empty", "--pages", k, "2,1,3-z", "--", os.path.join(folder.name, "out.pdf")])
            moves.append((stamps["shown"], stamps["edit"], qpdf))
            app.driver.run_async("window.__osmiraTest.reading().viewer.edits.undo().then(() => done(true))")
        for ms, pdftoppm, row in enters:
            print(f"  enter: first row ({row} pages) {ms:6.0f} ms  pdftoppm {pdftoppm:6.0f} ms  ratio {ms / pdftoppm:.2f}")
        for fps in scrolls:
            print(f"  scroll: {fps:5.1f} frames a second")
        for shown, edit, qpdf in moves:
            print(f"  move: shown {shown:6.0f} ms  movePages {edit:5.0f} ms  qpdf {qpdf:6.0f} ms  ratio {shown / qpdf:.2f}")
        ms, pdftoppm, row = (statistics.median(column) for column in zip(*enters))
        shown, edit, qpdf = (statistics.median(column) for column in zip(*moves))
        print(f"{os.path.basename(options.file)} pages 1-1000:")
        print(f"  entering to the first row   {ms:6.0f} ms   pdftoppm {pdftoppm:.0f} ms, ratio {ms / pdftoppm:.2f} (goals <= 1.0, <= 200 ms)")
        print(f"  scrolling                   {statistics.median(scrolls):6.1f} frames a second (goal >= 55)")
        print(f"  drag-reorder to the order   {shown:6.0f} ms   movePages {edit:.0f} ms, qpdf {qpdf:.0f} ms, ratio {shown / qpdf:.2f} "
              f"(goals <= 1.0, <= 100 ms)")
        met_enter = all(m <= 200 and m <= p for m, p, _ in enters)
        met_scroll = all(f >= 55 for f in scrolls)
        met_move = all(s <= 100 and s <= q for s, _, q in moves)
        for name, met in (("entering", met_enter), ("scrolling", met_scroll), ("drag-reorder", met_move)):
            print(f"  {name}: goal {'met' if met else 'not met'} in every run")
    finally:
        app.stop()
        folder.cleanup()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
