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
- outline: the outline's answer to the tree shown with its current item marked, the
  rail's outline panel opened afresh. Goal: within 50 ms for 542 items.
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402
from find_bench import FIND, bench_options, in_page, started_app  # noqa: E402

SOURCE2E = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"

# Forgets the page texts the window's client keeps, then types the word into the bar.
TYPED = """
const [word] = arguments;
const {context} = window.__osmiraTest;
const reading = window.__osmiraTest.reading();
for (const text of context.engine.texts.values()) text.forget();
reading.viewer.find.close();
reading.viewer.goToPage(0);
const field = document.querySelector('.paper-find-field');
const note = document.querySelector('.paper-find-note');
const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
// An empty field first, so that the same word typed again is a change.
set.call(field, '');
field.dispatchEvent(new Event('input', {bubbles: true}));
let marked = null;
let started = 0;
const watch = new MutationObserver(() => {
  if (started === 0) return;
  if (marked === null && document.querySelector('.osmira-find-current')) marked = performance.now() - started - 150;
  if (note.textContent.startsWith('Searched all')) {
    watch.disconnect();
    window.__benchResult = {ms: performance.now() - started, marked};
  }
});
watch.observe(document.querySelector('.osmira-reader'), {childList: true, subtree: true, characterData: true});
requestAnimationFrame(() => {
  started = performance.now();
  set.call(field, word);
  field.dispatchEvent(new Event('input', {bubbles: true}));
});
"""

# The outline's answer, then the panel opened afresh until its current item is marked.
OUTLINE = """
const {context} = window.__osmiraTest;
const reading = window.__osmiraTest.reading();
const layout = reading.layout;
// Past the first item's place, so that one item is current.
reading.viewer.goToPage(30);
layout.setRailOpen(false);
requestAnimationFrame(() => context.engine.outline().then(() => {
  const started = performance.now();
  reading.outline.forget();
  layout.setRailTab('outline');
  layout.setRailOpen(true);
  const look = () => {
    if (document.querySelector('.paper-outline-link[aria-current="location"]')) {
      window.__benchResult = {ms: performance.now() - started};
    } else requestAnimationFrame(look);
  };
  look();
}));
"""


def main():
    options = bench_options([SOURCE2E])
    app, case = started_app()
    path = options.files[0]
    try:
        opened = case.opened_by_second_launch(path)["document"]
        app.driver.wait_for("return document.querySelector('.osmira-reader')?.dataset.phase === 'open' || null", timeout=60)
        app.driver.run("window.__osmiraTest.frame().registry.run('find.open', undefined, 'menu'); return true")
        app.driver.wait_for("return document.querySelector('.paper-find-field') !== null")
        # Whole words, as the client's figure counts them.
        app.driver.run("[...document.querySelectorAll('.paper-find-bar .paper-toggle-button')]"
                       ".find(b => b.textContent === 'Whole words').click(); return true")
        typed, marked, client, outline = [], [], [], []
        for _ in range(options.runs):
            found = in_page(app.driver, TYPED, options.word)
            typed.append(found["ms"])
            marked.append(found["marked"])
            bare = in_page(app.driver, FIND, opened, options.word)
            assert "err" not in bare, bare
            client.append(bare["ms"])
            outline.append(in_page(app.driver, OUTLINE)["ms"])
        m = {name: statistics.median(values) for name, values in
             dict(typed=typed, marked=marked, client=client, outline=outline).items()}
        print(f"{os.path.basename(path)}: {opened['pageCount']} pages, '{options.word}'")
        print(f"  typed to all searched {m['typed']:8.0f} ms")
        print(f"  client find           {m['client']:8.0f} ms   ratio {m['typed'] / m['client']:.2f} (goal <= 1.1)")
        print(f"  marked after settle   {m['marked']:8.0f} ms   (goal <= 100)")
        print(f"  outline to marked     {m['outline']:8.0f} ms   (goal <= 50)")
    finally:
        app.stop()


if __name__ == "__main__":
    main()
