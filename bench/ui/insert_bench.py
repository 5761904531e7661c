#!/usr/bin/env python3
"""Pages brought in from another file in the real program: 100 pages of source2e.pdf
inserted after page 2 of gnuplot.pdf in organise mode, from the press of the dialog's
Insert button to the grid showing the first new page in place (the source registered
and the edit applied on the way), against `qpdf --empty --pages gnuplot.pdf 1-2
source2e.pdf 1-100 gnuplot.pdf 3-z -- out.pdf` (the whole process) in the same run.
Each insert is undone, not timed, before the next. Medians of five (every run printed);
the machine's load is printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/insert_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR --corpus CORPUS_DIR [--runs N]

Goal: at most 1.0 times qpdf's figure.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from reading_bench import timed  # noqa: E402

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# The range typed as a user types it: through the input's own setter, so that React sees it.
RANGE = """
const label = Array.from(document.querySelectorAll('[role=dialog] .paper-field-label')).find(l => l.textContent === 'Pages to insert');
const input = label && label.closest('.paper-field').querySelector('input');
if (!input || input.value !== arguments[1]) return null;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
input.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""
# Presses Insert once it reads as it should, and stamps the first new page shown at
# position 2 of the grid.
PRESS = """
const [name, before] = arguments;
const button = Array.from(document.querySelectorAll('[role=dialog] button')).find(b => b.textContent === name);
if (!button || button.disabled) return null;
const old = new Set(window.__osmiraTest.reading().organise.pages.get().map(p => p.id));
const stamps = window.__insert = {};
const grid = document.querySelector('.osmira-organise-grid');
const shown = () => {
  const tile = document.querySelector('.osmira-organise-tile[data-position="2"]');
  return tile && !old.has(tile.dataset.pageId) && window.__osmiraTest.reading().organise.pages.get().length === before + 100;
};
const watch = new MutationObserver(() => {
  if (stamps.shown === undefined && shown()) {
    stamps.shown = performance.now() - stamps.started;
    watch.disconnect();
  }
});
watch.observe(grid, {subtree: true, childList: true, attributes: true, attributeFilter: ['data-position', 'data-page-id']});
stamps.started = performance.now();
button.click();
return true;
"""


def page_count(path):
    return int(subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium", "--corpus"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    harness.configure(options)
    folder = tempfile.TemporaryDirectory()
    target = os.path.join(folder.name, "gnuplot.pdf")
    shutil.copy(harness.corpus_file("gnuplot.pdf"), target)
    pages = page_count(target)
    source_pages = page_count(SOURCE2E)

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    app = harness.App()
    app.start()
    try:
        case = harness.AppTestCase()
        case.app = app
        case.opened_by_second_launch(target)
        app.driver.wait_for(f"return window.__osmiraTest.reading()?.viewer.getState().pageCount === {pages} || null", timeout=120)
        app.driver.run("window.__osmiraTest.frame().modes.switchTo('organise'); return true")
        app.driver.wait_for(f"return window.__osmiraTest.reading().organise.pages.get().length === {pages} || null", timeout=60)
        time.sleep(2)
        runs = []
        for _ in range(options.runs):
            app.driver.run("const o = window.__osmiraTest.reading().organise; o.controller.select([o.pages.get()[1].id]); return true")
            app.dialogs.add({"pick": [SOURCE2E]})
            app.driver.run("window.__osmiraTest.frame().registry.run('pages.insert-from-file'); return true")
            harness.wait_until(lambda: app.driver.run(RANGE, "1-100", f"1–{source_pages}"), 60, "the range typed")
            harness.wait_until(lambda: app.driver.run(PRESS, "Insert 100 pages", pages), 30, "the Insert button")
            shown = harness.wait_until(lambda: app.driver.run("return window.__insert.shown ?? null"), 120, "the new pages shown")
            qpdf = timed(["qpdf", "--empty", "--pages", target, "1-2", SOURCE2E, "1-100", target, "3-z", "--", os.path.join(folder.name, "out.pdf")])
            runs.append((shown, qpdf))
            app.driver.run_async("window.__osmiraTest.reading().viewer.edits.undo().then(() => done(true))")
            app.driver.wait_for(f"return window.__osmiraTest.reading().organise.pages.get().length === {pages} || null", timeout=60)
            time.sleep(1)
        for shown, qpdf in runs:
            print(f"  insert: shown {shown:6.0f} ms  qpdf {qpdf:6.0f} ms  ratio {shown / qpdf:.2f}")
        shown, qpdf = (statistics.median(column) for column in zip(*runs))
        print("gnuplot.pdf, 100 pages of source2e.pdf after page 2:")
        print(f"  Insert to the new pages shown {shown:6.0f} ms   qpdf {qpdf:.0f} ms, ratio {shown / qpdf:.2f} (goal <= 1.0)")
        met = all(s <= q for s, q in runs)
        print(f"  insert: goal {'met' if met else 'not met'} in every run")
    finally:
        app.stop()
        folder.cleanup()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
