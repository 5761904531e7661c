"""One warm interpreter that the checks of a test process fork their runs from.

A test process runs hundreds of short scripts, and most of a script's time went on
starting the interpreter and importing pikepdf. This server starts once, imports what
the scripts import, and for each request forks a child that runs one script as a fresh
`python3 -c CODE ARGS...` or `python3 SCRIPT ARGS...` would: its own `__main__`, argv,
working folder, environment and standard streams (passed as descriptors), its exit
status and its traceback as the interpreter gives them. A child is as isolated from the
next as a process of its own; what it changes dies with it.

Protocol on the socket whose descriptor is argv[1], one request at a time: an 8-byte
body length sent with three descriptors (standard input, output and
error), then the body: NUL-terminated fields, the working folder, the argument count,
the arguments after the interpreter's name, then the environment's entries. The answer
is the child's wait status, 4 bytes (both in the machine's byte order).
"""

import os
import sys

# Descriptors the test process left open are not ours to hold: a pipe kept open here
# would keep its reader waiting for an end. Closed first, before the imports take time.
_SOCKET_FD = int(sys.argv[1])
os.closerange(3, _SOCKET_FD)
os.closerange(_SOCKET_FD + 1, os.sysconf("SC_OPEN_MAX"))

import array  # noqa: E402
import gc  # noqa: E402
import socket  # noqa: E402
import struct  # noqa: E402

# What the scripts of the suites import; a child finds them loaded.
import json  # noqa: F401,E402
import re  # noqa: F401,E402
import subprocess  # noqa: F401,E402
import tempfile  # noqa: F401,E402
import xml.etree.ElementTree  # noqa: F401,E402
import zlib  # noqa: F401,E402

import pikepdf  # noqa: F401,E402
from PIL import Image  # noqa: F401,E402

# Variables the interpreter reads when it starts: a request that sets them otherwise
# than the server's start did gets a fresh interpreter.
_STARTUP = tuple(
    sorted((k, v) for k, v in os.environ.items() if k.startswith(("PYTHON", "LC_")) or k == "LANG")
)


def _read_exactly(conn, size):
    data = bytearray()
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def _receive(conn):
    """A request: (fds, fields), or None when the test process has gone."""
    fds = array.array("i")
    header = bytearray()
    while len(header) < 8:
        data, ancillary, _flags, _addr = conn.recvmsg(8 - len(header), socket.CMSG_SPACE(3 * fds.itemsize))
        if not data:
            return None
        header += data
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                fds.frombytes(payload[: len(payload) - len(payload) % fds.itemsize])
    (size,) = struct.unpack("=Q", header)
    body = _read_exactly(conn, size)
    if body is None or len(fds) != 3:
        for fd in fds:
            os.close(fd)
        return None
    return list(fds), body.split(b"\0")[:-1]


def _serve(conn):
    """Forks a child per request; returns only in a child, with what it is to run."""
    gc.freeze()
    while True:
        request = _receive(conn)
        if request is None:
            sys.exit(0)
        fds, fields = request
        pid = os.fork()
        if pid == 0:
            conn.close()
            for target, fd in enumerate(fds):
                os.dup2(fd, target)
            for fd in fds:
                if fd > 2:
                    os.close(fd)
            return fields
        for fd in fds:
            os.close(fd)
        _pid, status = os.waitpid(pid, 0)
        try:
            conn.sendall(struct.pack("=i", status))
        except OSError:
            sys.exit(0)


def _prepare(fields):
    """Sets the child up as the interpreter would; returns (code object, argv)."""
    cwd = os.fsdecode(fields[0])
    count = int(fields[1])
    args = [os.fsdecode(a) for a in fields[2 : 2 + count]]
    environment = [os.fsdecode(e) for e in fields[2 + count :]]
    os.chdir(cwd)
    os.environ.clear()
    for entry in environment:
        name, _, value = entry.partition("=")
        os.environ[name] = value
    startup = tuple(
        sorted((k, v) for k, v in os.environ.items() if k.startswith(("PYTHON", "LC_")) or k == "LANG")
    )
    if startup != _STARTUP:
        os.execv(sys.executable, [sys.executable] + args)
    return args


gc.collect()
_conn = socket.socket(fileno=_SOCKET_FD)
_fields = _serve(_conn)
del _conn

_args = _prepare(_fields)
del _fields

import builtins  # noqa: E402
import traceback  # noqa: E402
import types  # noqa: E402

import importlib.machinery  # noqa: E402

# The names a fresh interpreter's __main__ starts with, in its order.
_main = types.ModuleType("__main__")
_main.__dict__.update(__annotations__={}, __builtins__=builtins)
if _args[0] == "-c":
    _source, _filename = _args[1], "<string>"
    _main.__loader__ = importlib.machinery.BuiltinImporter
    sys.argv = ["-c"] + _args[2:]
    sys.path[0] = ""
else:
    _filename = _args[0]
    _main.__loader__ = importlib.machinery.SourceFileLoader("__main__", _filename)
    _main.__dict__.update(__file__=_filename, __cached__=None)
    sys.argv = list(_args)
    sys.path[0] = os.path.dirname(os.path.realpath(_filename))
sys.orig_argv = sys.orig_argv[:1] + _args
sys.modules["__main__"] = _main


def _run():
    try:
        if _filename == "<string>":
            code = compile(_source, _filename, "exec")
        else:
            with open(_filename, "rb") as script:
                code = compile(script.read(), _filename, "exec")
    except OSError:
        # The interpreter's own words for a script it cannot read.
        os.execv(sys.executable, [sys.executable] + _args)
    except (SyntaxError, ValueError) as error:
        traceback.print_exception(type(error), error, None)
        return 1
    try:
        exec(code, _main.__dict__)
    except SystemExit:
        raise
    except BaseException as error:
        # The traceback from the script's own frames on, as the interpreter prints it.
        trimmed = error.__traceback__.tb_next if error.__traceback__ is not None else None
        sys.excepthook(type(error), error.with_traceback(trimmed), trimmed)
        return 1
    return 0


sys.exit(_run())
