"""What a reader sees of field behaviours and tab orders, for the engine's behaviour tests.

  order OUT                   writes a reportlab form on one page: a link, then price, qty and
                              total text fields and the check box agree; prints each field's object number as JSON
  scripts FILE                every field's /AA as {name: {key: [subtype, script, direct]}} and
                              the /CO entries by field name, as JSON
  tabs FILE                   page 1's /Tabs (or null) and its /Annots as [number, subtype] pairs
  variant IN OUT KIND         a pikepdf copy: "pdf2" sets /Version /2.0, "ua" writes an XMP
                              packet claiming PDF/UA-1, "rows" sets page 1's /Tabs to /R,
                              "custom" gives total a format script of its own, "pdfa" an XMP
                              packet claiming PDF/A-2B, "tree" adds a field a.b under a parent
                              a that validates, and a signature field sig; prints the copy's
                              field numbers by full name as JSON
"""
import json
import sys

import pikepdf


def order(out):
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=A4)
    c.drawString(50, 800, "Order")
    c.linkURL("https://example.org/", (50, 500, 150, 520))
    form = c.acroForm
    for i, name in enumerate(["price", "qty", "total"]):
        form.textfield(name=name, x=100, y=700 - 40 * i, width=200, height=24, borderStyle="solid",
                       fontName="Helvetica", fontSize=12)
    form.checkbox(name="agree", x=100, y=560, size=20)
    c.save()
    pdf = pikepdf.open(out)
    numbers = {str(f.T): f.objgen[0] for f in pdf.Root.AcroForm.Fields}
    print(json.dumps(numbers))


def scripts(path):
    pdf = pikepdf.open(path)
    out = {}
    for field in pdf.Root.AcroForm.Fields:
        aa = field.get("/AA")
        entries = {}
        if aa is not None:
            for key, action in aa.items():
                js = action.get("/JS")
                text = bytes(js.read_bytes() if isinstance(js, pikepdf.Stream) else js).decode("latin-1") if js is not None else None
                entries[key[1:]] = [str(action.get("/S")), text, not action.is_indirect]
        out[str(field.T)] = entries
    co = pdf.Root.AcroForm.get("/CO")
    print(json.dumps({"fields": out, "CO": None if co is None else [str(f.T) for f in co]}))


def tabs(path):
    pdf = pikepdf.open(path)
    page = pdf.pages[0].obj
    tab = page.get("/Tabs")
    print(json.dumps({"Tabs": None if tab is None else str(tab),
                      "Annots": [[a.objgen[0], str(a.Subtype)] for a in page.get("/Annots", [])]}))


def variant(source, out, kind):
    pdf = pikepdf.open(source)
    if kind == "pdf2":
        pdf.Root.Version = pikepdf.Name("/2.0")
    elif kind in ("ua", "pdfa"):
        claim = ('xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/" pdfuaid:part="1"' if kind == "ua" else
                 'xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="2" pdfaid:conformance="B"')
        packet = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
                  '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
                  + claim + '/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
        metadata = pikepdf.Stream(pdf, packet.encode())
        metadata.Type = pikepdf.Name("/Metadata")
        metadata.Subtype = pikepdf.Name("/XML")
        pdf.Root.Metadata = pdf.make_indirect(metadata)
    elif kind == "rows":
        pdf.pages[0].obj.Tabs = pikepdf.Name("/R")
    elif kind == "custom":
        total = next(f for f in pdf.Root.AcroForm.Fields if str(f.T) == "total")
        total.AA = pikepdf.Dictionary(F=pikepdf.Dictionary(S=pikepdf.Name("/JavaScript"),
                                                           JS=pikepdf.String("event.value = 'x';")))
    elif kind == "tree":
        page = pdf.pages[0].obj
        validate = pikepdf.Dictionary(S=pikepdf.Name("/JavaScript"),
                                      JS=pikepdf.String("AFRange_Validate(true, 0, false, 0);"))
        parent = pdf.make_indirect(pikepdf.Dictionary(T=pikepdf.String("a"), Kids=pikepdf.Array(),
                                                      AA=pikepdf.Dictionary(V=validate)))
        kid = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name("/Annot"), Subtype=pikepdf.Name("/Widget"), FT=pikepdf.Name("/Tx"),
            T=pikepdf.String("b"), Parent=parent, Rect=[300, 700, 400, 724], P=page))
        parent.Kids.append(kid)
        sig = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name("/Annot"), Subtype=pikepdf.Name("/Widget"), FT=pikepdf.Name("/Sig"),
            T=pikepdf.String("sig"), Rect=[0, 0, 0, 0], P=page))
        pdf.Root.AcroForm.Fields.extend([parent, sig])
        page.Annots.extend([kid, sig])
    pdf.save(out)
    copy = pikepdf.open(out)
    numbers = {}

    def walk(node, prefix):
        name = f"{prefix}.{node.T}" if prefix else str(node.T)
        numbers[name] = node.objgen[0]
        for kid in node.get("/Kids", []):
            if "/T" in kid:
                walk(kid, name)

    for field in (copy.Root.AcroForm.Fields if "/AcroForm" in copy.Root else []):
        walk(field, "")
    print(json.dumps(numbers))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"order": order, "scripts": scripts, "tabs": tabs, "variant": variant}[command](*args)
