#!/usr/bin/env python3
"""Paging with the keyboard in the real program: a text manual opened by a second
launch, page 1 sharp, then PageDown sent by xdotool, one key at a time, until page 200
is the page read. Each step is timed in the web view from the key's arrival to every
page in view drawn sharp, against `mutool draw` of the page then read, at the same
resolution (its whole process), in the same run. Prints the median, the 90th
percentile and the worst step, the steps over 100 ms and over 1.0 x mutool, and the
machine's load.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/paging_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--pages N] [FILE]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from x_screen import window_ids  # noqa: E402

FILE = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# The key's arrival, and the first frame at which every page in view is sharp after it.
ARM = """
if (!window.__paging) {
  const viewer = window.__osmiraTest.reading().viewer;
  const log = window.__paging = {key: null, sharp: null};
  window.addEventListener('keydown', e => {
    if (e.key === 'PageDown') { log.key = performance.now(); log.sharp = null; }
  }, true);
  const check = () => {
    if (log.key !== null && log.sharp === null) {
      const {first, last} = viewer.getState().visibleRange;
      let all = true;
      for (let i = first; i <= last && all; i++) {
        const page = document.querySelector('.osmira-page[data-page-index="' + i + '"]');
        all = page !== null && page.dataset.render === 'sharp';
      }
      if (all) log.sharp = performance.now();
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}
return true;
"""

STEP = """
const viewer = window.__osmiraTest.reading().viewer;
const log = window.__paging;
return log.sharp === null ? null : {ms: log.sharp - log.key, page: viewer.getState().currentPage,
                                    percent: viewer.getState().percent};
"""


def mutool_ms(path, page, dpi):
    started = time.monotonic()
    subprocess.run(["mutool", "draw", "-F", "pam", "-o", "/dev/null", "-r", f"{dpi:.2f}", path, str(page)],
                   check=True, capture_output=True)
    return (time.monotonic() - started) * 1000


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--pages", type=int, default=200)
    parser.add_argument("file", nargs="?", default=FILE)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    app = harness.App()
    app.start({"preferences.json": '{"allowDuplicates": true}'})
    try:
        dpr = app.driver.run("return window.devicePixelRatio")
        name = os.path.basename(options.file)
        for run in range(options.runs):
            subprocess.run([app.program, options.file], env=app.env, check=True, capture_output=True, timeout=60)
            app.driver.wait_for(
                "const r = window.__osmiraTest.context.engine.current; const p = document.querySelector("
                "'.osmira-page[data-page-index=\"0\"]'); return r && r.name === arguments[0] && p && "
                "p.dataset.render === 'sharp' ? true : null", name, timeout=60)
            ids = window_ids(app.env, app.driver.run("return document.title"))
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], env=app.env, check=True)
            app.driver.run("window.__osmiraTest.reading().viewer.element.focus(); return true")
            assert app.driver.run(ARM) is True
            ours, theirs, ratios = [], [], []
            page = 0
            while page < options.pages - 1:
                subprocess.run(["xdotool", "key", "Page_Down"], env=app.env, check=True)
                step = harness.wait_until(lambda: app.driver.run(STEP), 30, "the pages in view sharp")
                page = step["page"]
                mutool = mutool_ms(options.file, page + 1, 96 * dpr * step["percent"] / 100)
                ours.append(step["ms"])
                theirs.append(mutool)
                ratios.append(step["ms"] / mutool)
            print(f"{name}, run {run + 1}: {len(ours)} PageDowns to page {page + 1} "
                  f"(device pixel ratio {dpr}, zoom {step['percent']:.0f} %)")
            print(f"  key -> pages in view sharp: median {statistics.median(ours):6.1f} ms, "
                  f"p90 {percentile(ours, 0.9):6.1f} ms, worst {max(ours):6.1f} ms   (goal <= 100 each)")
            print(f"  mutool draw of the page:    median {statistics.median(theirs):6.1f} ms, "
                  f"p90 {percentile(theirs, 0.9):6.1f} ms, worst {max(theirs):6.1f} ms")
            print(f"  ratio per step:             median {statistics.median(ratios):6.2f}, "
                  f"p90 {percentile(ratios, 0.9):6.2f}, worst {max(ratios):6.2f}   (goal <= 1.0 each)")
            print(f"  steps over 100 ms: {sum(1 for v in ours if v > 100)}; "
                  f"steps over 1.0 x mutool: {sum(1 for r in ratios if r > 1.0)}")
            app.driver.run("window.__osmiraTest.reading().viewer.goToPage(0); return true")
    finally:
        app.stop()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
