"""Images for the image tests, made by Pillow, ImageMagick and exiftool, and the
checks of what the trusted tools read back, with Pillow as the oracle of pixels.

  image_fixtures.py make FOLDER            writes the images; prints their manifest (JSON)
  image_fixtures.py extracted SOURCE IMAGE [SMASK]
                                           pdfimages -png's files hold the source's pixels
  image_fixtures.py rendered SOURCE PPM [opaque] [cmyk]
                                           a page drawn at the displayed size looks like
                                           the source turned upright, on white
"""

import json
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageOps

WIDTH, HEIGHT = 48, 32


def picture(mode="RGB"):
    """Four quadrants of different colours under a gradient: any turn or flip shows."""
    image = Image.new("RGB", (WIDTH, HEIGHT))
    pixels = image.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            quadrant = (x >= WIDTH // 2) + 2 * (y >= HEIGHT // 2)
            base = [(220, 40, 40), (40, 200, 40), (40, 40, 220), (230, 210, 30)][quadrant]
            shade = (x * 3 + y * 2) % 40
            pixels[x, y] = tuple(max(0, min(255, c + shade - 20)) for c in base)
    return image.convert(mode) if mode != "RGB" else image


def with_alpha(image):
    alpha = Image.new("L", image.size)
    a = alpha.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            a[x, y] = 255 if x < 8 else (x * 5 + y * 3) % 256
    result = image.copy()
    result.putalpha(alpha)
    return result


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def replace_trns(path, entries):
    """The file's tRNS chunk replaced by one of the given alpha entries."""
    data = open(path, "rb").read()
    out, at = data[:8], 8
    while at < len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        kind = data[at + 4:at + 8]
        whole = data[at:at + 12 + length]
        at += 12 + length
        if kind == b"tRNS":
            continue
        if kind == b"IDAT" and b"tRNS" not in out[8:]:
            out += png_chunk(b"tRNS", bytes(entries))
        out += whole
    open(path, "wb").write(out)


def write_gray(path, image, depth):
    """A gray PNG of 1, 2, 4 or 16 bits, the image's levels reduced or widened to that depth."""
    levels = (1 << depth) - 1
    rows = b""
    for y in range(image.size[1]):
        value, bits, row = 0, 0, bytearray()
        for x in range(image.size[0]):
            if depth == 16:
                row += struct.pack(">H", image.getpixel((x, y)) * 257 - (x + y) % 200)
                continue
            value = value << depth | (image.getpixel((x, y)) * levels + 127) // 255
            bits += depth
            if bits == 8:
                row.append(value)
                value, bits = 0, 0
        if bits:
            row.append(value << (8 - bits))
        rows += b"\0" + bytes(row)
    header = struct.pack(">IIBBBBB", image.size[0], image.size[1], depth, 0, 0, 0, 0)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
                           png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def convert(args):
    subprocess.run(["convert"] + args, check=True)


def make(folder):
    entries = []

    def add(name, kind, colour, bits, alpha, orientation=1, **extra):
        entry = {"name": name, "file": os.path.join(folder, name), "kind": kind, "colour": colour,
                 "bits": bits, "alpha": alpha, "orientation": orientation}
        entry.update(extra)
        entries.append(entry)

    def path(name):
        return os.path.join(folder, name)

    rgb = picture()
    # PNG: every colour type and depth.
    for depth in (1, 2, 4, 16):
        write_gray(path("gray%d.png" % depth), picture("L"), depth)
        add("gray%d.png" % depth, "png", "gray", 16 if depth == 16 else 8, False)
    picture("L").save(path("gray8.png"))
    add("gray8.png", "png", "gray", 8, False)
    rgb.save(path("rgb8.png"))
    add("rgb8.png", "png", "rgb", 8, False)
    convert([path("rgb8.png"), "-depth", "16", "PNG48:" + path("rgb16.png")])
    add("rgb16.png", "png", "rgb", 16, False)
    with_alpha(picture("L")).save(path("gray-alpha.png"))
    add("gray-alpha.png", "png", "gray", 8, True)
    with_alpha(rgb).save(path("rgba8.png"))
    add("rgba8.png", "png", "rgb", 8, True)
    convert([path("rgba8.png"), "-depth", "16", "PNG64:" + path("rgba16.png")])
    add("rgba16.png", "png", "rgb", 16, True)
    rgb.convert("RGBA").save(path("rgba-opaque.png"))
    add("rgba-opaque.png", "png", "rgb", 8, False)
    for bits, colours in ((1, 2), (2, 4), (4, 16), (8, 200)):
        quantised = rgb.quantize(colours)
        quantised.save(path("palette%d.png" % bits), bits=bits)
        add("palette%d.png" % bits, "png", "rgb", 8, False)
    # Transparency: a palette's short and long tRNS, gray and RGB keys.
    palette = rgb.quantize(4)
    palette.save(path("palette-short-trns.png"), transparency=bytes([0, 128]))
    add("palette-short-trns.png", "png", "rgb", 8, True)
    palette.save(path("palette-long-trns.png"))
    replace_trns(path("palette-long-trns.png"), [0, 128, 200, 255, 10])
    add("palette-long-trns.png", "png", "rgb", 8, False, ignores_transparency=True)
    gray = picture("L")
    gray.save(path("gray-key.png"), transparency=gray.getpixel((2, 2)))
    add("gray-key.png", "png", "gray", 8, True)
    rgb.save(path("rgb-key.png"), transparency=rgb.getpixel((30, 3)))
    add("rgb-key.png", "png", "rgb", 8, True)
    # Adam7.
    for source, name, colour, alpha in (("rgba8.png", "adam7-rgba.png", "rgb", True),
                                        ("palette4.png", "adam7-palette.png", "rgb", False),
                                        ("gray2.png", "adam7-gray2.png", "gray", False)):
        convert([path(source), "-interlace", "PNG", "PNG:" + path(name)])
        add(name, "png", colour, 8, alpha)
    # A PNG's own Exif orientation.
    exif = Image.Exif()
    exif[274] = 6
    rgb.save(path("exif6.png"), exif=exif.tobytes())
    add("exif6.png", "png", "rgb", 8, False, 6)

    # JPEG: baseline, progressive, gray, CMYK with the Adobe marker, each orientation.
    rgb.save(path("baseline.jpg"), quality=92)
    add("baseline.jpg", "jpeg", "rgb", 8, False)
    rgb.save(path("progressive.jpg"), quality=92, progressive=True)
    add("progressive.jpg", "jpeg", "rgb", 8, False)
    picture("L").save(path("gray.jpg"), quality=92)
    add("gray.jpg", "jpeg", "gray", 8, False)
    convert([path("baseline.jpg"), "-colorspace", "CMYK", "-quality", "92", path("cmyk.jpg")])
    add("cmyk.jpg", "jpeg", "cmyk", 8, False, inverted=True)
    for orientation in range(1, 9):
        name = "orientation%d.jpg" % orientation
        subprocess.run(["exiftool", "-q", "-Orientation#=%d" % orientation, "-n", "-o", path(name),
                        path("baseline.jpg")], check=True)
        add(name, "jpeg", "rgb", 8, False, orientation)
    print(json.dumps(entries))


def same_pixels(expected, actual):
    if actual.mode in ("I", "I;16", "I;16B"):
        actual = eight_bits(actual)
    if expected.size != actual.size:
        return "size %s, expected %s" % (actual.size, expected.size)
    if expected.mode == actual.mode and expected.mode not in ("P", "1"):
        if expected.tobytes() != actual.tobytes():
            return "pixels differ (%s)" % expected.mode
        return None
    mode = "RGB" if "RGB" in expected.mode or expected.mode == "P" else "L"
    if expected.convert(mode).tobytes() != actual.convert(mode).tobytes():
        return "pixels differ (%s as %s, theirs %s)" % (expected.mode, mode, actual.mode)
    return None


def eight_bits(image):
    """A 16-bit gray image (Pillow's I) as 8-bit gray, each sample's high byte."""
    result = Image.new("L", image.size)
    result.putdata([v >> 8 for v in image.getdata()])
    return result


def colour_of(source):
    if source.mode in ("I", "I;16", "I;16B"):
        return eight_bits(source)
    if source.mode in ("RGBA", "LA", "PA"):
        return source.convert(source.mode[:-1] if source.mode != "PA" else "RGB")
    if source.mode == "P":
        return source.convert("RGB")
    return source


def alpha_of(source):
    if source.mode in ("RGBA", "LA"):
        return source.getchannel("A")
    if "transparency" in source.info:
        return source.convert("RGBA").getchannel("A")
    return None


def extracted(source_path, image_path, smask_path=None):
    source = Image.open(source_path)
    problem = same_pixels(colour_of(source), Image.open(image_path))
    if problem:
        return "colour: " + problem
    alpha = alpha_of(source)
    if smask_path:
        if alpha is None:
            return "a soft mask for an opaque source"
        problem = same_pixels(alpha, Image.open(smask_path).convert("L"))
        if problem:
            return "alpha: " + problem
    return None


def rendered(source_path, ppm_path, ignores_transparency=False, cmyk=False):
    source = Image.open(source_path)
    upright = ImageOps.exif_transpose(source)
    if upright.mode.startswith("I"):
        upright = eight_bits(upright)
    if ignores_transparency:
        upright = colour_of(upright)
    else:
        upright = upright.convert("RGBA")
    flat = Image.new("RGBA", upright.size, (255, 255, 255, 255))
    flat.alpha_composite(upright.convert("RGBA"))
    expected = flat.convert("RGB")
    page = Image.open(ppm_path).convert("RGB")
    if page.size != expected.size:
        return "page of %s, expected %s" % (page.size, expected.size)
    # A renderer may blend a pixel with its neighbours: each sample is held against the
    # range of the source's samples around it.
    width, height = expected.size
    want, got = expected.load(), page.load()
    total, far, count = 0, 0, 0
    for y in range(height):
        for x in range(width):
            around = [want[i, j] for i in range(max(0, x - 1), min(width, x + 2))
                      for j in range(max(0, y - 1), min(height, y + 2))]
            for c in range(3):
                values = [p[c] for p in around]
                v = got[x, y][c]
                d = max(0, min(values) - v, v - max(values))
                total += d
                far += d > 24
                count += 1
    mean = total / count
    if cmyk:
        # Each renderer turns CMYK into RGB by a formula of its own; an inverted or
        # turned image is still far off.
        far, mean = 0, mean / 8
    if mean > 2 or far > count // 100:
        return "mean difference %.2f, %d samples far off of %d" % (mean, far, count)
    return None


def main():
    command = sys.argv[1]
    if command == "make":
        make(sys.argv[2])
        return 0
    if command == "extracted":
        problem = extracted(*sys.argv[2:])
    elif command == "rendered":
        problem = rendered(sys.argv[2], sys.argv[3], "opaque" in sys.argv[4:], "cmyk" in sys.argv[4:])
    else:
        problem = "unknown command " + command
    if problem:
        print(problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
