#!/usr/bin/env python3
"""Scrolling and memory in the real program, on one long document opened by a second
launch. Each run starts at page 1 sharp and scrolls the viewer for ten seconds at 60
steps a second: the time of each per-frame update, the longest gap between animation
frames; then End, and the time until the last page is sharp. Medians of five runs.
The memory: the document's cost, the proportional set size (PSS) of the program's
processes with page 1 sharp minus that of its empty window, and the web process's
share of it, against evince's cost for the same file in the same run (its processes
with the file shown minus with no file); then again after the first run's scrolling,
with the viewer's budgets. --memory measures page 1 alone; --graphics names the
graphics choice (the preference), automatic by default. The machine's load is
printed with the figures.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/scrolling_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--step PIXELS] [--memory] [--graphics CHOICE] [FILE]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "apps", "desktop", "tests", "e2e"))
import harness  # noqa: E402

FILE = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"
SECONDS = 10
STEPS_A_SECOND = 60

SHARP = """
const [index] = arguments;
const page = document.querySelector(`.osmira-page[data-page-index="${index}"]`);
return page && page.dataset.render === 'sharp' ? true : null;
"""

TO_FIRST = """
const viewer = window.__osmiraTest.reading().viewer;
viewer.goToPage(0);
return true;
"""

# Each update of the viewer timed by a wrapper on this instance only, every animation
# frame stamped, the viewer's element scrolled by `step` pixels 60 times a second.
SCROLL = """
const [steps, step] = arguments;
const viewer = window.__osmiraTest.reading().viewer;
const update = viewer.update;
const updates = [];
viewer.update = function () {
  const started = performance.now();
  update.call(this);
  updates.push(performance.now() - started);
};
const frames = [];
let running = true;
const tick = (time) => {
  frames.push(time);
  if (running) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
let n = 0;
const timer = setInterval(() => {
  viewer.element.scrollTop += step;
  if (++n < steps) return;
  clearInterval(timer);
  requestAnimationFrame(() => {
    running = false;
    delete viewer.update;
    let gap = 0;
    for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
    done({updates, gap, frames: frames.length});
  });
}, 1000 / 60);
"""

# End: the last-page command (what the key and the menu give), until that page is sharp.
END = """
const viewer = window.__osmiraTest.reading().viewer;
const last = viewer.getState().pageCount - 1;
const started = performance.now();
const sharp = () => {
  const page = document.querySelector(`.osmira-page[data-page-index="${last}"]`);
  return page && page.dataset.render === 'sharp';
};
const watch = new MutationObserver(() => {
  if (!sharp()) return;
  watch.disconnect();
  done({ms: performance.now() - started, page: viewer.getState().currentPage + 1, stats: viewer.stats()});
});
watch.observe(document.body, {subtree: true, attributes: true, attributeFilter: ['data-render'], childList: true});
viewer.goToPage(last);
"""

# What the web process holds for the document, as the viewer and the page count it.
HELD = """
const viewer = window.__osmiraTest.reading().viewer;
let pixels = 0, canvases = 0;
for (const canvas of document.querySelectorAll('canvas')) {
  canvases++;
  pixels += canvas.width * canvas.height;
}
const stats = viewer.stats();
return {canvases, canvasBytes: pixels * 4, cacheBytes: stats.cacheBytes, mounted: stats.mounted};
"""

BUDGETS = """
const viewer = window.__osmiraTest.reading().viewer;
return {stats: viewer.stats(), dpr: window.devicePixelRatio};
"""


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def descendants(pid):
    found = [pid]
    for child in harness.children(pid):
        found.extend(descendants(child))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def program_memory(app):
    """The PSS of the program's processes and of its web process, in KiB."""
    program = os.path.realpath(app.program)
    roots = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink(f"/proc/{name}/exe") == program:
                    roots.append(int(name))
            except OSError:
                pass
    pids = {pid for root in roots for pid in descendants(root)}
    total = web = 0
    for pid in pids:
        kib = pss_kib(pid)
        total += kib
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if "WebProces" in comm.read():
                    web += kib
        except OSError:
            pass
    return total, web


def settled_memory(app):
    """Sampled after the program has had a moment to go quiet."""
    time.sleep(2)
    return program_memory(app)


def evince_memory(arguments):
    """The PSS of an evince started on `arguments` in a home of its own, in KiB, once its
    window is up and has had the same moment to go quiet as the program."""
    with tempfile.TemporaryDirectory(prefix="osmira-evince-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
        peer = subprocess.Popen(["evince", *arguments], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            harness.wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(peer.pid)],
                                                      capture_output=True).stdout.strip() or None, 60, "evince's window")
            time.sleep(3)
            return sum(pss_kib(pid) for pid in descendants(peer.pid))
        finally:
            peer.terminate()
            peer.wait(timeout=30)


def evince_cost(path, runs=3):
    """evince's cost of the document at its first page: with it, minus with no file."""
    return statistics.median(evince_memory([path]) - evince_memory([]) for _ in range(runs))


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--step", type=int, default=100, help="pixels a step")
    parser.add_argument("--memory", action="store_true", help="the memory at page 1 only, with its peer")
    parser.add_argument("--graphics", default="automatic", help="automatic, compatibility or safe")
    parser.add_argument("file", nargs="?", default=FILE)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {load()}; graphics {options.graphics}")
    app = harness.App()
    app.start({"preferences.json": json.dumps({"allowDuplicates": True, "graphics": options.graphics})})
    try:
        empty_total, empty_web = settled_memory(app)
        subprocess.run([app.program, options.file], env=app.env, check=True, capture_output=True, timeout=60)
        app.driver.wait_for(SHARP, 0, timeout=60)
        page_total, page_web = settled_memory(app)
        held = app.driver.run(HELD)
        peer = evince_cost(options.file)
        mib = lambda kib: kib / 1024  # noqa: E731
        print(f"memory (PSS): empty window {mib(empty_total):.1f} MiB (web process {mib(empty_web):.1f} MiB)")
        cost = page_total - empty_total
        print(f"  page 1 sharp: document's cost {mib(cost):.1f} MiB, evince's {mib(peer):.1f} MiB, "
              f"ratio {cost / peer:.2f} (goal <= 1.0); of it in the web process {mib(page_web - empty_web):.1f} MiB "
              f"(goal <= 64)")
        print(f"  held by the front end: {held['mounted']} pages mounted, {held['canvases']} canvases of "
              f"{held['canvasBytes'] / 1048576:.1f} MiB, bitmap cache {held['cacheBytes'] / 1048576:.1f} MiB")
        if options.memory:
            return

        p95, worst, gaps, ends = [], [], [], []
        after = None
        for run in range(options.runs):
            assert app.driver.run(TO_FIRST) is True
            app.driver.wait_for(SHARP, 0, timeout=60)
            time.sleep(0.5)
            scrolled = app.driver.run_async(SCROLL, SECONDS * STEPS_A_SECOND, options.step)
            updates = scrolled["updates"]
            p95.append(percentile(updates, 0.95))
            worst.append(max(updates))
            gaps.append(scrolled["gap"])
            end = app.driver.run_async(END)
            ends.append(end["ms"])
            if run == 0:
                after = settled_memory(app), app.driver.run(BUDGETS), end
            print(f"  run {run + 1}: {len(updates)} updates, p95 {p95[-1]:.2f} ms, worst {worst[-1]:.2f} ms, "
                  f"longest frame gap {gaps[-1]:.0f} ms, End -> page {end['page']} sharp {end['ms']:.0f} ms")

        name = os.path.basename(options.file)
        print(f"{name}, {SECONDS} s at {STEPS_A_SECOND} steps/s of {options.step} px (medians of {options.runs}):")
        print(f"  update p95                  {statistics.median(p95):7.2f} ms   (goal <= 2)")
        print(f"  update worst                {statistics.median(worst):7.2f} ms   (goal <= 8)")
        print(f"  longest frame gap           {statistics.median(gaps):7.0f} ms   (goal <= 50)")
        print(f"  End -> last page sharp      {statistics.median(ends):7.0f} ms   (goal <= 150)")
        (total, web), budgets, _ = after
        stats = budgets["stats"]
        print(f"  after the scrolling and End: document's cost {mib(total - empty_total):.1f} MiB, "
              f"web process {mib(web - empty_web):.1f} MiB; peak canvases {stats['peakCanvases']} of {stats['maxCanvases']}, "
              f"detail canvases {stats['detailCanvases']}, cache {stats['cacheBytes'] / 1048576:.1f} MiB, "
              f"draws on unmounted pages {stats['drawsOnUnmounted']}")
    finally:
        app.stop()
        print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
