"""The form of the certification and field-lock tests.

  form OUT [ACTION NAME...]
               a reportlab form with the text fields a and b, to which pikepdf adds
               the unsigned signature fields approve and second; prints the object
               numbers of a, b, approve and second. With an ACTION, approve gets a
               /Lock of that action over the NAMEs (possibly none)
  signed FILE  what qpdf --json reads of the file's latest revision: "perms" and the
               field /Perms /DocMDP names (or -), then per field of /Fields its name,
               "ro" when its /Ff has ReadOnly, and each transform its signature
               value's /Reference holds, as Method/P or Method/Action[fields]
"""

import json
import subprocess
import sys

import pikepdf


def form(out, lock=None):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=(300, 300))
    c.acroForm.textfield(name="a", x=20, y=240, width=200, height=30, value="one")
    c.acroForm.textfield(name="b", x=20, y=200, width=200, height=30, value="two")
    c.showPage()
    c.save()
    with pikepdf.open(out, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        for name, y in (("approve", 120), ("second", 60)):
            field = pdf.make_indirect(pikepdf.Dictionary({
                "/FT": pikepdf.Name.Sig, "/T": pikepdf.String(name), "/Type": pikepdf.Name.Annot,
                "/Subtype": pikepdf.Name.Widget, "/Rect": [20, y, 200, y + 30], "/F": 4, "/P": page.obj}))
            if "/Annots" not in page.obj:
                page.obj.Annots = pikepdf.Array()
            page.obj.Annots.append(field)
            pdf.Root.AcroForm.Fields.append(field)
            if lock is not None and name == "approve":
                action, names = lock
                field.Lock = pdf.make_indirect(pikepdf.Dictionary({
                    "/Type": pikepdf.Name.SigFieldLock, "/Action": pikepdf.Name("/" + action),
                    "/Fields": pikepdf.Array([pikepdf.String(n) for n in names])}))
        pdf.save(out)
    with pikepdf.open(out) as pdf:
        numbers = {str(f.T): f.objgen[0] for f in pdf.Root.AcroForm.Fields}
    print(numbers["a"], numbers["b"], numbers["approve"], numbers["second"])


def text(value):
    # qpdf writes text strings as "u:..." and names as "/...".
    return value[2:] if isinstance(value, str) and value.startswith(("u:", "b:")) else value


def transform(reference, objects):
    reference = objects.get(reference, reference) if isinstance(reference, str) else reference
    params = reference.get("/TransformParams", {})
    params = objects.get(params, params) if isinstance(params, str) else params
    method = reference.get("/TransformMethod", "?")[1:]
    typed = reference.get("/Type") == "/SigRef" and params.get("/Type") == "/TransformParams"
    version = params.get("/V") == "/1.2"
    shown = method
    if method == "DocMDP":
        shown += "/P%s" % params.get("/P")
    elif method == "FieldMDP":
        names = ",".join(text(n) for n in params.get("/Fields", []))
        shown += params.get("/Action", "?") + ("[%s]" % names if "/Fields" in params else "")
        if "/Data" not in reference:
            shown += "/nodata"
    return shown + ("" if typed and version else "/untyped")


def signed(path):
    ran = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], capture_output=True, text=True)
    if ran.returncode not in (0, 3):
        sys.exit(ran.stderr)
    objects = {key[4:]: entry.get("value", entry.get("stream", {}).get("dict"))
               for key, entry in json.loads(ran.stdout)["qpdf"][1].items() if key.startswith("obj:")}
    trailer = json.loads(ran.stdout)["qpdf"][1]["trailer"]["value"]
    catalog = objects[trailer["/Root"]]
    form = catalog["/AcroForm"]
    form = objects.get(form, form) if isinstance(form, str) else form
    perms = catalog.get("/Perms", {})
    perms = objects.get(perms, perms) if isinstance(perms, str) else perms
    docmdp = perms.get("/DocMDP")
    named = "-"
    lines = []
    for reference in form["/Fields"]:
        field = objects[reference]
        parts = [text(field.get("/T", "?"))]
        if field.get("/Ff", 0) & 1:
            parts.append("ro")
        value = field.get("/V")
        if field.get("/FT") == "/Sig" and isinstance(value, str) and value in objects:
            if value == docmdp:
                named = parts[0]
            parts += [transform(r, objects) for r in objects[value].get("/Reference", [])]
        lines.append(" ".join(parts))
    print("perms " + named)
    print("\n".join(lines))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "form":
        form(sys.argv[2], (sys.argv[3], sys.argv[4:]) if len(sys.argv) > 3 else None)
    elif command == "signed":
        signed(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
