#!/usr/bin/python3
"""Prints the content operations of a PDF as its reference tokenizer reads them.

Usage: pikepdf_ops.py FILE [FIRST_PAGE LAST_PAGE]
       pikepdf_ops.py FILE --sample N (N pages spread evenly, and at most N
                                       form XObjects and glyph procedures)
       pikepdf_ops.py FILE --pages    (the page objects' numbers, one a line)

One JSON line per content unit: every page (its joined /Contents), then every
form XObject and Type 3 glyph procedure (streams, by object number). Operands
are given by value: integers as numbers, reals as {"r": x}, names as {"n": hex},
strings as {"s": hex}, arrays as lists, dictionaries as {"d": [[key hex, value]]},
booleans and null as themselves. Inline images carry their data as "image" hex.
"""
import json
import re
import sys
from decimal import Decimal

import pikepdf


def name_bytes(name):
    text = str(name)[1:].encode("latin-1", "surrogateescape")
    return re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), text)


def value(v):
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, int):
        return v
    if isinstance(v, (Decimal, float)):
        return {"r": float(v)}
    if isinstance(v, pikepdf.Name):
        return {"n": name_bytes(v).hex()}
    if isinstance(v, pikepdf.String):
        return {"s": bytes(v).hex()}
    if isinstance(v, pikepdf.Array):
        return [value(x) for x in v]
    if isinstance(v, pikepdf.Dictionary):
        return {"d": [[name_bytes(pikepdf.Name(k)).hex(), value(v[k])] for k in v.keys()]}
    if isinstance(v, pikepdf.Object):
        t = v._type_code
        if t == pikepdf.ObjectType.boolean:
            return bool(v)
        if t == pikepdf.ObjectType.null:
            return None
        if t == pikepdf.ObjectType.integer:
            return int(v)
        if t == pikepdf.ObjectType.real:
            return {"r": float(Decimal(str(v)))}
    return {"?": repr(v)}


def ops_of(target):
    out = []
    for item in pikepdf.parse_content_stream(target):
        if isinstance(item, pikepdf.ContentStreamInlineImage):
            out.append({"op": b"BI".hex(), "args": [],
                        "image": item.iimage._data.unparse().hex()})
        else:
            out.append({"op": bytes(item.operator).hex(),
                        "args": [value(x) for x in item.operands]})
    return out


def main():
    pdf = pikepdf.open(sys.argv[1])
    if sys.argv[2:] == ["--pages"]:
        for page in pdf.pages:
            print(page.obj.objgen[0])
        return
    first, last = 1, len(pdf.pages)
    numbers = range(first, last + 1)
    limit = None
    if len(sys.argv) > 3 and sys.argv[2] == "--sample":
        limit = int(sys.argv[3])
        step = max(1, len(pdf.pages) // limit)
        numbers = range(1, len(pdf.pages) + 1, step)
    elif len(sys.argv) > 3:
        first, last = int(sys.argv[2]), min(int(sys.argv[3]), last)
        numbers = range(first, last + 1)
    for number in numbers:
        page = pdf.pages[number - 1]
        number_gen = page.obj.objgen
        try:
            ops = ops_of(page)
        except pikepdf.PdfError as error:
            ops = {"error": str(error)}
        print(json.dumps({"page": number_gen[0], "gen": number_gen[1], "ops": ops}))
    if len(sys.argv) > 3 and limit is None:
        return
    written = 0
    for obj in pdf.objects:
        streams = []
        if isinstance(obj, pikepdf.Stream) and obj.get("/Subtype") == "/Form":
            streams.append(obj)
        elif isinstance(obj, pikepdf.Dictionary) and obj.get("/Subtype") == "/Type3":
            procs = obj.get("/CharProcs")
            if isinstance(procs, pikepdf.Dictionary):
                streams.extend(procs[k] for k in procs.keys())
        for stream in streams:
            if not isinstance(stream, pikepdf.Stream) or not stream.is_indirect:
                continue
            if limit is not None and written >= limit:
                return
            written += 1
            try:
                ops = ops_of(stream)
            except pikepdf.PdfError as error:
                ops = {"error": str(error)}
            print(json.dumps({"stream": stream.objgen[0], "gen": stream.objgen[1], "ops": ops}))


if __name__ == "__main__":
    main()
