#!/usr/bin/env python3
"""Scrolling and memory in the real program, on one long document opened by a second
launch. Each run starts at page 1 sharp and scrolls the viewer for ten seconds at 60
steps a second: the time of each per-frame update, the longest gap between animation
frames; then End, and the time until the last page is sharp. Medians of five runs.
The memory: the document's cost, the proportional set size (PSS) of the program's
processes with page 1 sharp minus that of its empty window, and the web process's
share of it, against evince's cost for the same file in the same run (its processes
with the file shown minus with no file); then again after the first run's scrolling,
with the viewer's budgets. Then the wheel: the same real wheel clicks at 60 a second
over the program's window and over evince's (sized alike, each from its first page):
the CPU time each spends on them and in the two seconds after (all its processes, and
the web process alone), and the longest time each window went without a new frame as
the X server saw it. --memory measures page 1 alone; --graphics names the graphics
choice (the preference), automatic by default; --wheel-only skips the scrolling runs
for the wheel's; --profile FOLDER records the first wheel run of each with perf and
prints each one's samples by library. The machine's load is printed with the
figures; run it on cores of its own (taskset -c) so that the program and its peer take
turns on the same ones.

  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/ui/scrolling_bench.py \\
    --program build/plain/apps/desktop/osmirapdf-desktop --front-end build/plain/ui-dist \\
    --streams build/plain/apps/desktop/front-end/streams \\
    --engine build/plain/libs/osmirapdf-desktop-engine/osmirapdf-desktop-engine \\
    --pdfium PDFIUM_DIR [--runs N] [--step PIXELS] [--memory | --wheel-only] [--graphics CHOICE] \\
    [--profile FOLDER] [FILE]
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
import x_screen  # noqa: E402

from frames import Frames, longest_gap_ms  # noqa: E402

FILE = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"
SECONDS = 10
STEPS_A_SECOND = 60
WHEEL_CLICKS = 600
SETTLE = 2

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


def program_roots(app):
    """The pids of the program itself (its main process)."""
    program = os.path.realpath(app.program)
    roots = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink(f"/proc/{name}/exe") == program:
                    roots.append(int(name))
            except OSError:
                pass
    return roots


def program_pids(app):
    return {pid for root in program_roots(app) for pid in descendants(root)}


def is_web_process(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return "WebProces" in comm.read()
    except OSError:
        return False


def program_memory(app):
    """The PSS of the program's processes and of its web process, in KiB."""
    total = web = 0
    for pid in program_pids(app):
        kib = pss_kib(pid)
        total += kib
        if is_web_process(pid):
            web += kib
    return total, web


TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids):
    """The CPU time (user and system) the processes have used so far, in seconds."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / TICKS


def window_of(pid, env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True).stdout.split()
    return found[-1] if found else None


class Profile:
    """perf recording the processes `pids` at 999 Hz while it is open, when `path` is
    given; then the share of the samples in each library, the ten largest."""

    def __init__(self, path, pids):
        self.path = path
        self.process = None
        if path:
            self.process = subprocess.Popen(["perf", "record", "-q", "-F", "999", "-o", path,
                                             "-p", ",".join(str(pid) for pid in sorted(pids))],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)

    def close(self):
        if not self.process:
            return ""
        self.process.send_signal(2)
        self.process.wait(timeout=60)
        shown = subprocess.run(["perf", "report", "-q", "-i", self.path, "--sort", "dso", "--stdio"],
                               capture_output=True, text=True).stdout
        lines = [line.strip() for line in shown.splitlines() if line.strip() and not line.startswith("#")]
        return "; ".join(lines[:10])


def wheel(env, window, groups, profile=None):
    """WHEEL_CLICKS real wheel clicks down at STEPS_A_SECOND over the middle of `window`;
    `groups` maps a name to the pids whose CPU time is counted. Answers each group's CPU
    seconds over the clicks and SETTLE seconds after them, and the window's longest gap
    between frames over the clicks."""
    x, y, width, height = x_screen.geometry(env, window)
    x_screen.move_pointer(env, x + width // 2, y + height // 2)
    time.sleep(0.5)
    frames = Frames(env["DISPLAY"], window).start()
    perf = Profile(profile, set().union(*groups.values()))
    before = {name: cpu_seconds(pids) for name, pids in groups.items()}
    started = time.monotonic()
    subprocess.run(["xdotool", "click", "--repeat", str(WHEEL_CLICKS), "--delay", str(1000 // STEPS_A_SECOND), "5"],
                   env=env, check=True)
    ended = time.monotonic()
    time.sleep(SETTLE)
    used = {name: cpu_seconds(pids) - before[name] for name, pids in groups.items()}
    stamps = frames.stop()
    shares = perf.close()
    if shares:
        print(f"  profile of {', '.join(groups)} by library: {shares}")
    return used, longest_gap_ms(stamps, started, ended), ended - started


def peer_env(home):
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))


class Peer:
    """evince on `arguments` in a home of its own, its window at `size` when given."""

    def __init__(self, arguments, size=None):
        self.home = tempfile.TemporaryDirectory(prefix="osmira-evince-")
        self.env = peer_env(self.home.name)
        self.process = subprocess.Popen(["evince", *arguments], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = harness.wait_until(lambda: window_of(self.process.pid, self.env), 60, "evince's window")
        if size:
            subprocess.run(["xdotool", "windowsize", "--sync", self.window, str(size[0]), str(size[1])],
                           env=self.env, capture_output=True, timeout=30)
        time.sleep(3)

    def pids(self):
        return set(descendants(self.process.pid))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.home.cleanup()


def settled_memory(app):
    """Sampled after the program has had a moment to go quiet."""
    time.sleep(2)
    return program_memory(app)


def evince_memory(arguments):
    """The PSS of an evince started on `arguments` in a home of its own, in KiB, once its
    window is up and has had the same moment to go quiet as the program."""
    peer = Peer(arguments)
    try:
        return sum(pss_kib(pid) for pid in peer.pids())
    finally:
        peer.stop()


def evince_cost(path, runs=3):
    """evince's cost of the document at its first page: with it, minus with no file."""
    return statistics.median(evince_memory([path]) - evince_memory([]) for _ in range(runs))


# Each update of the viewer timed by a wrapper on this instance only, every animation
# frame stamped, until COLLECT reads them.
ARM = """
const viewer = window.__osmiraTest.reading().viewer;
const update = viewer.update;
const seen = window.__wheel = {updates: [], frames: [], running: true, top: viewer.element.scrollTop};
viewer.update = function () {
  const started = performance.now();
  update.call(this);
  seen.updates.push(performance.now() - started);
};
const tick = (time) => {
  seen.frames.push(time);
  if (seen.running) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
return true;
"""

COLLECT = """
const viewer = window.__osmiraTest.reading().viewer;
const seen = window.__wheel;
seen.running = false;
delete viewer.update;
let gap = 0;
for (let i = 1; i < seen.frames.length; i++) gap = Math.max(gap, seen.frames[i] - seen.frames[i - 1]);
return {updates: seen.updates, gap, scrolled: viewer.element.scrollTop - seen.top};
"""


def wheel_runs(app, options):
    """The wheel over the program's window, then over evince's at the same size, a run
    each in turn."""
    roots = program_roots(app)
    window = window_of(roots[0], app.env)
    size = x_screen.geometry(app.env, window)[2:]
    rows = []
    for run in range(options.runs):
        assert app.driver.run(TO_FIRST) is True
        app.driver.wait_for(SHARP, 0, timeout=60)
        time.sleep(1)
        pids = program_pids(app)
        web = {pid for pid in pids if is_web_process(pid)}
        assert app.driver.run(ARM) is True
        first = options.profile and run == 0
        used, x_gap, seconds = wheel(app.env, window, {"all": pids, "web": web},
                                     os.path.join(options.profile, "program.data") if first else None)
        seen = app.driver.run(COLLECT)
        peer = Peer([options.file], size)
        try:
            peer_used, peer_gap, peer_seconds = wheel(peer.env, peer.window, {"evince": peer.pids()},
                                                      os.path.join(options.profile, "evince.data") if first else None)
        finally:
            peer.stop()
        row = dict(cpu=used["all"], web=used["web"], peer=peer_used["evince"], gap=x_gap, peer_gap=peer_gap,
                   raf=seen["gap"], p95=percentile(seen["updates"], 0.95) if seen["updates"] else 0,
                   worst=max(seen["updates"], default=0), scrolled=seen["scrolled"], seconds=seconds,
                   peer_seconds=peer_seconds)
        rows.append(row)
        print(f"  wheel run {run + 1}: {WHEEL_CLICKS} clicks in {seconds:.1f} s (evince {peer_seconds:.1f} s), "
              f"scrolled {row['scrolled']} px; CPU {row['cpu']:.2f} s (web process {row['web']:.2f} s), "
              f"evince {row['peer']:.2f} s, ratio {row['cpu'] / max(row['peer'], 0.01):.2f}; "
              f"longest frame gap on X {row['gap']:.0f} ms (evince {row['peer_gap']:.0f} ms), "
              f"animation frames {row['raf']:.0f} ms; update p95 {row['p95']:.2f} ms, worst {row['worst']:.2f} ms")
    median = lambda key: statistics.median(row[key] for row in rows)  # noqa: E731
    print(f"wheel, {WHEEL_CLICKS} clicks at {STEPS_A_SECOND}/s and {SETTLE} s after (medians of {len(rows)}):")
    print(f"  CPU, all processes          {median('cpu'):7.2f} s    evince {median('peer'):.2f} s, "
          f"ratio {median('cpu') / max(median('peer'), 0.01):.2f} (goal <= 1.2); web process {median('web'):.2f} s")
    print(f"  longest frame gap on X      {median('gap'):7.0f} ms   evince {median('peer_gap'):.0f} ms (goal <= 50)")
    print(f"  update p95 / worst          {median('p95'):7.2f} / {median('worst'):.2f} ms")


def main():
    parser = argparse.ArgumentParser()
    harness.program_arguments(parser, required=("--program", "--front-end", "--engine", "--pdfium"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--step", type=int, default=100, help="pixels a step")
    parser.add_argument("--memory", action="store_true", help="the memory at page 1 only, with its peer")
    parser.add_argument("--graphics", default="automatic", help="automatic, compatibility or safe")
    parser.add_argument("--profile", help="a folder for perf's records of the first wheel run (program, evince)")
    parser.add_argument("--wheel-only", action="store_true", help="the wheel alone, after page 1's memory")
    parser.add_argument("file", nargs="?", default=FILE)
    options = parser.parse_args()
    harness.configure(options)

    print(f"load average before: {load()}; graphics {options.graphics}")
    app = harness.App()
    # The graphics a user gets: the preference alone decides, not the checks' own switch.
    app.start({"preferences.json": json.dumps({"allowDuplicates": True, "graphics": options.graphics})},
              default_graphics=True)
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
        if options.wheel_only:
            wheel_runs(app, options)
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
        wheel_runs(app, options)
    finally:
        app.stop()
        print(f"load average after: {load()}")


if __name__ == "__main__":
    main()
