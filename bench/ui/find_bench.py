#!/usr/bin/env python3
"""One word found through the window's engine client over every page of a document,
in batches of four pages and with no page text cached, against the same count made
by pdftotext and by mutool piped into grep, in the same run. Medians of five.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/find_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--word WORD] [--runs N] [FILE ...]

Besides the whole find, it times the page texts alone, as many on their way at once as
the client keeps (the engine's and the bridge's share), with their answers' mean size
(what crosses the bridge grows with it), and the client's own work
beyond that (what of reading the texts, building the searchable texts and folding does
not overlap their way to the page), so that a slow run says where its time went.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402

FILES = ["/usr/share/doc/texlive-doc/latex/base/source2e.pdf", "/usr/share/doc/octave/octave.pdf"]

# A fresh client (nothing cached) finds the word over every page, four pages a batch.
FIND = """
const [opened, word] = arguments;
const {context} = window.__osmiraTest;
const client = new context.engine.constructor(context.shell, {transport: context.transport});
client.show(opened);
const started = performance.now();
let count = 0;
(async () => {
  for (let first = 0; first < opened.pageCount; first += 4) {
    const pages = [];
    for (let p = first; p < Math.min(first + 4, opened.pageCount); p++) pages.push(p);
    for (const result of await client.find(word, {wholeWords: true}, pages)) count += result.matches.length;
  }
  client.dispose();
  window.__benchResult = {ms: performance.now() - started, count};
})().catch(e => (window.__benchResult = {err: String(e)}));
"""

# The page texts alone, with as many on their way at once as the client keeps (a
# batch and the three it asks for ahead), and nothing else done in the page.
FETCH = """
const [opened] = arguments;
const {shell} = window.__osmiraTest.context;
const started = performance.now();
let next = 0;
let bytes = 0;
(async () => {
  const fetcher = async () => {
    while (next < opened.pageCount) {
      const answer = await shell.invoke('page_text', {doc: opened.doc, index: next++});
      bytes += answer.length;
    }
  };
  await Promise.all(Array.from({length: 16}, fetcher));
  window.__benchResult = {ms: performance.now() - started, bytes};
})().catch(e => (window.__benchResult = {err: String(e)}));
"""


def in_page(driver, script, *args):
    """Runs a long script of the page to its end, past WebDriver's script timeout."""
    driver.run("window.__benchResult = null; " + script, *args)
    return driver.wait_for("return window.__benchResult", timeout=1800)


def timed(command):
    started = time.monotonic()
    out = subprocess.run(["bash", "-c", command], capture_output=True, text=True).stdout
    return (time.monotonic() - started) * 1000, out.strip()


def bench_options(files):
    """The program's options, the word, the number of runs and the files, configured."""
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--word", default="the")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("files", nargs="*", default=files)
    options = parser.parse_args()
    harness.configure(options)
    return options


def started_app():
    """The program started on a fresh home, and a test case to drive it with."""
    app = harness.App()
    app.start()
    case = harness.AppTestCase()
    case.app = app
    return app, case


def main():
    options = bench_options(FILES)
    app, case = started_app()
    try:
        for path in options.files:
            opened = case.opened_by_second_launch(path)["document"]
            word = options.word
            ours, fetch, counts, answer_bytes = [], [], set(), set()
            poppler, mupdf = [], []
            for _ in range(options.runs):
                found = in_page(app.driver, FIND, opened, word)
                assert "err" not in found, found
                ours.append(found["ms"])
                counts.add(found["count"])
                fetched = in_page(app.driver, FETCH, opened)
                assert "err" not in fetched, fetched
                fetch.append(fetched["ms"])
                answer_bytes.add(fetched["bytes"])
                ms, poppler_count = timed(f"pdftotext '{path}' - | grep -ciw '{word}'")
                poppler.append(ms)
                ms, mupdf_count = timed(f"mutool draw -F txt -o - '{path}' 2>/dev/null | grep -ciw '{word}'")
                mupdf.append(ms)
            m = {name: statistics.median(values) for name, values in
                 dict(ours=ours, fetch=fetch, poppler=poppler, mupdf=mupdf).items()}
            print(f"{os.path.basename(path)}: {opened['pageCount']} pages, '{word}' {sorted(counts)} matches "
                  f"(grep lines: pdftotext {poppler_count}, mutool {mupdf_count})")
            print(f"  client find      {m['ours']:8.0f} ms")
            print(f"  pdftotext | grep {m['poppler']:8.0f} ms   ratio {m['ours'] / m['poppler']:.2f} (goal <= 0.5)")
            print(f"  mutool | grep    {m['mupdf']:8.0f} ms   ratio {m['ours'] / m['mupdf']:.2f} (goal <= 1.0)")
            print(f"  page-text answers: {max(answer_bytes) / opened['pageCount'] / 1024:.1f} KiB a page on average")
            print(f"  shares: page texts (engine and bridge) {m['fetch']:.0f} ms, "
                  f"the client's reading, building and folding beyond them {m['ours'] - m['fetch']:.0f} ms")
    finally:
        app.stop()


if __name__ == "__main__":
    main()
