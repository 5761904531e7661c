"""Forms for the form reader's tests, made and read with pikepdf.

  form_fixtures.py read FILE   prints the terminal fields of Root.AcroForm.Fields as JSON
  form_fixtures.py make DIR    writes wellformed.pdf and hostile.pdf into DIR
"""
import json
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String


def text(value):
    return str(value)


def read(path):
    pdf = pikepdf.open(path)
    pages = {}
    for index, page in enumerate(pdf.pages):
        for annot in page.obj.get("/Annots", []):
            if annot.is_indirect:
                pages.setdefault(annot.objgen[0], index)
    fields = []

    def widget(node):
        normal = node.get("/AP", {}).get("/N")
        if isinstance(normal, pikepdf.Stream):
            on = "<stream>"  # its keys come back sorted, not in file order
        else:
            states = [k for k in (normal or {}).keys() if k != "/Off"]
            on = states[0][1:] if states else None
        return {"obj": node.objgen[0], "page": pages.get(node.objgen[0]), "on": on}

    def walk(node, name, inherited):
        attrs = dict(inherited)
        if "/T" in node and isinstance(node.T, String):
            name = name + "." + text(node.T) if name is not None else text(node.T)
        for key in ("/FT", "/Ff", "/V"):
            if key in node:
                attrs[key] = node[key]
        kids = [k for k in node.get("/Kids", [])]
        if kids and any("/T" in k or k.get("/Subtype") != "/Widget" for k in kids):
            for kid in kids:
                walk(kid, name, attrs)
            return
        widgets = [widget(k) for k in kids] or ([widget(node)] if node.get("/Subtype") == "/Widget" else [])
        value = attrs.get("/V")
        if isinstance(value, Name):
            value = str(value)
        elif isinstance(value, String):
            value = text(value)
        elif isinstance(value, Array):
            value = [text(v) for v in value if isinstance(v, String)]
        else:
            value = None
        fields.append({"name": name or "", "ft": str(attrs.get("/FT", "")), "ff": int(attrs.get("/Ff", 0)),
                       "value": value, "widgets": widgets})

    for entry in pdf.Root.AcroForm.Fields:
        walk(entry, None, {})
    print(json.dumps(fields))


def page_widget(pdf, page, parent=None, **entries):
    annot = Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=[10, 10, 60, 30], **entries)
    if parent is not None:
        annot.Parent = parent
    annot = pdf.make_indirect(annot)
    if "/Annots" not in page.obj:
        page.obj.Annots = Array()
    page.obj.Annots.append(annot)
    return annot


def chain(pdf, page, prefix, depth):
    """A field `depth` nodes deep, the last one holding one widget."""
    top = node = pdf.make_indirect(Dictionary(T=String(prefix + "0"), FT=Name.Tx, V=String(prefix)))
    for level in range(1, depth):
        kid = pdf.make_indirect(Dictionary(T=String(prefix + str(level)), Parent=node))
        node.Kids = Array([kid])
        node = kid
    node.Kids = Array([page_widget(pdf, page, node)])
    return top


def make(folder):
    pdf = pikepdf.new()
    pdf.add_blank_page()
    page = pdf.pages[0]
    fields = Array()
    # Two terminal fields of one name, each its own widget.
    for _ in range(2):
        fields.append(page_widget(pdf, page, T=String("dup"), FT=Name.Tx, V=String("same")))
    # A bare widget listed in /Fields, under a named parent that does not list it.
    parent = pdf.make_indirect(Dictionary(T=String("parent"), FT=Name.Btn, V=Name("/Yes")))
    bare = page_widget(pdf, page, parent, AP=Dictionary(N=Dictionary(Off=pdf.make_stream(b""),
                                                                     Yes=pdf.make_stream(b""))))
    fields.append(bare)
    # A UTF-16 partial name; an option list of every shape.
    fields.append(page_widget(pdf, page, T=String("Gr\u00f6\u00dfe \u2603"), FT=Name.Tx, V=String("\u00e9t\u00e9")))
    fields.append(page_widget(pdf, page, T=String("opts"), FT=Name.Ch, Ff=131072, V=String("e"),
                              Opt=Array([String("x"), Array([String("e"), String("d")]), Array([String("only")]), 5])))
    fields.append(page_widget(pdf, page, T=String("sig"), FT=Name.Sig,
                              Lock=Dictionary(Type=Name.SigFieldLock, Action=Name.Include,
                                              Fields=Array([String("dup"), String("opts")])),
                              SV=Dictionary(Filter=Name("/Adobe.PPKLite"), SubFilter=Array([Name("/adbe.pkcs7.detached")]),
                                            Reasons=Array([String("ok")]), MDP=Dictionary(P=2), Ff=3)))
    fields.append(chain(pdf, page, "d", 64))
    pdf.Root.AcroForm = Dictionary(Fields=fields)
    pdf.save(folder + "/wellformed.pdf")

    pdf = pikepdf.new()
    pdf.add_blank_page()
    page = pdf.pages[0]
    deep = chain(pdf, page, "e", 65)
    loop = pdf.make_indirect(Dictionary(T=String("loop"), FT=Name.Tx))
    back = pdf.make_indirect(Dictionary(T=String("back"), Parent=loop, Kids=Array([loop])))
    loop.Kids = Array([back, page_widget(pdf, page, loop)])
    stream = pdf.make_stream("\ufeffstream text".encode("utf-16-be"))
    held = page_widget(pdf, page, T=String("held"), FT=Name.Tx, V=stream)
    pdf.Root.AcroForm = Dictionary(Fields=Array([deep, loop, held]))
    pdf.save(folder + "/hostile.pdf")


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        make(sys.argv[2])
