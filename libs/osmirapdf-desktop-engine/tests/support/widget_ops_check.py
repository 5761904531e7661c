"""Forms for the engine's widget operation tests, and what a reader sees of them.

  reportlab OUT          two pages; a text field "name" holding "Ada" that is its own
                         widget on page 1, in /CO, and a push button "clear" whose reset
                         action lists it by reference; prints both object numbers
  states OUT             one page; a radio group "g" of three buttons in states 0, 1 and 2
                         with /AP /N and /D, /Opt of three and /V /2; prints the group's and
                         the widgets' object numbers
  dark FILE PAGE X0 Y0 X1 Y1
                         pdftoppm's dark pixels (below 128) inside the rectangle
"""
import sys
import tempfile

import pikepdf

from form_fill_check import gray


def reportlab(out):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(out, pagesize=(400, 300))
    c.acroForm.textfield(name="name", x=20, y=240, width=200, height=30, value="Ada")
    c.showPage()
    c.drawString(20, 20, "Second page")
    c.showPage()
    c.save()
    with pikepdf.open(out, allow_overwriting_input=True) as pdf:
        field = pdf.Root.AcroForm.Fields[0]
        page = pdf.pages[0]
        button = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Btn, Ff=65536, T="clear",
            Rect=[20, 180, 120, 210], P=page.obj, F=4,
            A=pikepdf.Dictionary(S=pikepdf.Name.ResetForm, Fields=[field])))
        page.obj.Annots.append(button)
        pdf.Root.AcroForm.Fields.append(button)
        pdf.Root.AcroForm.CO = pikepdf.Array([field])
        pdf.save(out)
    with pikepdf.open(out) as made:
        print(" ".join(str(f.objgen[0]) for f in made.Root.AcroForm.Fields))


def states(out):
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(300, 300))
    on = pdf.make_stream(b"0 g 4 4 12 12 re f", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                         BBox=[0, 0, 20, 20])
    off = pdf.make_stream(b"", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, 20, 20])
    group = pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Btn, Ff=49152, T="g", V=pikepdf.Name("/2"),
                                                 Opt=["x", "y", "z"], Kids=[]))
    widgets = []
    for i in range(3):
        name = pikepdf.Name("/" + str(i))
        widgets.append(pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, Parent=group, P=page.obj, F=4,
            Rect=[20 + 40 * i, 200, 40 + 40 * i, 220], AS=name if i == 2 else pikepdf.Name.Off,
            AP=pikepdf.Dictionary(N=pikepdf.Dictionary({str(name): on, "/Off": off}),
                                  D=pikepdf.Dictionary({str(name): on, "/Off": off})))))
        group.Kids.append(widgets[-1])
    page.obj.Annots = pikepdf.Array(widgets)
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[group])
    pdf.save(out)
    with pikepdf.open(out) as made:
        group = made.Root.AcroForm.Fields[0]
        print(" ".join(str(o.objgen[0]) for o in [group] + list(group.Kids)))


def dark(path, page, box):
    x0, y0, x1, y1 = (float(v) for v in box)
    with pikepdf.open(path) as opened:
        page_height = float(opened.pages[int(page) - 1].mediabox[3])
    with tempfile.TemporaryDirectory() as folder:
        w, _, pixels = gray(path, "pdftoppm", folder, "a", page)
    count = 0
    for i, value in enumerate(pixels):
        x, y = i % w + 0.5, page_height - (i // w + 0.5)
        if x0 <= x <= x1 and y0 <= y <= y1 and value < 128:
            count += 1
    print(count)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "reportlab":
        reportlab(args[0])
    elif command == "states":
        states(args[0])
    elif command == "dark":
        dark(args[0], args[1], args[2:6])
