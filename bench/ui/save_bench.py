#!/usr/bin/env python3
"""Ctrl+S to the "Saved" toast in the real program: a copy of source2e.pdf with page 3
turned (one edit before each run), saved in place, timed in the page from the key's
command to the toast, against `qpdf source2e.pdf out.pdf --rotate=+90:3` (the whole
process) in the same run. Medians of five (every run printed); the machine's load is
printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/save_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [FILE]

Goal: at most 0.5 times qpdf's figure.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from reading_bench import timed  # noqa: E402

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

TURN = """
const test = window.__osmiraTest;
const page = test.context.engine.current.pages[2];
test.reading().viewer.edits.apply([{op: 'rotatePage', args: {page: page.id, rotate: (page.rotate + 90) % 360}}], 'Rotate page 3')
  .then(() => done(true), e => done(String(e)));
"""

# Runs Save as its shortcut does and stamps the toast that says it was saved.
SAVE = """
const [name] = arguments;
const stamps = window.__stamps = {};
// The toasts of earlier runs may still be up, and the queue may show one in another's place.
const seen = new Set(document.querySelectorAll('.paper-toast'));
const watch = new MutationObserver(() => {
  const toasts = [...document.querySelectorAll('.paper-toast')].filter((toast) => !seen.has(toast));
  if (stamps.saved === undefined && toasts.some((toast) => toast.textContent.includes(`Saved ${name}`))) {
    stamps.saved = performance.now() - stamps.started;
    watch.disconnect();
  }
});
watch.observe(document.body, {subtree: true, childList: true, characterData: true});
stamps.started = performance.now();
window.__osmiraTest.frame().registry.run('file.save', undefined, 'keys').catch((e) => { stamps.failed = String(e); });
return true;
"""


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("file", nargs="?", default=SOURCE2E)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    folder = tempfile.TemporaryDirectory(prefix="osmira-save-bench-")
    name = os.path.basename(options.file)
    path = shutil.copy(options.file, os.path.join(folder.name, name))
    app = harness.App()
    app.start()
    try:
        case = harness.AppTestCase()
        case.app = app
        case.opened_by_second_launch(path)
        # Shown in the reader, its first page drawn: the edits are the viewer's from then on.
        app.driver.wait_for("return window.__osmiraTest.context.engine.current?.name === arguments[0] && "
                            "document.querySelector('.osmira-reader')?.dataset.phase === 'open' && "
                            "document.querySelector('.osmira-page[data-page-index=\"0\"]')?.dataset.render === 'sharp' || null",
                            name, timeout=120)
        runs = []
        for _ in range(options.runs):
            assert app.driver.run_async(TURN) is True
            assert app.driver.run(SAVE, name) is True
            saved = harness.wait_until(lambda: app.driver.run(
                "const s = window.__stamps; if (s.failed) throw new Error(s.failed); return s.saved ?? null"), 120, "the Saved toast")
            qpdf = timed(["qpdf", options.file, os.path.join(folder.name, "out.pdf"), "--rotate=+90:3"])
            runs.append((saved, qpdf))
        for saved, qpdf in runs:
            print(f"  run: saved {saved:6.0f} ms  qpdf {qpdf:6.0f} ms  ratio {saved / qpdf:.2f}")
        saved, qpdf = (statistics.median(column) for column in zip(*runs))
        print(f"{name}, page 3 turned, saved in place:")
        print(f"  Ctrl+S -> Saved toast {saved:6.0f} ms   qpdf {qpdf:.0f} ms   ratio {saved / qpdf:.2f} (goal <= 0.5)")
        print(f"  goal {'met' if all(s <= 0.5 * q for s, q in runs) else 'not met'} in every run")
    finally:
        app.stop()
        folder.cleanup()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
