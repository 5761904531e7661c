#!/usr/bin/env python3
"""Pages drawn by the window's engine and fetched through the tile scheme, compared
with a trusted renderer's pixels."""

import os
import subprocess
import tempfile

import harness


def netpbm(data):
    """(width, height, depth, pixel bytes) of a binary PPM (P6) or PAM (P7) image."""
    fields, rest = {}, data
    magic, rest = rest.split(b"\n", 1)
    if magic == b"P7":
        while True:
            line, rest = rest.split(b"\n", 1)
            if line == b"ENDHDR":
                break
            key, _, value = line.partition(b" ")
            fields[key] = value
        return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"]), rest
    assert magic == b"P6", magic
    size, rest = rest.split(b"\n", 1)
    _maxval, rest = rest.split(b"\n", 1)
    width, height = (int(n) for n in size.split())
    return width, height, 3, rest


def mean_differences(a, b):
    """The mean absolute difference of red, green and blue over the area both images
    cover; each image is (width, height, depth, pixels)."""
    width, height = min(a[0], b[0]), min(a[1], b[1])
    totals = [0, 0, 0]
    for y in range(height):
        rows = [image[3][y * image[0] * image[2]:(y * image[0] + width) * image[2]] for image in (a, b)]
        for channel in range(3):
            totals[channel] += sum(abs(p - q) for p, q in zip(rows[0][channel::a[2]], rows[1][channel::b[2]]))
    return [total / (width * height) for total in totals]


def rotated_clockwise(image):
    width, height, depth, pixels = image
    out = bytearray(len(pixels))
    for y in range(height):
        for x in range(width):
            source = (y * width + x) * depth
            target = (x * height + (height - 1 - y)) * depth
            out[target:target + depth] = pixels[source:source + depth]
    return height, width, depth, bytes(out)


def mean_level(image):
    pixels, depth = image[3], image[2]
    return sum(sum(pixels[c::depth]) for c in range(3)) / (3 * image[0] * image[1])


class TileTest(harness.DocumentTestCase):
    document = None
    default_graphics = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.document = None

    def setUp(self):
        if TileTest.document is None:
            opened = self.opened_by_second_launch(harness.corpus_file("Versions.pdf"))
            self.assertIn("document", opened, opened)
            TileTest.document = opened["document"]
        self.doc = TileTest.document["doc"]

    def test_the_opened_document_has_its_pages(self):
        document = TileTest.document
        # The page's own order of keys: WebDriver's answer keeps none.
        keys = self.driver.run("return Object.keys(window.__opened.find(p => p.name === 'Versions.pdf').document)")
        self.assertEqual(keys, ["doc", "name", "size", "pageCount", "encrypted", "needsPassword", "repaired", "pages"])
        self.assertEqual((document["name"], document["pageCount"], len(document["pages"])), ("Versions.pdf", 5, 5))
        self.assertEqual(document["size"], os.path.getsize(harness.corpus_file("Versions.pdf")))
        self.assertEqual((document["pages"][0]["width"], document["pages"][0]["height"]), (612, 792))

    def test_a_webp_tile_is_the_raw_tile_without_loss(self):
        query = dict(s=1.5, w=300, h=200, x=50, y=60, t=1)
        raw = self.tile(self.doc, 0, **query)
        webp = self.tile(self.doc, 0, **query, fmt="webp")
        self.assertEqual((raw["type"], webp["type"]), ("application/octet-stream", "image/webp"))
        self.assertEqual((webp["width"], webp["height"]), ("300", "200"))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tile.webp")
            with open(path, "wb") as f:
                f.write(webp["body"])
            info = subprocess.run(["webpinfo", path], check=True, capture_output=True, text=True).stdout
            self.assertIn("Format: Lossless", info)
            self.assertIn("Width: 300", info)
            self.assertIn("Height: 200", info)
            subprocess.run(["dwebp", "-quiet", path, "-pam", "-o", path + ".pam"], check=True)
            with open(path + ".pam", "rb") as f:
                decoded = netpbm(f.read())
        self.assertEqual(decoded[:3], (300, 200, 4))
        self.assertTrue(decoded[3] == self.rgba(raw)[3], "the WebP tile decodes to other pixels than the raw one")

    def test_a_whole_page_tile_is_close_to_the_oracle(self):
        scale, page = 1.25, 1
        tile = self.rgba(self.tile(self.doc, page, s=scale, w=765, h=990, x=0, y=0, t=2))
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["pdftoppm", "-r", str(72 * scale), "-f", str(page + 1), "-l", str(page + 1),
                            "-singlefile", harness.corpus_file("Versions.pdf"), os.path.join(folder, "page")],
                           check=True)
            with open(os.path.join(folder, "page.ppm"), "rb") as f:
                oracle = netpbm(f.read())
        self.assertLessEqual(abs(tile[0] - oracle[0]), 1)
        self.assertLessEqual(abs(tile[1] - oracle[1]), 1)
        for channel, difference in zip("RGB", mean_differences(tile, oracle)):
            self.assertLess(difference, 3, channel)

    def test_rotation_turns_the_page_and_dark_recolours_it(self):
        query = dict(s=0.5, x=0, y=0)
        upright = self.rgba(self.tile(self.doc, 0, w=306, h=396, t=3, **query))
        turned = self.rgba(self.tile(self.doc, 0, w=396, h=306, r=90, t=4, **query))
        self.assertEqual(turned[:2], (upright[1], upright[0]))
        self.assertTrue(all(d < 3 for d in mean_differences(turned, rotated_clockwise(upright))))
        the_other_way = rotated_clockwise(rotated_clockwise(rotated_clockwise(upright)))
        self.assertTrue(any(d > 3 for d in mean_differences(turned, the_other_way)), "a turn either way matches")
        dark = self.rgba(self.tile(self.doc, 0, w=306, h=396, a="dark", t=5, **query))
        self.assertGreater(mean_level(upright), 200)
        self.assertLess(mean_level(dark), 100)

    def test_cancelled_tiles_answer_409_and_the_others_are_drawn(self):
        # A page at scale 8 in tiles of 1024 pixels; every second ticket is cancelled
        # at once and again each time a tile comes back, while the engine still draws
        # the others. An engine quick enough to have drawn them all gets another round.
        drawn, cancelled = {"status": 200, "kind": None}, {"status": 409, "kind": "cancelled"}
        for round in range(5):
            tickets = [10000 * (round + 1) + i for i in range(24)]
            urls = [harness.tile_url(self.doc, 2, s=8, w=1024, h=1024, x=1024 * (i % 4), y=1024 * (i // 4), t=t)
                    for i, t in enumerate(tickets)]
            answers = self.driver.run_async("""
                const [urls, cancelled] = [arguments[0], arguments[1]];
                const cancel = () => window.__osmira.invoke('cancel_tiles', {tickets: cancelled});
                setTimeout(cancel, 20);
                const all = urls.map(url => fetch(url).then(async r => {
                  cancel();
                  return {status: r.status, kind: r.status === 200 ? null : (await r.json()).kind};
                }, e => ({failed: String(e)})));
                Promise.all(all).then(done);
            """, urls, tickets[::2])
            for index, answer in enumerate(answers):
                self.assertIn(answer, [drawn, cancelled] if index % 2 == 0 else [drawn], index)
            if cancelled in answers:
                return
        self.fail("no tile was cancelled in time in five rounds")


if __name__ == "__main__":
    harness.main()
