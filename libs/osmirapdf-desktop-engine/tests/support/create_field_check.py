"""What a reader of new form fields sees, for the engine's field creation tests.

  keys FILE N            the keys of object N as its own bytes in the file's last
                         section write them, in order
  entries FILE N         object N (0: the form dictionary) as pikepdf reads it, as JSON;
                         an object of its own inside it is ["ref", number]
  painted BEFORE AFTER PAGE X0 Y0 X1 Y1
                         renders the page (counted from 1) of both files with pdftoppm and
                         mutool at 72 dpi and prints, per renderer, how many pixels inside
                         the rectangle (PDF points) changed
  tagged FILE            per page, the Form elements whose OBJR leads to a widget, as JSON
"""
import json
import re
import sys
import tempfile

import pikepdf

from form_fill_check import gray


DELIMITERS = b"()<>[]{}/%"


def lex(data, i):
    """The PDF tokens from offset i on: delimiters, strings whole, names, the rest."""
    while i < len(data):
        c = data[i:i + 1]
        if c.isspace():
            i += 1
        elif data.startswith(b"<<", i) or data.startswith(b">>", i):
            yield data[i:i + 2]
            i += 2
        elif c in (b"[", b"]"):
            yield c
            i += 1
        elif c == b"(":
            start, nest, i = i, 1, i + 1
            while nest:
                d = data[i:i + 1]
                if d == b"\\":
                    i += 1
                elif d == b"(":
                    nest += 1
                elif d == b")":
                    nest -= 1
                i += 1
            yield data[start:i]
        elif c == b"<":
            end = data.index(b">", i) + 1
            yield data[i:end]
            i = end
        else:
            start, i = i, i + 1
            while i < len(data) and not data[i:i + 1].isspace() and data[i:i + 1] not in DELIMITERS:
                i += 1
            yield data[start:i]


def keys(path, number):
    data = open(path, "rb").read()
    start = [m.end() for m in re.finditer(rb"(?<![0-9])%d 0 obj" % number, data)][-1]
    tokens = lex(data, start)
    pending = []

    def next_token():
        return pending.pop() if pending else next(tokens)

    def skip_value(first):
        if first in (b"<<", b"["):
            depth = 1
            while depth:
                t = next_token()
                depth += t in (b"<<", b"[")
                depth -= t in (b">>", b"]")
            return
        if re.fullmatch(rb"\d+", first):
            second = next_token()
            third = next_token() if re.fullmatch(rb"\d+", second) else None
            if third == b"R":
                return
            if third is not None:
                pending.append(third)
            pending.append(second)

    assert next_token() == b"<<"
    found = []
    while True:
        key = next_token()
        if key == b">>":
            break
        found.append(key.decode("latin-1"))
        skip_value(next_token())
    print(" ".join(found))


def plain(value, top=True):
    if not top and isinstance(value, pikepdf.Object) and value.is_indirect:
        return ["ref", value.objgen[0]]
    if isinstance(value, pikepdf.Stream):
        return "stream"
    if isinstance(value, pikepdf.Dictionary):
        return {k: plain(v, False) for k, v in value.items()}
    if isinstance(value, pikepdf.Array):
        return [plain(v, False) for v in value]
    if isinstance(value, (pikepdf.Name, pikepdf.String)):
        return str(value)
    if isinstance(value, (int, float, bool)):
        return value
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


def entries(path, number):
    with pikepdf.open(path) as pdf:
        print(json.dumps(plain(pdf.get_object(number, 0) if number else pdf.Root.AcroForm)))


def painted(before, after, page, box):
    x0, y0, x1, y1 = (float(v) for v in box)
    with pikepdf.open(before) as opened:
        page_height = float(opened.pages[int(page) - 1].mediabox[3])
    counts = []
    with tempfile.TemporaryDirectory() as folder:
        for tool in ("pdftoppm", "mutool"):
            w, _, a = gray(before, tool, folder, "a", page)
            _, _, b = gray(after, tool, folder, "b", page)
            count = 0
            for i in range(min(len(a), len(b))):
                if abs(a[i] - b[i]) <= 8:
                    continue
                x, y = i % w + 0.5, page_height - (i // w + 0.5)
                if x0 <= x <= x1 and y0 <= y <= y1:
                    count += 1
            counts.append(str(count))
    print(" ".join(counts))


def tagged(path):
    out = {}
    with pikepdf.open(path) as pdf:
        pages = {p.objgen[0]: i for i, p in enumerate(pdf.pages)}
        for obj in pdf.objects:
            if not isinstance(obj, pikepdf.Dictionary) or obj.get("/S") != pikepdf.Name.Form:
                continue
            kid = obj.get("/K")
            if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == pikepdf.Name.OBJR:
                annot = kid.Obj
                if annot.get("/Subtype") == pikepdf.Name.Widget:
                    page = str(pages.get(obj.Pg.objgen[0], -1))
                    out.setdefault(page, []).append(annot.objgen[0])
    print(json.dumps(out))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "keys":
        keys(args[0], int(args[1]))
    elif command == "entries":
        entries(args[0], int(args[1]))
    elif command == "painted":
        painted(args[0], args[1], args[2], args[3:7])
    elif command == "tagged":
        tagged(args[0])
