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
    --pdfium PDFIUM_DIR [--runs N] [--page N] [FILE ...]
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

# Stamps, in the epoch's milliseconds: the reload event of the shown document, then the
# page turning sharp in the pages the reload put up (the old ones are taken down, so
# only a page element made after the event counts).
ARM = """
const [index] = arguments;
const stamps = window.__stamps = {};
const now = () => performance.timeOrigin + performance.now();
const old = document.querySelector(`.osmira-page[data-page-index="${index}"]`);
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

SHOWN = """
const [index] = arguments;
const page = document.querySelector(`.osmira-page[data-page-index="${index}"]`);
return page !== null && page.dataset.render === 'sharp';
"""


def timed(command):
    started = time.monotonic()
    subprocess.run(command, check=True, capture_output=True)
    return (time.monotonic() - started) * 1000


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--page", type=int, default=5, help="the page shown when the file changes, from 1")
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
            harness.wait_until(lambda: app.driver.run(
                "const e = window.__osmiraTest.context.engine.current; return e ? e.doc : null"), 60, "the document shown")
            app.driver.run(f"window.__osmiraTest.reading().viewer.goToPage({index})")
            harness.wait_until(lambda: app.driver.run(SHOWN, index), 60, f"page {options.page} sharp")
            to_sharp, mutool = [], []
            for _ in range(options.runs):
                assert app.driver.run_async(ARM, index) is True
                with open(path, "ab") as f:
                    f.write(b"%reload\n")
                doc = app.driver.run("return window.__osmiraTest.context.engine.current.doc")
                app.driver.run_async("const [doc] = arguments; window.__osmira.invoke('reload_document', {doc})"
                                     ".then(() => done(true), e => done(String(e && e.message || e)))", doc)
                stamps = harness.wait_until(
                    lambda: app.driver.run("return window.__stamps.sharp !== undefined ? window.__stamps : null"),
                    60, f"page {options.page} sharp after the reload")
                to_sharp.append(stamps["sharp"] - stamps["event"])
                mutool.append(timed(["mutool", "draw", "-F", "pam", "-o", "/dev/null", "-r", str(round(96 * dpr)),
                                     path, str(options.page)]))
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
