#!/usr/bin/env python3
"""Open to page in the real program: a second launch hands a file to the running
window, which shows page 1; timed from the window's "open://document" to page 1's
backdrop, to its first device-scale tile painted (stamped by a wrapper on the viewer's
painting, here only) and to page 1 sharp (every device-scale tile of its visible part
painted), and from the second launch itself to page 1 sharp, against `mutool draw` of
page 1 at the same resolution in the same run. Medians of five; the machine's load is
printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/reading_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [FILE ...]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402

FILES = ["/usr/share/doc/texlive-doc/latex/base/source2e.pdf",
         os.path.join(os.environ.get("OSMIRA_CORPUS_DIR", "/work/corpus"), "why3-doc-pdf-manual.pdf")]

# Stamps, in the epoch's milliseconds: the open event of the file, and page 1 of the
# next document turning "low" and then "sharp".
ARM = """
const [name] = arguments;
const stamps = window.__stamps = {};
const now = () => performance.timeOrigin + performance.now();
const unlisten = window.__osmira.listen('open://document', e => {
  if (e.payload.name === name && stamps.event === undefined) stamps.event = now();
});
// A tile is painted at its own size; a backdrop is stretched over the whole canvas.
const stamp = () => {
  const reading = window.__osmiraTest.reading();
  const viewer = reading && reading.viewer;
  if (!viewer || viewer.__stamped) return;
  viewer.__stamped = true;
  // The page jobs draw the viewer's bitmaps.
  const painter = viewer.jobs;
  const draw = painter.draw;
  painter.draw = function (page, paint, bitmap, x, y, w, h) {
    draw.call(this, page, paint, bitmap, x, y, w, h);
    const s = window.__stamps;
    if (s.event !== undefined && s.tile === undefined && page.index === 0 && w === bitmap.width && h === bitmap.height) s.tile = now();
  };
};
stamp();
const watch = new MutationObserver(() => {
  const page = document.querySelector('.osmira-page[data-page-index="0"]');
  if (!page || stamps.event === undefined) return;
  stamp();
  if (page.dataset.render === 'low' && stamps.low === undefined) stamps.low = now();
  if (page.dataset.render === 'sharp' && stamps.sharp === undefined) {
    stamps.sharp = now();
    watch.disconnect();
    unlisten.then(stop => stop());
  }
});
watch.observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-render'], childList: true});
unlisten.then(() => done(true));
"""


def timed(command):
    started = time.monotonic()
    subprocess.run(command, check=True, capture_output=True)
    return (time.monotonic() - started) * 1000


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("files", nargs="*", default=FILES)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    app = harness.App()
    app.start({"preferences.json": '{"allowDuplicates": true}'})
    try:
        dpr = app.driver.run("return window.devicePixelRatio")
        for path in options.files:
            name = os.path.basename(path)
            to_low, to_tile, to_sharp, launch_to_event, launch_ended, launch_to_sharp, mutool = [], [], [], [], [], [], []
            for _ in range(options.runs):
                assert app.driver.run_async(ARM, name) is True
                launched = time.time() * 1000
                subprocess.run([app.program, path], env=app.env, check=True, capture_output=True, timeout=60)
                launch_ended.append(time.time() * 1000 - launched)
                stamps = harness.wait_until(
                    lambda: app.driver.run("return window.__stamps.sharp !== undefined ? window.__stamps : null"),
                    60, "page 1 sharp")
                to_low.append(stamps["low"] - stamps["event"])
                to_tile.append(stamps["tile"] - stamps["event"])
                to_sharp.append(stamps["sharp"] - stamps["event"])
                launch_to_event.append(stamps["event"] - launched)
                launch_to_sharp.append(stamps["sharp"] - launched)
                mutool.append(timed(["mutool", "draw", "-F", "pam", "-o", "/dev/null", "-r", str(round(96 * dpr)), path, "1"]))
            m = {key: statistics.median(values) for key, values in
                 dict(low=to_low, tile=to_tile, sharp=to_sharp, ended=launch_ended, event=launch_to_event,
                      launch=launch_to_sharp, mutool=mutool).items()}
            print(f"{name} (device pixel ratio {dpr}):")
            print(f"  open event -> page 1 backdrop {m['low']:7.0f} ms")
            print(f"  open event -> first tile      {m['tile']:7.0f} ms   (goal <= 150)")
            print(f"  open event -> page 1 sharp    {m['sharp']:7.0f} ms")
            print(f"  second launch's own process   {m['ended']:7.0f} ms")
            print(f"  second launch -> open event   {m['event']:7.0f} ms")
            print(f"  second launch -> page 1 sharp {m['launch']:7.0f} ms   mutool draw {m['mutool']:.0f} ms, "
                  f"ratio {m['launch'] / m['mutool']:.2f} (goal <= 1.0)")
    finally:
        app.stop()
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
