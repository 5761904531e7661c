#!/usr/bin/env python3
"""Rotate page right to the page sharp again, in the real program: page 1,000 of
source2e.pdf shown, the command run as the menu runs it, timed to the page's
data-render turning "sharp" after its redraw, against `mutool draw` of page 1,000 at
the resolution of the viewer's tiles (the whole process) in the same run. The engine's
share is the edit's round trip; the rest is the page's redraw, whose tile fetches are
counted with the longest of them. Each run is undone, not
timed, before the next. Medians of five (every run printed); the machine's load is
printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/rotate_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--page N] [FILE]

Goals: at most 1.0 times mutool's figure, and at most 150 ms.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from reading_bench import timed  # noqa: E402

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# Runs the command and stamps, in the page's milliseconds: the start, the edit's answer,
# the tiles of the page fetched meanwhile, and the page sharp again after it was redrawn.
ROTATE = """
const [index, command] = arguments;
const test = window.__osmiraTest;
const {shell} = test.context;
const stamps = window.__stamps = {tiles: 0, longest: 0};
const invoke = shell.invoke, fetch = shell.fetch;
shell.invoke = (name, args) => {
  const started = performance.now();
  const answer = invoke(name, args);
  if (name === 'edit_document') answer.then(() => { stamps.edit = performance.now() - started; }, () => {});
  return answer;
};
shell.fetch = (url, init) => {
  const started = performance.now();
  const answer = fetch(url, init);
  if (stamps.sharp === undefined && url.includes(`/${index}?`)) {
    stamps.tiles++;
    answer.then(() => { stamps.longest = Math.max(stamps.longest, performance.now() - started); }, () => {});
  }
  return answer;
};
const page = () => document.querySelector(`.osmira-page[data-page-index="${index}"]`);
let redrawn = false;
const watch = new MutationObserver(() => {
  const state = page()?.dataset.render;
  if (state !== 'sharp') redrawn = true;
  else if (redrawn && stamps.sharp === undefined) {
    stamps.sharp = performance.now() - stamps.started;
    watch.disconnect();
    shell.invoke = invoke;
    shell.fetch = fetch;
  }
});
watch.observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-render'], childList: true});
stamps.started = performance.now();
test.frame().registry.run(command, undefined, 'menu');
return true;
"""

SHARP = "const p = document.querySelector(`.osmira-page[data-page-index='${arguments[0]}']`); return p?.dataset.render === 'sharp' || null"


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--page", type=int, default=1000)
    parser.add_argument("file", nargs="?", default=SOURCE2E)
    options = parser.parse_args()
    harness.configure(options)
    index = options.page - 1

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    app = harness.App()
    app.start()
    try:
        case = harness.AppTestCase()
        case.app = app
        case.opened_by_second_launch(options.file)
        app.driver.wait_for("return window.__osmiraTest.reading()?.viewer.getState().pageCount > 0 || null", timeout=120)
        app.driver.run("window.__osmiraTest.reading().viewer.goToPage(arguments[0]); return true", index)
        app.driver.wait_for(SHARP, index, timeout=120)
        scale = app.driver.run("const v = window.__osmiraTest.reading().viewer; return v.getState().percent / 100 * window.devicePixelRatio")
        dpi = 96 * scale
        runs = []
        for _ in range(options.runs):
            time.sleep(1)
            assert app.driver.run(ROTATE, index, "pages.rotate-right") is True
            stamps = harness.wait_until(lambda: app.driver.run("return window.__stamps.sharp !== undefined ? window.__stamps : null"),
                                        60, "the page sharp again")
            mutool = timed(["mutool", "draw", "-F", "pam", "-o", "/dev/null", "-r", f"{dpi:.2f}", options.file, str(options.page)])
            runs.append((stamps["sharp"], stamps["edit"], stamps["longest"], stamps["tiles"], mutool))
            app.driver.run_async("window.__osmiraTest.reading().viewer.edits.undo().then(() => done(true))")
            app.driver.wait_for(SHARP, index, timeout=60)
        for sharp, edit, longest, tiles, mutool in runs:
            print(f"  run: sharp {sharp:6.0f} ms  edit {edit:5.0f} ms  {tiles} tiles, longest {longest:5.0f} ms  "
                  f"mutool {mutool:5.0f} ms  ratio {sharp / mutool:.2f}")
        sharp, edit, longest, tiles, mutool = (statistics.median(column) for column in zip(*runs))
        print(f"{os.path.basename(options.file)} page {options.page}, tiles at {dpi:.0f} dpi:")
        print(f"  Rotate page right -> sharp  {sharp:6.0f} ms   (goal <= 150)")
        print(f"  engine: edit round trip     {edit:6.0f} ms, then the redraw {sharp - edit:.0f} ms "
              f"({tiles:.0f} tiles, longest fetch {longest:.0f} ms)")
        print(f"  mutool draw                 {mutool:6.0f} ms   ratio {sharp / mutool:.2f} (goal <= 1.0)")
        met = all(s <= 150 and s <= m for s, _, _, _, m in runs)
        print(f"  goal {'met' if met else 'not met'} in every run")
    finally:
        app.stop()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
