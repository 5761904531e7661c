#!/usr/bin/env python3
"""The find bar against the bare engine client, in the same run, and the outline rail.
Medians of five.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/find_bar_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--word WORD] [--runs N] [FILE]

- typed: a query typed into the find bar until its note reads "Searched all N pages",
  150 ms settle included, with no page text cached; against a fresh client finding
  the same word over every page in batches of four (find_bench.py's figure). Goal:
  at most 1.1 times the client's.
- marked: the same query, from the end of the 150 ms settle to the current match's
  mark on the page in view. Goal: within 100 ms.
- outline: the outline's answer reaching the window to the tree shown with its current
  item marked, the rail's outline panel opened afresh. Goal: within 50 ms for 542 items.

pdftotext and mutool piped into grep count the word in the same run, so that the figures
show whether the bar keeps the client's lead over them.
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from find_bench import FIND, bench_options, in_page, started_app, timed  # noqa: E402

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# Forgets the page texts the window's client keeps, opens the bar afresh with whole words
# on, and types the word into it.
TYPED = """
const [word] = arguments;
const {context} = window.__osmiraTest;
const frame = window.__osmiraTest.frame();
const reading = window.__osmiraTest.reading();
const until = (ready) => new Promise((done) => {
  const look = () => (ready() ? done() : requestAnimationFrame(look));
  look();
});
(async () => {
  // Closed and opened again, the bar starts from an empty field: a script's input event
  // that empties a field still holding the word is not always taken as a change.
  document.querySelector('.paper-find-bar button[aria-label="Close find"]')?.click();
  await until(() => !document.querySelector('.paper-find-bar'));
  for (const text of context.engine.texts.values()) text.forget();
  frame.registry.run('find.open', undefined, 'menu');
  await until(() => document.querySelector('.paper-find-field')?.value === '');
  [...document.querySelectorAll('.paper-find-bar .paper-toggle-button')]
    .find((b) => b.textContent === 'Whole words').click();
  await new Promise((done) => setTimeout(done, 300));
  await new Promise(requestAnimationFrame);
  const field = document.querySelector('.paper-find-field');
  const note = document.querySelector('.paper-find-note');
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  let marked = null;
  const started = performance.now();
  const watch = new MutationObserver(() => {
    if (marked === null && document.querySelector('.osmira-find-current')) marked = performance.now() - started - 150;
    if (note.textContent.startsWith('Searched all')) {
      watch.disconnect();
      window.__benchResult = {ms: performance.now() - started, marked, total: reading.viewer.find.getState().total};
    }
  });
  watch.observe(document.querySelector('.osmira-reader'), {childList: true, subtree: true, characterData: true});
  set.call(field, word);
  field.dispatchEvent(new Event('input', {bubbles: true}));
})().catch((e) => (window.__benchResult = {err: String(e)}));
"""

# The panel opened afresh on a forgotten outline; timed from the outline's answer reaching
# the window (the engine's own share is not the tree's) to its current item marked.
OUTLINE = """
const {context} = window.__osmiraTest;
const reading = window.__osmiraTest.reading();
const layout = reading.layout;
const engine = context.engine;
// Past the first item's place, so that one item is current.
reading.viewer.goToPage(30);
layout.setRailOpen(false);
const outline = engine.outline;
let answered = 0;
engine.outline = () => outline().then((answer) => {
  answered = performance.now();
  return answer;
});
requestAnimationFrame(() => {
  reading.outline.forget();
  layout.setRailTab('outline');
  layout.setRailOpen(true);
  const look = () => {
    if (answered && document.querySelector('.paper-outline-link[aria-current="location"]')) {
      engine.outline = outline;
      window.__benchResult = {ms: performance.now() - answered};
    } else requestAnimationFrame(look);
  };
  look();
});
"""

# Page 1 in view, drawn, with the rail closed: each search starts from a view at rest, so
# that neither figure takes in tiles the bench's own moves asked for.
AT_REST = """
const reading = window.__osmiraTest.reading();
reading.layout.setRailOpen(false);
reading.viewer.goToPage(0);
return true;
"""
DRAWN = "return document.querySelector('.osmira-page[data-page-index=\"0\"]')?.dataset.render === 'sharp' || null"


def at_rest(driver):
    driver.run(AT_REST)
    driver.wait_for(DRAWN, timeout=120)


def main():
    options = bench_options([SOURCE2E])
    app, case = started_app()
    path = options.files[0]
    try:
        opened = case.opened_by_second_launch(path)["document"]
        app.driver.wait_for("return document.querySelector('.osmira-reader')?.dataset.phase === 'open' || null", timeout=60)
        typed, marked, client, outline, poppler, mupdf = [], [], [], [], [], []
        counts = set()
        for run in range(options.runs):
            # Either goes first in turn, so that neither has the engine's warmer caches.
            for which in (("typed", "client") if run % 2 == 0 else ("client", "typed")):
                at_rest(app.driver)
                if which == "typed":
                    found = in_page(app.driver, TYPED, options.word)
                    assert "err" not in found, found
                    typed.append(found["ms"])
                    marked.append(found["marked"])
                    counts.add(found["total"])
                else:
                    bare = in_page(app.driver, FIND, opened, options.word)
                    assert "err" not in bare, bare
                    client.append(bare["ms"])
                    counts.add(bare["count"])
            outline.append(in_page(app.driver, OUTLINE)["ms"])
            ms, _ = timed(f"pdftotext '{path}' - | grep -ciw '{options.word}'")
            poppler.append(ms)
            ms, _ = timed(f"mutool draw -F txt -o - '{path}' 2>/dev/null | grep -ciw '{options.word}'")
            mupdf.append(ms)
        m = {name: statistics.median(values) for name, values in
             dict(typed=typed, marked=marked, client=client, outline=outline, poppler=poppler, mupdf=mupdf).items()}
        print(f"{os.path.basename(path)}: {opened['pageCount']} pages, '{options.word}' {sorted(counts)} matches; "
              f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        print(f"  typed to all searched {m['typed']:8.0f} ms")
        print(f"  client find           {m['client']:8.0f} ms   ratio {m['typed'] / m['client']:.2f} (goal <= 1.1)")
        print(f"  pdftotext | grep      {m['poppler']:8.0f} ms   bar's ratio {m['typed'] / m['poppler']:.2f}, "
              f"client's {m['client'] / m['poppler']:.2f}")
        print(f"  mutool | grep         {m['mupdf']:8.0f} ms   bar's ratio {m['typed'] / m['mupdf']:.2f}, "
              f"client's {m['client'] / m['mupdf']:.2f}")
        print(f"  marked after settle   {m['marked']:8.0f} ms   (goal <= 100)")
        print(f"  outline to marked     {m['outline']:8.0f} ms   (goal <= 50)")
    finally:
        app.stop()


if __name__ == "__main__":
    main()
