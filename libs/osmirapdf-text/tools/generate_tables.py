#!/usr/bin/python3
"""Writes the constant glyph and font tables of osmirapdf-text as one C++ source.

The data come from Debian packages (scripts/setup installs them):
  aglfn                   the Adobe Glyph List 2.0 and the ZapfDingbats glyph list
  python-matplotlib-data  Adobe's AFM files of the 14 standard fonts
  python3-fonttools       the Mac OS Roman glyph names
  texlive-base            the glyph names of TeX's fonts beyond the Adobe Glyph List

Usage: generate_tables.py OUTPUT.cpp
The output is committed; a test reruns this script and compares.
"""

import codecs
import re
import sys

from fontTools.encodings.MacRoman import MacRoman

AGL = "/usr/share/aglfn/glyphlist.txt"
ZAPF_LIST = "/usr/share/aglfn/zapfdingbats.txt"
TEX_LIST = "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/texglyphlist.txt"
AFM_DIR = "/usr/share/matplotlib/mpl-data/fonts/pdfcorefonts"
AFM_LICENCE = "/usr/share/doc/python-matplotlib-data/copyright"
FONTTOOLS_LICENCE = "/usr/share/doc/python3-fonttools/copyright"

FONTS = [
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
    "Symbol", "ZapfDingbats",
]

# PDFDocEncoding: codes that keep their own value, and the rest by code.
PDFDOC_ACCENTS = [0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC]
PDFDOC_HIGH = [
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E,
]

# Second Unicode values of names whose glyph-list value is only one of two uses.
LATIN_SECOND_VALUES = {
    "space": 0x00A0, "hyphen": 0x00AD, "mu": 0x03BC,
    "Tcommaaccent": 0x021A, "tcommaaccent": 0x021B, "Delta": 0x0394,
}
SYMBOL_SECOND_VALUES = {"mu": 0x03BC, "Delta": 0x0394, "Omega": 0x03A9}


def fail(message):
    sys.exit("generate_tables: " + message)


def byte_key(name):
    return name.encode("utf-8")


def read_notice(path, stop):
    """The leading comment block of a glyph list, up to the line that starts with stop."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#") or line.startswith(stop):
                break
            lines.append(line[1:].rstrip())
    return lines


def read_glyph_list(path):
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, values = line.split(";")
            pairs.append((name, "".join(chr(int(v, 16)) for v in values.split())))
    return sorted(pairs, key=lambda p: byte_key(p[0]))


def read_tex_glyph_list(path, agl):
    """The names of TeX's fonts that the Adobe Glyph List lacks, each with the first of
    the values the list gives it; names without a Unicode value (the list writes
    surrogates for them) are left out."""
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, values = line.split(";")
            points = [int(v, 16) for v in values.split(",")[0].split()]
            if name in agl or any(0xD800 <= p <= 0xDFFF for p in points):
                continue
            pairs.append((name, "".join(chr(p) for p in points)))
    return sorted(pairs, key=lambda p: byte_key(p[0]))


def read_afm(name):
    afm = {"codes": {}, "widths": {}, "notices": []}
    with open(f"{AFM_DIR}/{name}.afm", encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            key, _, rest = line.partition(" ")
            if key in ("Comment", "Notice") and "Copyright" in rest:
                afm["notices"].append(rest.strip())
            elif key in ("FontBBox",):
                afm[key] = [int(v) for v in rest.split()]
            elif key in ("FontName", "FamilyName", "Weight", "IsFixedPitch"):
                afm[key] = rest.strip()
            elif key == "ItalicAngle":
                afm[key] = float(rest)
            elif key in ("StdHW", "StdVW", "CapHeight", "XHeight", "Ascender", "Descender"):
                afm[key] = int(rest)
            elif key == "C":
                fields = dict(
                    part.strip().split(" ", 1) for part in line.split(";") if part.strip())
                glyph = fields["N"].strip()
                afm["widths"][glyph] = int(fields["WX"])
                code = int(fields["C"])
                if code >= 0:
                    afm["codes"][code] = glyph
    return afm


def licence_block(path, files_line):
    """The License paragraph of one Files block of a Debian copyright file."""
    out, inside, licence = [], False, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("Files:"):
                if inside:
                    break
                inside = files_line in line
                continue
            if not inside:
                continue
            if line.startswith("License:"):
                licence = True
                continue
            if licence:
                text = line.strip()
                out.append("" if text == "." else text)
    return out


def standalone_licence(path, name):
    """A stand-alone 'License: name' paragraph of a Debian copyright file."""
    out, inside = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("License:") and line.split(":", 1)[1].strip() == name:
                inside = True
                continue
            if inside:
                if not line.startswith(" "):
                    if out:
                        break
                    inside = False
                    continue
                text = line.strip()
                out.append("" if text == "." else text)
    return out


def cpp_string(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\' or byte < 0x20 or byte >= 0x7F:
            out.append("\\x%02X" % byte)
        else:
            out.append(c)
    # A hexadecimal escape swallows following hex digits: split the literal there.
    joined = ""
    for i, piece in enumerate(out):
        if i > 0 and out[i - 1].startswith("\\x") and not piece.startswith("\\x") and \
                piece in "0123456789abcdefABCDEF":
            joined += '" "'
        joined += piece
    return '"' + joined + '"'


def wrap(items, indent="    ", width=98):
    lines, line = [], indent
    for item in items:
        piece = item + ","
        if len(line) + len(piece) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        fail("usage: generate_tables.py OUTPUT.cpp")

    glyph_list = read_glyph_list(AGL)
    zapf_list = read_glyph_list(ZAPF_LIST)
    agl = dict(glyph_list)
    if len(glyph_list) != 4281 or sum(1 for _, v in glyph_list if len(v) > 1) != 81:
        fail("unexpected glyph list")
    if len(zapf_list) != 201:
        fail("unexpected ZapfDingbats list")
    tex_list = read_tex_glyph_list(TEX_LIST, agl)
    if len(tex_list) != 271:
        fail("unexpected TeX glyph list: %d" % len(tex_list))

    afms = [read_afm(name) for name in FONTS]
    latin = sorted(afms[4]["widths"], key=byte_key)
    symbol = sorted(afms[12]["widths"], key=byte_key)
    zapf = sorted(afms[13]["widths"], key=byte_key)
    if (len(latin), len(symbol), len(zapf)) != (315, 190, 202):
        fail("unexpected glyph-name sets")
    for afm in afms[:12]:
        if sorted(afm["widths"], key=byte_key) != latin:
            fail(afm["FontName"] + " has another character set")
    sets = {"latin": latin, "symbol": symbol, "zapf": zapf}
    font_sets = ["latin"] * 12 + ["symbol", "zapf"]
    set_arrays = {"latin": "kStandardLatinNames", "symbol": "kSymbolNames",
                  "zapf": "kZapfDingbatsNames"}

    # Reverse tables: (Unicode value, index into the set), sorted by value.
    def reverse(names, seconds, full_set):
        pairs = []
        for name in names:
            if name not in agl:
                fail("no glyph-list value for " + name)
            index = full_set.index(name)
            pairs.append((ord(agl[name]), index))
            if name in seconds:
                pairs.append((seconds[name], index))
        pairs.sort()
        if len({value for value, _ in pairs}) != len(pairs):
            fail("a Unicode value stands twice in a reverse table")
        return pairs

    latin_reverse = reverse(latin, LATIN_SECOND_VALUES, latin)
    if len(latin_reverse) != 321:
        fail("unexpected Latin reverse table")
    latin_by_value = {value: latin[index] for value, index in latin_reverse}
    symbol_reverse = reverse(sorted(set(afms[12]["codes"].values()), key=byte_key),
                             SYMBOL_SECOND_VALUES, symbol)
    if len(symbol_reverse) != 192:
        fail("unexpected Symbol reverse table")
    zapf_reverse = sorted([(ord(value), zapf.index(name)) for name, value in zapf_list] +
                          [(0x20, zapf.index("space"))])
    if len(zapf_reverse) != 202:
        fail("unexpected ZapfDingbats reverse table")

    pdfdoc = [0] * 256
    for code in [9, 10, 13, *range(32, 127), *range(161, 173), *range(174, 256)]:
        pdfdoc[code] = code
    for i, value in enumerate(PDFDOC_ACCENTS):
        pdfdoc[24 + i] = value
    for i, value in enumerate(PDFDOC_HIGH):
        pdfdoc[128 + i] = value
    pdfdoc[160] = 0x20AC

    standard = {code: name for code, name in afms[4]["codes"].items()}
    win = {}
    for code in range(256):
        try:
            value = ord(codecs.decode(bytes([code]), "cp1252"))
        except UnicodeDecodeError:
            continue
        if value in latin_by_value:
            win[code] = latin_by_value[value]
    pdfdoc_names = {latin_by_value[v] for v in pdfdoc if v in latin_by_value}
    annex_latin = set(standard.values()) | set(win.values()) | pdfdoc_names
    if len(annex_latin) != 229:
        fail("unexpected Latin character set of the encodings: %d" % len(annex_latin))
    mac = {}
    for code, name in enumerate(MacRoman):
        # fontTools fills the control codes with further Latin names; Mac OS Roman
        # has no glyphs there.
        if code < 32:
            continue
        name = "space" if name == "nbspace" else name
        if name in annex_latin:
            mac[code] = name
    symbol_codes = afms[12]["codes"]
    zapf_codes = afms[13]["codes"]
    counts = (len(standard), len(win), len(mac), len(symbol_codes), len(zapf_codes))
    if counts != (149, 218, 208, 189, 202):
        fail("unexpected encoding sizes %s" % (counts,))

    def encoding(codes, names):
        return ["0x%04X" % names.index(codes[c]) if c in codes else "kNoGlyph"
                for c in range(256)]

    out = []
    w = out.append
    w("// Generated by libs/osmirapdf-text/tools/generate_tables.py: do not edit.")
    w("//")
    w("// The glyph lists come from the Adobe Glyph List 2.0 and Adobe's ZapfDingbats glyph")
    w("// list (Debian package aglfn), published under this notice:")
    w("//")
    for line in read_notice(AGL, "# Name:"):
        w(("//" + line).rstrip())
    w("//")
    w("// The glyph names of TeX's fonts beyond that list come from lcdf-typetools'")
    w("// texglyphlist.txt (Debian package texlive-base), which begins:")
    w("//")
    for line in read_notice(TEX_LIST, "#####"):
        w(("//" + line).rstrip())
    w("//")
    w("// Modification: names of the Adobe Glyph List and names the list gives no Unicode")
    w("// value were left out, and each name keeps the first of its values.")
    w("//")
    w("// The glyph-name sets, the widths, the font metrics and the built-in encodings of")
    w("// StandardEncoding, Symbol and ZapfDingbats come from Adobe's AFM files of the 14")
    w("// standard fonts (Debian package python-matplotlib-data), which carry these notices:")
    w("//")
    for notice in sorted({n for afm in afms for n in afm["notices"]}):
        w("//   " + notice)
    w("//")
    w("// and come with this licence:")
    w("//")
    for line in licence_block(AFM_LICENCE, "pdfcorefonts"):
        w(("//   " + line).rstrip())
    w("//")
    w("// Modification: the values were read out of the AFM files and written here as C++")
    w("// tables (names sorted by byte order, widths in that order); none was changed.")
    w("//")
    w("// The MacRomanEncoding names come from fontTools (Debian package python3-fonttools):")
    w("//")
    with open(FONTTOOLS_LICENCE, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^Files:\s+\*\nCopyright:(.*?)\nLicense:", text, re.S | re.M)
    if not match:
        fail("no fontTools copyright")
    for line in match.group(1).splitlines():
        w("//   Copyright " + line.strip())
    w("//")
    for line in standalone_licence(FONTTOOLS_LICENCE, "Expat"):
        w(("//   " + line).rstrip())
    w("")
    w('#include "tables/tables.hpp"')
    w("")
    w("namespace osmirapdf::text::tables {")
    w("")

    def names_array(cname, names):
        w(f"constinit const std::array<std::string_view, {len(names)}> {cname} = {{{{")
        w(wrap([cpp_string(n) for n in names]))
        w("}};")
        w("")

    names_array("kStandardLatinNames", latin)
    names_array("kSymbolNames", symbol)
    names_array("kZapfDingbatsNames", zapf)

    def glyph_list_array(cname, pairs):
        w(f"constinit const std::array<GlyphListEntry, {len(pairs)}> {cname} = {{{{")
        for name, value in pairs:
            w(f"    {{{cpp_string(name)}, {cpp_string(value)}}},")
        w("}};")
        w("")

    glyph_list_array("kStandardGlyphList", glyph_list)
    glyph_list_array("kZapfDingbatsGlyphList", zapf_list)
    glyph_list_array("kTexGlyphList", tex_list)

    def reverse_array(cname, pairs):
        w(f"constinit const std::array<ReverseEntry, {len(pairs)}> {cname} = {{{{")
        w(wrap(["{0x%04X, %d}" % p for p in pairs]))
        w("}};")
        w("")

    reverse_array("kStandardLatinReverse", latin_reverse)
    reverse_array("kSymbolReverse", symbol_reverse)
    reverse_array("kZapfDingbatsReverse", zapf_reverse)

    def code_array(cname, entries):
        w(f"constinit const std::array<std::uint16_t, 256> {cname} = {{{{")
        w(wrap(entries))
        w("}};")
        w("")

    code_array("kStandardEncoding", encoding(standard, latin))
    code_array("kWinAnsiEncoding", encoding(win, latin))
    code_array("kMacRomanEncoding", encoding(mac, latin))
    code_array("kSymbolEncoding", encoding(symbol_codes, symbol))
    code_array("kZapfDingbatsEncoding", encoding(zapf_codes, zapf))

    w("constinit const std::array<char32_t, 256> kPdfDocEncoding = {{")
    w(wrap(["0x%04X" % v for v in pdfdoc]))
    w("}};")
    w("")

    for i, (name, afm) in enumerate(zip(FONTS, afms)):
        names = sets[font_sets[i]]
        cname = "kWidths" + name.replace("-", "")
        w(f"constexpr std::array<std::uint16_t, {len(names)}> {cname} = {{{{")
        w(wrap([str(afm["widths"][n]) for n in names]))
        w("}};")
        w("")

    w("constinit const std::array<StandardFont, 14> kStandardFonts = {{")
    for i, (name, afm) in enumerate(zip(FONTS, afms)):
        def optional(key):
            return str(afm[key]) if key in afm else "std::nullopt"
        bbox = ", ".join(str(v) for v in afm["FontBBox"])
        angle = repr(afm["ItalicAngle"]) + "f"
        fixed = "true" if afm["IsFixedPitch"] == "true" else "false"
        w(f"    {{{cpp_string(name)}, {cpp_string(afm['FamilyName'])}, "
          f"{cpp_string(afm['Weight'])}, {set_arrays[font_sets[i]]},")
        w(f"     kWidths{name.replace('-', '')}, {{{bbox}}}, {angle}, {afm['StdHW']}, "
          f"{afm['StdVW']}, {optional('CapHeight')}, {optional('XHeight')},")
        w(f"     {optional('Ascender')}, {optional('Descender')}, {fixed}}},")
    w("}};")
    w("")
    w("}  // namespace osmirapdf::text::tables")

    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
