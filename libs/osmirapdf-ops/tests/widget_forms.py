"""Writes an AcroForm of another producer for the widget appearance tests.

reportlab lays out text, multi-line, comb, password, combo, list and check-box fields
with their own default appearances and resources; pikepdf then gives two fields a
quarter turn, one a number format, the form an earlier engine font entry, and takes
the check box's appearances away so that a new value draws it.

Usage: widget_forms.py OUT.pdf
"""

import sys

import pikepdf
from reportlab.pdfgen import canvas


def reportlab_form(path):
    c = canvas.Canvas(path, pagesize=(400, 600))
    form = c.acroForm
    form.textfield(name="name", x=20, y=540, width=200, height=24, value="")
    form.textfield(name="notes", x=20, y=470, width=200, height=60, fieldFlags="multiline", value="")
    form.textfield(name="code", x=20, y=430, width=180, height=24, fieldFlags="comb", maxlen=6, value="")
    form.textfield(name="pin", x=20, y=395, width=120, height=24, fieldFlags="password", value="")
    form.choice(name="country", x=20, y=355, width=150, height=24,
                options=[("France", "fr"), ("Germany", "de")], value="fr")
    form.listbox(name="colours", x=20, y=260, width=150, height=80,
                 options=["Red", "Green", "Blue", "Black"], fieldFlags="multiSelect", value=["Red"])
    form.checkbox(name="agree", x=250, y=540, size=24)
    form.textfield(name="amount", x=20, y=220, width=200, height=24, value="")
    form.textfield(name="dashed", x=20, y=170, width=200, height=30, borderStyle="dashed", borderWidth=2,
                   value="")
    form.textfield(name="solid", x=20, y=120, width=200, height=30, borderStyle="solid", borderWidth=2,
                   value="")
    form.textfield(name="up", x=300, y=300, width=30, height=150, value="")
    form.textfield(name="down", x=350, y=300, width=30, height=150, value="")
    c.showPage()
    c.save()


def main():
    out = sys.argv[1]
    reportlab_form(out)
    pdf = pikepdf.open(out, allow_overwriting_input=True)
    acroform = pdf.Root.AcroForm
    if "/NeedAppearances" in acroform:
        del acroform.NeedAppearances
    fields = {str(f.T): f for f in acroform.Fields}
    fields["up"].MK.R = 90
    fields["down"].MK.R = 270
    fields["amount"].AA = pikepdf.Dictionary(
        F=pikepdf.Dictionary(S=pikepdf.Name.JavaScript, JS=pikepdf.String('AFNumber_Format(2, 0, 3, 0, "$", true);')))
    del fields["agree"].AP
    fonts = acroform.DR.Font
    fonts.OsmrFont3 = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                           BaseFont=pikepdf.Name.Courier))
    pdf.save(out)


if __name__ == "__main__":
    main()
