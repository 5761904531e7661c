"""Other producers' forms and what a reader finds in them, for the engine's field
definition tests.

  reportlab OUT      a reportlab form: a text field "name" holding "abcd" and a list
                     box "colours" of Red, Green and Blue holding Green; prints the
                     two fields' object numbers
  signatures OUT [GROUP]
                     a pikepdf form: text fields a and b and the signature fields
                     approve (no lock), witness and audit (one /Lock object shared);
                     prints the numbers of approve, witness, audit and the lock; with
                     GROUP also a text field group.c under a group whose /MaxLen it
                     would inherit, and its number
  pdfa OUT           a pikepdf form claiming PDF/A-2B in its XMP packet, holding one
                     push button; prints the button's number
  fields FILE        every field by full name, as JSON: its own entries and its
                     widgets' (each with "obj", its object number), /Lock and /SV with
                     "obj" when they are objects of their own, and the form's /DR
                     fonts under "" as name to /BaseFont
  red FILE X0 Y0 X1 Y1
                     page 1 drawn by pdftoppm at 144 dpi: the count of red pixels
                     inside the rectangle (PDF points) and the least and greatest x,
                     in points, at which they lie
"""
import json
import subprocess
import sys
import tempfile

import pikepdf

FIELD_KEYS = ("/FT", "/Ff", "/DA", "/Q", "/TU", "/MaxLen", "/Opt", "/I", "/V", "/DV", "/Lock", "/SV")
WIDGET_KEYS = ("/DA", "/MK", "/A", "/AP")


def plain(value, depth=0):
    if depth > 8:
        return "..."
    if isinstance(value, pikepdf.Stream):
        return "stream"
    if isinstance(value, pikepdf.Name):
        return str(value)
    if isinstance(value, pikepdf.String):
        return str(value)
    if isinstance(value, pikepdf.Array):
        return [plain(v, depth + 1) for v in value]
    if isinstance(value, pikepdf.Dictionary):
        out = {k: plain(v, depth + 1) for k, v in value.items() if k != "/Parent"}
        if value.is_indirect:
            out["obj"] = value.objgen[0]
        return out
    if isinstance(value, bool):
        return value
    try:
        number = float(value)
        return int(number) if number.is_integer() else number
    except (TypeError, ValueError):
        return str(value)


def fields(path):
    pdf = pikepdf.open(path)
    form = pdf.Root.AcroForm
    out = {}

    def walk(node, prefix):
        part = str(node.get("/T", ""))
        name = f"{prefix}.{part}" if prefix and part else (part or prefix)
        kids = list(node.get("/Kids", []))
        widgets = [node] if "/Subtype" in node else [k for k in kids if "/T" not in k]
        entry = {k[1:]: plain(node[k]) for k in FIELD_KEYS if k in node}
        entry["obj"] = node.objgen[0]
        entry["widgets"] = []
        for widget in widgets:
            seen = {k[1:]: plain(widget[k]) for k in WIDGET_KEYS if k in widget}
            seen["obj"] = widget.objgen[0]
            entry["widgets"].append(seen)
        out[name] = entry
        for kid in kids:
            if "/T" in kid:
                walk(kid, name)

    for field in form.Fields:
        walk(field, "")
    fonts = form.get("/DR", {}).get("/Font", {})
    out[""] = {k: str(v.get("/BaseFont", "")) for k, v in fonts.items()}
    print(json.dumps(out))


def reportlab(out):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=(400, 300))
    form = c.acroForm
    form.textfield(name="name", x=20, y=240, width=200, height=30, value="abcd")
    form.listbox(name="colours", x=20, y=120, width=150, height=80, options=["Red", "Green", "Blue"], value="Green")
    c.showPage()
    c.save()
    with pikepdf.open(out) as made:
        print(" ".join(str(f.objgen[0]) for f in made.Root.AcroForm.Fields))


def signatures(out, group):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[0]
    made = []

    def field(name, kind, y, extra=None):
        entries = {"/FT": kind, "/T": pikepdf.String(name), "/Type": pikepdf.Name.Annot,
                   "/Subtype": pikepdf.Name.Widget, "/Rect": [20, y, 200, y + 30], "/F": 4, "/P": page.obj}
        if kind == pikepdf.Name.Tx:
            entries["/DA"] = pikepdf.String("/Helv 10 Tf 0 g")
        entries.update(extra or {})
        made.append(pdf.make_indirect(pikepdf.Dictionary(entries)))
        return made[-1]

    field("a", pikepdf.Name.Tx, 250)
    field("b", pikepdf.Name.Tx, 210)
    field("approve", pikepdf.Name.Sig, 160)
    lock = pdf.make_indirect(pikepdf.Dictionary({"/Type": pikepdf.Name.SigFieldLock, "/Action": pikepdf.Name.All}))
    field("witness", pikepdf.Name.Sig, 110, {"/Lock": lock})
    field("audit", pikepdf.Name.Sig, 60, {"/Lock": lock})
    top = list(made)
    if group:
        parent = pdf.make_indirect(pikepdf.Dictionary({"/T": pikepdf.String("group"), "/MaxLen": 8}))
        kid = field("c", pikepdf.Name.Tx, 20, {"/MaxLen": 6, "/Parent": parent})
        parent.Kids = pikepdf.Array([kid])
        top.append(parent)
    page.obj.Annots = pdf.make_indirect(pikepdf.Array(made))
    pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary({
        "/Fields": top, "/SigFlags": 0, "/DA": pikepdf.String("/Helv 0 Tf 0 g"),
        "/DR": pikepdf.Dictionary({"/Font": pikepdf.Dictionary({"/Helv": pdf.make_indirect(pikepdf.Dictionary(
            {"/Type": pikepdf.Name.Font, "/Subtype": pikepdf.Name.Type1, "/BaseFont": pikepdf.Name.Helvetica}))})})}))
    pdf.save(out)
    with pikepdf.open(out) as saved:
        numbers = {str(f.T): f.objgen[0] for f in saved.Root.AcroForm.Fields}
        shared = saved.Root.AcroForm.Fields[3].Lock.objgen[0]
        grouped = [str(saved.Root.AcroForm.Fields[5].Kids[0].objgen[0])] if group else []
    print(numbers["approve"], numbers["witness"], numbers["audit"], shared, *grouped)


def pdfa(out):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[0]
    button = pdf.make_indirect(pikepdf.Dictionary({
        "/FT": pikepdf.Name.Btn, "/Ff": 65536, "/T": pikepdf.String("go"), "/Type": pikepdf.Name.Annot,
        "/Subtype": pikepdf.Name.Widget, "/Rect": [20, 20, 120, 50], "/F": 4, "/P": page.obj,
        "/DA": pikepdf.String("/Helv 10 Tf 0 g"), "/MK": pikepdf.Dictionary({"/CA": pikepdf.String("Go")})}))
    page.obj.Annots = pdf.make_indirect(pikepdf.Array([button]))
    pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary({
        "/Fields": [button], "/DA": pikepdf.String("/Helv 0 Tf 0 g"),
        "/DR": pikepdf.Dictionary({"/Font": pikepdf.Dictionary({"/Helv": pdf.make_indirect(pikepdf.Dictionary(
            {"/Type": pikepdf.Name.Font, "/Subtype": pikepdf.Name.Type1, "/BaseFont": pikepdf.Name.Helvetica}))})})}))
    with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
        meta["pdfaid:part"] = "2"
        meta["pdfaid:conformance"] = "B"
    pdf.save(out)
    with pikepdf.open(out) as saved:
        print(saved.Root.AcroForm.Fields[0].objgen[0])


def red(path, box):
    x0, y0, x1, y1 = (float(v) for v in box)
    scale = 2.0
    with pikepdf.open(path) as opened:
        page_height = float(opened.pages[0].mediabox[3])
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["pdftoppm", "-r", "144", "-f", "1", "-l", "1", "-singlefile", path, f"{folder}/page"],
                       check=True)
        with open(f"{folder}/page.ppm", "rb") as f:
            data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    pixels = parts[4][-width * height * 3:]
    count, least, greatest = 0, None, None
    for row in range(height):
        y = page_height - (row + 0.5) / scale
        if not (y0 <= y <= y1):
            continue
        for column in range(width):
            x = (column + 0.5) / scale
            if not (x0 <= x <= x1):
                continue
            r, g, b = pixels[(row * width + column) * 3:(row * width + column) * 3 + 3]
            if r > 150 and g < 90 and b < 90:
                count += 1
                least = x if least is None else min(least, x)
                greatest = x if greatest is None else max(greatest, x)
    print(count, least if least is not None else 0, greatest if greatest is not None else 0)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "fields":
        fields(sys.argv[2])
    elif command == "reportlab":
        reportlab(sys.argv[2])
    elif command == "signatures":
        signatures(sys.argv[2], len(sys.argv) > 3)
    elif command == "pdfa":
        pdfa(sys.argv[2])
    elif command == "red":
        red(sys.argv[2], sys.argv[3:7])
