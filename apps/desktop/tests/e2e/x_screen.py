"""X servers of a chosen screen size for the end-to-end scripts, and what xdotool,
xwininfo and xprop read of the program's windows."""

import os
import re
import subprocess
import time

import harness


class Screen:
    """An X server of its own, for a screen size the test's own display does not have."""

    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", f"{width}x{height}x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


def x_tool(env, *command):
    return subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout


def move_pointer(env, x, y):
    """Moves the pointer to (x, y) with a motion seen there, once X has it there.
    xdotool's own wait is for a motion, which a move onto the point the pointer is
    already at never makes: it gave up only after 15 s. From there the pointer steps
    off by one first, so the page still sees a motion at the point."""
    x, y = int(x), int(y)
    shown = x_tool(env, "xdotool", "getmouselocation", "--shell")
    at = {key: int(value) for key, value in re.findall(r"^([XY])=(-?\d+)$", shown, re.M)}
    if (at.get("X"), at.get("Y")) == (x, y):
        x_tool(env, "xdotool", "mousemove", "--sync", str(x + 1 if x == 0 else x - 1), str(y))
    x_tool(env, "xdotool", "mousemove", "--sync", str(x), str(y))


def visible_windows(env):
    """The X ids of the windows mapped now."""
    return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                              capture_output=True, text=True).stdout.split())


# The types GTK gives the windows of its menus.
MENU_WINDOW_TYPES = ("_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")

# The keys that open a menu: F10 the bar's first, Right the next one or the submenu of
# the highlighted row.
MENU_OPENING_KEYS = {"F10", "Right"}


def menu_keys(env, keys, timeout=10):
    """Presses `keys` in the menu bar as a user does, who looks before pressing: after a
    key that opens a menu the next waits until a menu new since that press is mapped. A
    menu not yet mapped holds no grab, and a key meant for it goes to the window, which
    a loaded machine made likely enough to fail a run now and then."""
    for key in keys:
        before = visible_windows(env)
        x_tool(env, "xdotool", "key", key)
        if key not in MENU_OPENING_KEYS:
            continue

        def opened():
            for window in visible_windows(env) - before:
                kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], env=env,
                                      capture_output=True, text=True).stdout
                if any(name in kind for name in MENU_WINDOW_TYPES):
                    return window
            return None
        harness.wait_until(opened, timeout, f"a menu shown after {key}")


def window_ids(env, title):
    """The X ids of the mapped windows with exactly this title, as a taskbar shows it.
    xdotool's search matches WM_NAME, which GTK leaves at the first title once a later
    one cannot be written in the locale's charset: under a LANG the C library lacks it
    falls back to ASCII, and "a.pdf — Osmira PDF" never reaches WM_NAME. getwindowname
    reads the UTF-8 title (_NET_WM_NAME) where there is one."""
    shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                           capture_output=True, text=True).stdout
    found = []
    for window in shown.split():
        # A window gone since the search has no name to read.
        name = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True, encoding="utf-8",
                              errors="replace")
        if name.returncode == 0 and name.stdout.removesuffix("\n") == title:
            found.append(window)
    return found


def geometry(env, window_id):
    """(x, y, width, height) of the window as xwininfo reads it."""
    shown = x_tool(env, "xwininfo", "-id", window_id)
    value = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", shown).group(1))
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


class OnScreen:
    """Mixed into a harness test case: the program on a screen of `size` (width,
    height) and `scale` (GDK_SCALE)."""

    size = (1920, 1080)
    scale = 1

    @classmethod
    def setUpClass(cls):
        cls.screen = Screen(*cls.size)
        cls.app_env = {"DISPLAY": cls.screen.display, "GDK_SCALE": str(cls.scale)}
        try:
            super().setUpClass()
        except BaseException:
            cls.screen.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.screen.stop()

    def main_geometry(self):
        ids = harness.wait_until(lambda: window_ids(self.env, "Osmira PDF"), 30, "the first window")
        self.assertEqual(len(ids), 1)
        return geometry(self.env, ids[0])

    def drag_files(self, paths, geometry, hovering=lambda: True, dropped=lambda: None):
        """Drags the files from the test's drag source to the middle of the window at
        `geometry` and drops them; what `hovering` answered while over it and what
        `dropped` answered after the drop, while the source still serves the files."""
        source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"), *paths],
                                  env=self.env, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(source.stdout.readline().strip(), "ready")
            x, y, width, height = geometry
            xdotool = lambda *args: x_tool(self.env, "xdotool", *map(str, args))
            move_pointer(self.env, 100, 100)
            xdotool("mousedown", 1)
            for step in range(1, 6):
                move_pointer(self.env, 100 + step * 20, 100 + step * 20)
                time.sleep(0.1)
            for step in range(6):
                move_pointer(self.env, x + width // 2 + step * 10, y + height // 2)
                time.sleep(0.2)
            seen = harness.wait_until(hovering, 10, "the window's answer while hovering")
            # The drop lands where the last motion was seen, and a drag source under
            # load needs more than one motion to see it.
            for step in range(3):
                move_pointer(self.env, x + width // 2 + 60 + step * 10, y + height // 2)
                time.sleep(0.2)
            time.sleep(0.5)
            xdotool("mouseup", 1)
            time.sleep(0.5)
            return seen, dropped()
        finally:
            source.kill()
            source.wait()
            source.stdout.close()
