#!/usr/bin/env python3
"""A file changed on disk, read again in place: the real program shows a document on a
page past the first, the file's bytes change (one appended comment), and the document
is reloaded; timed from the window's "document://reloaded" to that page sharp again
(every device-scale tile of its visible part painted), against `mutool draw` of the
same page at the same resolution in the same run. Medians of five; the machine's load
is printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/reload_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--page N] [--trace] [FILE ...]

--trace prints, for each file's last run, where the time went after the event: the
viewer's and the strip's steps, every tile and command with its start and end, and the
draws into the shown page (wrappers installed by this script only).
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

FILES = ["/usr/share/doc/texlive-doc/latex/base/source2e.pdf",
         os.path.join(os.environ.get("OSMIRA_CORPUS_DIR", "/work/corpus"), "why3-doc-pdf-manual.pdf")]

# Stamps, in the epoch's milliseconds: the reload event of the shown document (its
# handling by the window included), then the page turning sharp again: a page element
# made after the event, or the old one once it has been not sharp (drawn anew).
ARM = """
const [index] = arguments;
const stamps = window.__stamps = {};
const now = () => performance.timeOrigin + performance.now();
const old = document.querySelector(`.osmira-page[data-page-index="${index}"]`);
// The window's own listener runs before this one and puts the new document in place
// synchronously: the span starts where that work does, at the engine client's show.
const engine = window.__osmiraTest.context.engine;
if (!engine.__stamped) {
  const show = engine.show.bind(engine);
  engine.show = (record) => {
    if (window.__stamps.shown === undefined) window.__stamps.shown = now();
    return show(record);
  };
  engine.__stamped = true;
}
const unlisten = window.__osmira.listen('document://reloaded', () => {
  if (stamps.event === undefined) stamps.event = now();
});
const check = () => {
  const page = document.querySelector(`.osmira-page[data-page-index="${index}"]`);
  if (!page || stamps.event === undefined || stamps.sharp !== undefined) return;
  if (page === old && !stamps.reset) {
    if (page.dataset.render !== 'sharp') stamps.reset = true;
    return;
  }
  if (page.dataset.render === 'sharp') {
    stamps.sharp = now();
    watch.disconnect();
    unlisten.then(stop => stop());
  }
};
const watch = new MutationObserver(check);
watch.observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-render'], childList: true});
unlisten.then(() => done(true));
"""

# Wrappers on the window's fetch and commands and on the reader's steps, stamping each
# as [what, start, end] in the epoch's milliseconds; installed once, emptied per run.
TRACE = """
const [index] = arguments;
const now = () => performance.timeOrigin + performance.now();
const trace = window.__trace = [];
const reading = window.__osmiraTest.reading();
const timedCall = (owner, name, label) => {
  const original = owner[name].bind(owner);
  owner[name] = (...args) => {
    const start = now();
    const result = original(...args);
    const tag = typeof label === 'function' ? label(...args) : label;
    if (result && typeof result.then === 'function') {
      result.then(() => trace.push([tag, start, now()]), () => trace.push([tag + ' (failed)', start, now()]));
    } else {
      trace.push([tag, start, now()]);
    }
    return result;
  };
};
timedCall(window, 'fetch', (url) => {
  const address = new URL(String(url), location.href);
  return 'tile ' + decodeURIComponent(address.pathname + address.search).replace(/^.*\/tile/, '');
});
timedCall(window, 'createImageBitmap', (image) => `decode ${image.size ?? image.width} ${image.size ? 'bytes' : 'wide'}`);
// The page's bridge is sealed: its calls are seen through the window's shell adapter.
timedCall(window.__osmiraTest.context.shell, 'invoke', (command) => 'invoke ' + command);
timedCall(reading.viewer, 'open', 'viewer.open');
timedCall(reading.viewer, 'restore', 'viewer.restore');
timedCall(reading.viewer, 'update', () => `viewer.update at ${reading.viewer.element.scrollTop} of ${reading.viewer.element.clientHeight}`);
timedCall(reading.viewer, 'resized', () => `viewer.resized to ${reading.viewer.element.clientHeight}`);
timedCall(reading.strip, 'open', 'strip.open');
// The reader's pages are hidden while the next document opens.
new MutationObserver((changes) => {
  for (const change of changes) {
    if (change.target.classList.contains('osmira-reader-pages')) {
      trace.push([change.target.hidden ? 'reader pages hidden' : 'reader pages shown', now(), now()]);
    }
  }
}).observe(document.body, {subtree: true, attributes: true, attributeFilter: ['hidden']});
timedCall(window.__osmiraTest.context.engine, 'show', 'engine.show');
// The page jobs draw the viewer's bitmaps.
const draw = reading.viewer.jobs.draw.bind(reading.viewer.jobs);
reading.viewer.jobs.draw = (page, paint, bitmap, x, y, w, h) => {
  const start = now();
  draw(page, paint, bitmap, x, y, w, h);
  trace.push([`draw page ${page.index + 1} ${bitmap.width}x${bitmap.height} at ${x},${y}`, start, now()]);
};
return true;
"""

SHOWN = """
const [index] = arguments;
const page = document.querySelector(`.osmira-page[data-page-index="${index}"]`);
return page !== null && page.dataset.render === 'sharp';
"""


def timed(command):
    started = time.monotonic()
    subprocess.run(command, check=True, capture_output=True)
    return (time.monotonic() - started) * 1000


def print_trace(trace, stamps):
    origin = stamps["event"]
    print(f"  trace of the last run, ms from the event (sharp at {stamps['sharp'] - origin:.0f}):")
    for what, start, end in sorted(trace, key=lambda entry: entry[1]):
        if end >= origin - 1:
            print(f"    {start - origin:7.1f} {end - origin:7.1f}  {what}")


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--page", type=int, default=5, help="the page shown when the file changes, from 1")
    parser.add_argument("--trace", action="store_true", help="print where the last run's time went")
    parser.add_argument("files", nargs="*", default=FILES)
    options = parser.parse_args()
    harness.configure(options)
    index = options.page - 1

    print(f"load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    work = tempfile.mkdtemp(prefix="osmira-reload-bench-")
    app = harness.App()
    app.start({})
    try:
        dpr = app.driver.run("return window.devicePixelRatio")
        for source in options.files:
            name = os.path.basename(source)
            path = os.path.join(work, name)
            shutil.copyfile(source, path)
            subprocess.run([app.program, path], env=app.env, check=True, capture_output=True, timeout=60)
            # This file's document, not the one shown before its tab takes the window:
            # turned to the page too early, the earlier document's view moves, and the
            # new one, reloaded at its first page, never draws the page waited for.
            harness.wait_until(lambda: app.driver.run(
                "const e = window.__osmiraTest.context.engine.current; return e && e.name === arguments[0] ? e.doc : null",
                name), 60, f"{name} shown")
            app.driver.run(f"window.__osmiraTest.reading().viewer.goToPage({index})")
            harness.wait_until(lambda: app.driver.run(SHOWN, index), 60, f"page {options.page} sharp")
            if options.trace and app.driver.run("return window.__trace === undefined"):
                app.driver.run(TRACE, index)
            to_sharp, mutool = [], []
            for _ in range(options.runs):
                if options.trace:
                    app.driver.run("window.__trace.length = 0")
                assert app.driver.run_async(ARM, index) is True
                with open(path, "ab") as f:
                    f.write(b"%reload\n")
                doc = app.driver.run("return window.__osmiraTest.context.engine.current.doc")
                app.driver.run_async("const [doc] = arguments; window.__osmira.invoke('reload_document', {doc})"
                                     ".then(() => done(true), e => done(String(e && e.message || e)))", doc)
                stamps = harness.wait_until(
                    lambda: app.driver.run("return window.__stamps.sharp !== undefined ? window.__stamps : null"),
                    60, f"page {options.page} sharp after the reload")
                stamps["event"] = min(stamps["event"], stamps.get("shown", stamps["event"]))
                to_sharp.append(stamps["sharp"] - stamps["event"])
                mutool.append(timed(["mutool", "draw", "-F", "pam", "-o", "/dev/null", "-r", str(round(96 * dpr)),
                                     path, str(options.page)]))
            if options.trace:
                print_trace(app.driver.run("return window.__trace"), stamps)
            sharp, peer = statistics.median(to_sharp), statistics.median(mutool)
            print(f"{name}, page {options.page} (device pixel ratio {dpr}):")
            print(f"  document://reloaded -> page sharp {sharp:7.0f} ms   (goal <= 150)")
            print(f"  mutool draw of the page           {peer:7.0f} ms   ratio {sharp / peer:.2f}")
    finally:
        app.stop()
        shutil.rmtree(work, ignore_errors=True)
        print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
