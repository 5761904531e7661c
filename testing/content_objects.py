#!/usr/bin/python3
"""Lists the content objects of a page the way an operation log names them.

Usage: content_objects.py FILE.pdf PAGE
PAGE counts from 1. Prints a JSON list with one entry per content object, in order:
{"ordinal": n, "hash": "16 hex digits", "kind": "text|path|image|xobject|shading",
 "name": the XObject name a Do draws, or null}.

Written from the definitions alone, as an operation log's author would: qpdf gives
each content stream decoded (--filtered-stream-data), the streams are joined with
one line feed between two of them, and the content is cut into operations, each
running from the end of the one before (so the space before it is its own) to the
end of its keyword. Objects are a text object (BT to ET), a path (construction
operators, an optional clip, the painting operator), a Do, an sh and an inline
image. An object's bytes run from its first operation's start to its last
operation's end; its hash is 64-bit FNV-1a over them.
"""

import json
import subprocess
import sys

WHITE = b"\x00\t\n\x0c\r "
DELIMITERS = b"()<>[]{}/%"
CONSTRUCTION = {"m", "l", "c", "v", "y", "h", "re"}
CLIP = {"W", "W*"}
PAINTING = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"}


def fnv1a(data):
    value = 14695981039346656037
    for byte in data:
        value ^= byte
        value = (value * 1099511628211) % (1 << 64)
    return value


def page_streams(path, page):
    shown = subprocess.run(["qpdf", "--json=2", "--json-key=pages", path], check=True,
                           capture_output=True).stdout
    contents = json.loads(shown)["pages"][page - 1]["contents"]
    out = []
    for ref in contents:
        number, generation = ref.split()[:2]
        out.append(subprocess.run(["qpdf", "--show-object=%s,%s" % (number, generation),
                                   "--filtered-stream-data", path],
                                  check=True, capture_output=True).stdout)
    return out


def regular_end(data, at):
    while at < len(data) and data[at] not in WHITE + DELIMITERS:
        at += 1
    return at


def is_number(token):
    try:
        float(token)
        return True
    except ValueError:
        return False


def operations(data):
    """(operator, start, end, last name operand) for each operation."""
    ops, at, previous_end, last_name = [], 0, 0, None
    while at < len(data):
        byte = data[at]
        if byte in WHITE:
            at += 1
        elif byte == ord("%"):
            while at < len(data) and data[at] not in b"\r\n":
                at += 1
        elif byte == ord("("):
            depth, at = 1, at + 1
            while at < len(data) and depth:
                if data[at] == ord("\\"):
                    at += 1
                elif data[at] == ord("("):
                    depth += 1
                elif data[at] == ord(")"):
                    depth -= 1
                at += 1
        elif data[at:at + 2] in (b"<<", b">>"):
            at += 2
        elif byte == ord("<"):
            at = data.index(b">", at) + 1
        elif byte in b"[]{}":
            at += 1
        elif byte == ord("/"):
            end = regular_end(data, at + 1)
            last_name = data[at + 1:end].decode("latin-1")
            at = end
        else:
            end = regular_end(data, at)
            token = data[at:end].decode("latin-1")
            at = end
            if is_number(token) or token in ("true", "false", "null"):
                continue
            if token == "BI":
                sys.exit("inline images are not read here")
            ops.append((token, previous_end, end, last_name))
            previous_end, last_name = end, None
    return ops


def objects(data):
    ops = operations(data)
    found, j = [], 0
    while j < len(ops):
        name, end, kind = ops[j][0], j + 1, None
        if name in CONSTRUCTION:
            kind = "path"
            while end < len(ops) and (ops[end][0] in CONSTRUCTION or ops[end][0] in CLIP):
                end += 1
            if end < len(ops) and ops[end][0] in PAINTING:
                end += 1
        elif name == "BT":
            kind = "text"
            while end < len(ops) and ops[end][0] != "ET":
                end += 1
            end = min(end + 1, len(ops))
        elif name == "sh":
            kind = "shading"
        elif name == "Do":
            kind = "xobject"
        if kind:
            start, stop = ops[j][1], ops[end - 1][2]
            found.append({"ordinal": len(found), "hash": "%016x" % fnv1a(data[start:stop]), "kind": kind,
                          "name": ops[j][3] if name == "Do" else None})
        j = end
    return found


def main():
    data = b"\n".join(page_streams(sys.argv[1], int(sys.argv[2])))
    print(json.dumps(objects(data)))


if __name__ == "__main__":
    main()
