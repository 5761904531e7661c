"""What a reader of a filled form sees, for the engine's fill tests.

  values FILE                 every field's full name, /V and its widgets' /AS and /F, as JSON
  changed BEFORE AFTER X0 Y0 X1 Y1
                              renders page 1 of both with pdftoppm and mutool at 72 dpi and
                              prints, per renderer, "inside" when every changed pixel lies in
                              the rectangle (PDF points, 2 points of slack), "none" when
                              nothing changed, else "outside"
  rect FILE N                 the /Rect of object N, lower left corner first
  sums OUT [LOCK]             writes a one-page form: a, b, total (the sum of a and b, in
                              /CO), and with LOCK a signed signature field whose /Lock
                              includes total
  reportlab OUT               writes a reportlab form on one page: a combo box "colour" whose
                              options export r, g and b, a multi-select list "letters" of A, B
                              and C, a text "code" of /MaxLen 4, a text "amount" kept and shown
                              as a number with a comma decimal, a check box "agree" and a radio
                              group "size" of s, m and l; prints the fields' numbers by name as JSON
  dark FILE FIELD             the dark pixels (below 128) inside each widget of the field, in
                              widget order, as pdftoppm and mutool draw its page at 72 dpi:
                              {"pdftoppm": [...], "mutool": [...]}
"""
import json
import subprocess
import sys
import tempfile

import pikepdf


def values(path):
    pdf = pikepdf.open(path)
    out = {}

    def walk(node, prefix):
        part = str(node.get("/T", ""))
        name = f"{prefix}.{part}" if prefix and part else (part or prefix)
        kids = list(node.get("/Kids", []))
        widgets = [node] if "/Subtype" in node else [k for k in kids if "/T" not in k]
        value = node.get("/V")
        if isinstance(value, pikepdf.Array):
            value = [str(v) for v in value]
        elif isinstance(value, pikepdf.Dictionary):
            value = "dictionary"
        elif value is not None:
            value = str(value)
        out[name] = {
            "V": value,
            "I": [int(i) for i in node.get("/I", [])],
            "AS": [str(w.get("/AS")) if "/AS" in w else None for w in widgets],
            "F": [int(w.get("/F", 0)) for w in widgets],
        }
        for kid in kids:
            if "/T" in kid:
                walk(kid, name)

    for field in pdf.Root.AcroForm.Fields:
        walk(field, "")
    print(json.dumps(out))


def gray(path, tool, folder, tag, page="1"):
    if tool == "pdftoppm":
        subprocess.run(["pdftoppm", "-r", "72", "-gray", "-f", page, "-l", page, "-singlefile", path,
                        f"{folder}/{tag}"], check=True)
        image = f"{folder}/{tag}.pgm"
    else:
        image = f"{folder}/{tag}.pgm"
        subprocess.run(["mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", image, path, page], check=True,
                       stderr=subprocess.DEVNULL)
    with open(image, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][-width * height:]


def changed(before, after, box):
    x0, y0, x1, y1 = (float(v) for v in box)
    with pikepdf.open(before) as opened:
        page_height = float(opened.pages[0].mediabox[3])
    answers = []
    with tempfile.TemporaryDirectory() as folder:
        for tool in ("pdftoppm", "mutool"):
            w, h, a = gray(before, tool, folder, "a")
            _, _, b = gray(after, tool, folder, "b")
            verdict = "none"
            for i in range(min(len(a), len(b))):
                if abs(a[i] - b[i]) <= 8:
                    continue
                x, y = i % w + 0.5, page_height - (i // w + 0.5)
                if x0 - 2 <= x <= x1 + 2 and y0 - 2 <= y <= y1 + 2:
                    verdict = "inside"
                else:
                    verdict = "outside"
                    break
            answers.append(verdict)
    print(" ".join(answers))


def sums(out, lock):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 300))
    page = pdf.pages[0]
    fields = []

    def text_field(name, y, extra=None):
        entries = {"/FT": pikepdf.Name.Tx, "/T": pikepdf.String(name), "/Type": pikepdf.Name.Annot,
                   "/Subtype": pikepdf.Name.Widget, "/Rect": [20, y, 200, y + 20], "/F": 4,
                   "/DA": pikepdf.String("/Helv 10 Tf 0 g"), "/P": page.obj}
        entries.update(extra or {})
        field = pdf.make_indirect(pikepdf.Dictionary(entries))
        fields.append(field)
        return field

    text_field("a", 200)
    text_field("b", 160)
    script = 'AFSimple_Calculate("SUM", new Array ("a", "b"));'
    total = text_field("total", 120, {"/V": pikepdf.String("0"), "/AA": pikepdf.Dictionary(
        {"/C": pikepdf.Dictionary({"/S": pikepdf.Name.JavaScript, "/JS": pikepdf.String(script)})})})
    if lock:
        signature = pdf.make_indirect(pikepdf.Dictionary({
            "/Type": pikepdf.Name.Sig, "/Filter": pikepdf.Name("/Adobe.PPKLite"),
            "/SubFilter": pikepdf.Name("/adbe.pkcs7.detached"), "/Contents": pikepdf.String(b"\0" * 8),
            "/ByteRange": [0, 0, 0, 0]}))
        text_field("signed", 60, {"/FT": pikepdf.Name.Sig, "/V": signature, "/Lock": pikepdf.Dictionary(
            {"/Type": pikepdf.Name.SigFieldLock, "/Action": pikepdf.Name.Include, "/Fields": [pikepdf.String("total")]})})
    page.obj.Annots = pdf.make_indirect(pikepdf.Array(fields))
    pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary({
        "/Fields": fields, "/CO": [total], "/DA": pikepdf.String("/Helv 0 Tf 0 g"),
        "/DR": pikepdf.Dictionary({"/Font": pikepdf.Dictionary({"/Helv": pdf.make_indirect(pikepdf.Dictionary(
            {"/Type": pikepdf.Name.Font, "/Subtype": pikepdf.Name.Type1, "/BaseFont": pikepdf.Name.Helvetica}))})})}))
    pdf.save(out)
    with pikepdf.open(out) as saved:
        print(" ".join(str(f.objgen[0]) for f in saved.Root.AcroForm.Fields))


def reportlab(out):
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=A4)
    c.drawString(50, 800, "Order")
    form = c.acroForm
    form.choice(name="colour", x=100, y=700, width=200, height=24, value="r", fieldFlags="combo",
                options=[("Red", "r"), ("Green", "g"), ("Blue", "b")])
    form.listbox(name="letters", x=100, y=600, width=200, height=72, value="B", fieldFlags="multiSelect",
                 options=["A", "B", "C"])
    form.textfield(name="code", x=100, y=540, width=200, height=24, maxlen=4)
    form.textfield(name="amount", x=100, y=500, width=200, height=24)
    form.checkbox(name="agree", x=100, y=440, size=20)
    for value, x in (("s", 100), ("m", 140), ("l", 180)):
        form.radio(name="size", value=value, x=x, y=400, size=20)
    c.save()
    with pikepdf.open(out, allow_overwriting_input=True) as pdf:
        amount = next(f for f in pdf.Root.AcroForm.Fields if str(f.T) == "amount")

        def script(text):
            return pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String(text))

        amount.AA = pikepdf.Dictionary(K=script('AFNumber_Keystroke(2, 2, 0, 0, "", true);'),
                                       F=script('AFNumber_Format(2, 2, 0, 0, "", true);'))
        pdf.save(out)
    with pikepdf.open(out) as made:
        print(json.dumps({str(f.T): f.objgen[0] for f in made.Root.AcroForm.Fields}))


def dark(path, name):
    with pikepdf.open(path) as pdf:
        field = next(f for f in pdf.Root.AcroForm.Fields if str(f.get("/T", "")) == name)
        widgets = [field] if "/Subtype" in field else [k for k in field.Kids if "/T" not in k]
        pages = {}
        for number, page in enumerate(pdf.pages, 1):
            for annot in page.get("/Annots", []):
                pages[annot.objgen] = (number, float(page.mediabox[3]))
        boxes = [(pages[w.objgen], [float(v) for v in w.Rect]) for w in widgets]
    answer = {}
    with tempfile.TemporaryDirectory() as folder:
        for tool in ("pdftoppm", "mutool"):
            drawn = {}
            counts = []
            for (page, height), rect in boxes:
                if page not in drawn:
                    drawn[page] = gray(path, tool, folder, f"{tool}-{page}", str(page))
                w, _, pixels = drawn[page]
                x0, x1 = sorted((rect[0], rect[2]))
                y0, y1 = sorted((rect[1], rect[3]))
                count = 0
                for row in range(int(height - y1), min(int(height - y0) + 1, len(pixels) // w)):
                    for column in range(max(int(x0), 0), min(int(x1) + 1, w)):
                        x, y = column + 0.5, height - (row + 0.5)
                        if x0 <= x <= x1 and y0 <= y <= y1 and pixels[row * w + column] < 128:
                            count += 1
                counts.append(count)
            answer[tool] = counts
    print(json.dumps(answer))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "values":
        values(sys.argv[2])
    elif command == "changed":
        changed(sys.argv[2], sys.argv[3], sys.argv[4:8])
    elif command == "rect":
        with pikepdf.open(sys.argv[2]) as pdf:
            rect = [float(v) for v in pdf.get_object(int(sys.argv[3]), 0).Rect]
        print(" ".join(str(v) for v in (min(rect[0], rect[2]), min(rect[1], rect[3]), max(rect[0], rect[2]),
                                        max(rect[1], rect[3]))))
    elif command == "sums":
        sums(sys.argv[2], len(sys.argv) > 3)
    elif command == "reportlab":
        reportlab(sys.argv[2])
    elif command == "dark":
        dark(sys.argv[2], sys.argv[3])
