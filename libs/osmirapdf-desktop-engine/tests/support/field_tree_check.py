"""What a reader of a form sees of its field tree, for the engine's field deletion and
renaming tests.

  tree FILE             every node of the field tree by full name: its object, its own
                        /FT, /Ff, /DA, /V, /MaxLen and /Parent, and its kids' objects, as JSON;
                        also the form's /Fields and /CO and every page's /Annots objects
  value FILE N KEY...   the value under the keys of object N, as pikepdf unparses it
                        (an object of its own unparsed whole)
  ref FILE N KEY...     the number of the object the value under the keys refers to
                        (N "root": the catalog)
  same A B              "same" when both files hold the same objects by number, each
                        with the same value (streams by dictionary and decoded data),
                        else the first number that differs
  make OUT [LOCKED]     writes a one-page form (below); with LOCKED the signature field
                        "sig" holds a signature dictionary, so its /Lock is signed
  tag IN OUT            adds to a tagged file a text field "tagged" whose widget is
                        an OBJR kid of a new Form element, with its /StructParent and
                        ParentTree entry

The form of "make": the group a (/Ff 4096, /DA, /V (inherited)) holding the group b,
holding the text field c with one widget; the text field "total", listed in /CO
(direct, or with "co-object" as an array object of its own) and summing a.b.c; the
push button "reset" whose action resets [(a.b.c) (a.b)]; the signature field "sig"
whose /Lock includes a.b.c and total; the text field m.k below a group that sets
/MaxLen; two widgets that are both the text field "twin".
"""
import json
import sys

import pikepdf


def text(value):
    if value is None:
        return None
    if isinstance(value, pikepdf.Object):
        return value.unparse().decode("latin-1")
    return str(value)


def tree(path):
    pdf = pikepdf.open(path)
    nodes = {}

    def walk(node, prefix, depth):
        if depth > 32 or not isinstance(node, pikepdf.Dictionary) or "/T" not in node:
            return
        name = f"{prefix}.{node.T}" if prefix else str(node.T)
        kids = [k for k in node.get("/Kids", [])]
        nodes[name] = {
            "object": node.objgen[0],
            "parent": node.Parent.objgen[0] if "/Parent" in node else None,
            "kids": [k.objgen[0] for k in kids],
        }
        for key in ("/FT", "/Ff", "/DA", "/V", "/MaxLen"):
            if key in node:
                nodes[name][key[1:]] = text(node.get(key))
        for kid in kids:
            walk(kid, name, depth + 1)

    form = pdf.Root.get("/AcroForm")
    fields = list(form.get("/Fields", [])) if form is not None else []
    for field in fields:
        walk(field, "", 0)
    out = {
        "nodes": nodes,
        "fields": [f.objgen[0] for f in fields],
        "co": [f.objgen[0] for f in form.get("/CO", [])] if form is not None and "/CO" in form else None,
        "annots": [[a.objgen[0] for a in page.get("/Annots", [])] for page in pdf.pages],
    }
    print(json.dumps(out, sort_keys=True))


def follow(pdf, number, keys):
    node = pdf.Root if number == "root" else pdf.get_object(int(number), 0)
    for key in keys:
        node = node.get(key) if isinstance(node, pikepdf.Dictionary) else node[int(key)]
    return node


def value(path, number, keys):
    pdf = pikepdf.open(path)
    node = follow(pdf, number, keys)
    if isinstance(node, pikepdf.Object) and node.is_indirect:
        print(node.unparse(resolved=True).decode("latin-1"))
    else:
        print(text(node))


def ref(path, number, keys):
    pdf = pikepdf.open(path)
    print(follow(pdf, number, keys).objgen[0])


def canonical(obj, top=True):
    if not isinstance(obj, pikepdf.Object):
        return repr(obj)
    if not top and obj.is_indirect:
        return ["ref", obj.objgen[0]]
    if isinstance(obj, pikepdf.Stream):
        entries = {k: canonical(v, False) for k, v in obj.stream_dict.items()
                   if k not in ("/Length", "/Filter", "/DecodeParms")}
        return ["stream", entries, obj.read_bytes().hex()]
    if isinstance(obj, pikepdf.Dictionary):
        return {k: canonical(v, False) for k, v in obj.items()}
    if isinstance(obj, pikepdf.Array):
        return [canonical(v, False) for v in obj]
    return obj.unparse().decode("latin-1")


def same(a_path, b_path):
    a, b = pikepdf.open(a_path), pikepdf.open(b_path)
    a_objects = {o.objgen[0]: o for o in a.objects if o.objgen[0] != 0}
    b_objects = {o.objgen[0]: o for o in b.objects if o.objgen[0] != 0}
    for number in sorted(set(a_objects) | set(b_objects)):
        left, right = a_objects.get(number), b_objects.get(number)
        if left is None or right is None or canonical(left) != canonical(right):
            # The trailer's own objects (the information dictionary, a save's metadata)
            # are the save's, not the form's.
            print(number)
            return
    print("same")


def make(out, locked):
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(300, 300))

    def widget(rect, **entries):
        return pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
                                                    Rect=rect, P=page.obj, **entries))

    group_a = pdf.make_indirect(pikepdf.Dictionary(T="a", Ff=4096, DA="/Helv 9 Tf 0 g", V="inherited", Kids=[]))
    group_b = pdf.make_indirect(pikepdf.Dictionary(T="b", Parent=group_a, Kids=[]))
    group_a.Kids.append(group_b)
    field_c = pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Tx, T="c", Parent=group_b, Kids=[]))
    group_b.Kids.append(field_c)
    widget_c = widget([20, 200, 140, 220], Parent=field_c)
    field_c.Kids.append(widget_c)
    total = widget([20, 160, 140, 180], FT=pikepdf.Name.Tx, T="total", AA=pikepdf.Dictionary(
        C=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS='AFSimple_Calculate("SUM", new Array ("a.b.c"));')))
    reset = widget([20, 120, 80, 140], FT=pikepdf.Name.Btn, Ff=65536, T="reset",
                   A=pikepdf.Dictionary(S=pikepdf.Name.ResetForm, Fields=["a.b.c", "a.b"]))
    lock = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.SigFieldLock, Action=pikepdf.Name.Include,
                                                Fields=["a.b.c", "total"]))
    sig_entries = {"FT": pikepdf.Name.Sig, "T": "sig", "Lock": lock}
    if locked:
        sig_entries["V"] = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"), ByteRange=[0, 0, 0, 0],
            Contents=pikepdf.String(b"\0")))
    sig = widget([0, 0, 0, 0], **sig_entries)
    group_m = pdf.make_indirect(pikepdf.Dictionary(T="m", MaxLen=5, Kids=[]))
    field_k = pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Tx, T="k", Parent=group_m, Kids=[]))
    group_m.Kids.append(field_k)
    widget_k = widget([160, 200, 280, 220], Parent=field_k)
    field_k.Kids.append(widget_k)
    twins = [widget([160, 160 - 30 * i, 280, 180 - 30 * i], FT=pikepdf.Name.Tx, T="twin") for i in range(2)]
    page.obj.Annots = pdf.make_indirect(pikepdf.Array([widget_c, total, reset, sig, widget_k] + twins))
    co = pikepdf.Array([total])
    if locked == "co-object":
        co = pdf.make_indirect(co)
    pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(
        Fields=[group_a, total, reset, sig, group_m] + twins, CO=co,
        DA="/Helv 0 Tf 0 g", DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))))))
    pdf.save(out)


def tag(source, out):
    pdf = pikepdf.open(source)
    page = pdf.pages[0]
    root = pdf.Root.StructTreeRoot
    tree = root.ParentTree
    key = int(root.get("/ParentTreeNextKey", 0))
    nums = tree.get("/Nums")
    if nums is None:
        raise SystemExit("the ParentTree has no /Nums at its root")
    for i in range(0, len(nums) - 1, 2):
        key = max(key, int(nums[i]) + 1)
    document = root.K if isinstance(root.K, pikepdf.Dictionary) else root.K[0]
    field = pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Tx, T="tagged", Kids=[]))
    widget = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
                                                  Rect=[20, 20, 140, 40], P=page.obj, Parent=field,
                                                  StructParent=key, F=4))
    field.Kids.append(widget)
    element = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructElem, S=pikepdf.Name.Form, P=document,
                                                   Pg=page.obj, K=pikepdf.Dictionary(
                                                       Type=pikepdf.Name.OBJR, Obj=widget, Pg=page.obj)))
    kids = document.K
    if not isinstance(kids, pikepdf.Array):
        document.K = pikepdf.Array([kids])
    document.K.append(element)
    nums.append(key)
    nums.append(element)
    root.ParentTreeNextKey = key + 1
    annots = page.obj.get("/Annots")
    if annots is None:
        page.obj.Annots = pikepdf.Array([widget])
    else:
        annots.append(widget)
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[field])
    pdf.save(out)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "tree":
        tree(args[0])
    elif command == "value":
        value(args[0], args[1], args[2:])
    elif command == "ref":
        ref(args[0], args[1], args[2:])
    elif command == "same":
        same(args[0], args[1])
    elif command == "make":
        make(args[0], args[1] if len(args) > 1 else "")
    elif command == "tag":
        tag(args[0], args[1])
    else:
        raise SystemExit(f"unknown command {command}")
