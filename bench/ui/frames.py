"""The frames a window shows, as the X server sees them: a watcher in a thread of its
own asks X for a damage report on the window and stamps each one as it arrives. It
measures any program's window alike, so the program and its peer are timed the same
way, from outside either of them."""

import ctypes
import ctypes.util
import threading
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_damage.XDamageCreate.restype = ctypes.c_ulong
_damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_damage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

_REPORT_NON_EMPTY = 3
_NOTIFY = 0


class _Event(ctypes.Structure):
    # XEvent is a union of 24 longs; only the type at its start is read.
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class Frames:
    """Stamps (time.monotonic(), in seconds) of each damage report on `window` (an X id)
    between start() and stop(). Each report is cleared at once, so the next change to
    the window's pixels makes the next one."""

    def __init__(self, display, window):
        self.display_name = display.encode()
        self.window = int(window, 0) if isinstance(window, str) else window
        self.stamps = []
        self._running = False
        self._thread = None
        self._ready = threading.Event()
        self.error = None

    def start(self):
        self._running = True
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()
        self._ready.wait(10)
        if self.error:
            raise RuntimeError(self.error)
        return self

    def stop(self):
        self._running = False
        if self._thread:
            self._thread.join(10)
        return self.stamps

    def _watch(self):
        import select

        display = _x11.XOpenDisplay(self.display_name)
        if not display:
            self.error = "no X display for the frame watcher"
            self._ready.set()
            return
        try:
            base, errors = ctypes.c_int(), ctypes.c_int()
            if not _damage.XDamageQueryExtension(display, ctypes.byref(base), ctypes.byref(errors)):
                self.error = "the X server has no damage extension"
                return
            damage = _damage.XDamageCreate(display, self.window, _REPORT_NON_EMPTY)
            _x11.XSync(display, 0)
            self._ready.set()
            event = _Event()
            fd = _x11.XConnectionNumber(display)
            while self._running:
                if not _x11.XPending(display):
                    select.select([fd], [], [], 0.05)
                    continue
                _x11.XNextEvent(display, ctypes.byref(event))
                if event.type == base.value + _NOTIFY:
                    self.stamps.append(time.monotonic())
                    _damage.XDamageSubtract(display, damage, 0, 0)
            _damage.XDamageDestroy(display, damage)
        finally:
            self._ready.set()
            _x11.XCloseDisplay(display)


def longest_gap_ms(stamps, start, end):
    """The longest time without a new frame between `start` and `end` (monotonic
    seconds), the ends counted as frames so that a stall at either shows."""
    inside = [start] + [s for s in stamps if start <= s <= end] + [end]
    return max((b - a) * 1000 for a, b in zip(inside, inside[1:]))
