"""imageio's readers against Pillow: pictures written by Pillow (and a few BMP layouts it
cannot write, by hand) in many layouts, read by dump_picture and by Pillow, pixel for pixel.

    /usr/bin/python3 pillow_test.py DUMP_PICTURE

Our 16-bit samples are compared at Pillow's depth: 8 bits (the high byte, which is how Pillow
narrows 16-bit samples too), or all 16 for Pillow's 16-bit gray. Colors of wholly transparent
pixels are not compared (a decoder may leave any color there), alpha always is. JPEG may differ
by JPEG_TOLERANCE levels; CMYK is compared with Pillow's CMYK samples put through our rule,
(255 - C) (255 - K) / 255, exactly but for our rounding at 16 bits, since Pillow's own CMYK to
RGB conversion is another rule (255 - C - K).
Pillow reads no PAM, so PAM is compared with the samples written.
"""

import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

DUMP = None
# The largest difference allowed between our JPEG samples and Pillow's, in 8-bit levels. Both
# read through Debian's libjpeg-turbo with its default (accurate integer) transform and smooth
# upsampling, and no difference has been seen, baseline, progressive, 4:2:0, 4:2:2, 4:4:4, gray
# or inside a TIFF.
JPEG_TOLERANCE = 0
# Our CMYK channels are rounded once, at 16 bits.
CMYK_TOLERANCE = 0.5 / 257
WIDTH, HEIGHT = 37, 23


def dump(data):
    """What ReadPicture makes of `data`: (width, height, format, has alpha, RGBA samples)."""
    with tempfile.NamedTemporaryFile(delete=False) as file:
        file.write(data)
    try:
        run = subprocess.run([DUMP, file.name], capture_output=True, check=False)
    finally:
        os.unlink(file.name)
    if run.returncode != 0:
        raise AssertionError(run.stderr.decode())
    line, _, samples = run.stdout.partition(b"\n")
    width, height, name, alpha = line.decode().split(" ")
    values = struct.unpack(">%dH" % (len(samples) // 2), samples)
    pixels = [values[i:i + 4] for i in range(0, len(values), 4)]
    return int(width), int(height), name, alpha == "1", pixels


def picture(mode, seed=0):
    """A picture of gradients and a little pattern in every channel, and a few clear pixels."""
    rgba = Image.new("RGBA", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            alpha = 0 if (x + y + seed) % 11 == 0 else 255 - (x * 7 + y * 3) % 200
            rgba.putpixel((x, y), ((x * 7 + seed) % 256, (y * 11) % 256,
                                   (x * y + 3 * seed) % 256, alpha))
    if mode == "RGBA":
        return rgba
    if mode == "P":
        return rgba.convert("RGB").quantize(16)
    if mode == "LA":
        return rgba.convert("LA")
    if mode == "CMYK":  # with black ink too, which Pillow's own conversion never adds
        return Image.merge("CMYK", rgba.split())
    if mode == "I;16":
        deep = Image.new("I;16", (WIDTH, HEIGHT))
        deep.putdata([(x * 1777 + y * 2903 + seed) % 65536
                      for y in range(HEIGHT) for x in range(WIDTH)])
        return deep
    return rgba.convert("RGB").convert(mode)


def saved(image, file_format, **options):
    out = io.BytesIO()
    image.save(out, file_format, **options)
    return out.getvalue()


class PillowTest(unittest.TestCase):
    def assertSameAsPillow(self, data, name, tolerance=0, cmyk=False):
        width, height, read_as, has_alpha, ours = dump(data)
        theirs = Image.open(io.BytesIO(data))
        theirs.seek(0)
        self.assertEqual((width, height), theirs.size)
        self.assertEqual(read_as, name)
        deep = theirs.mode in ("I;16", "I;16B", "I")
        if cmyk:
            expected = [tuple((255 - c) * (255 - p[3]) / 255 for c in p[:3]) + (255,)
                        for p in theirs.getdata()]
        elif deep:
            expected = [(v, v, v, 65535) for v in theirs.getdata()]
        else:
            expected = list(theirs.convert("RGBA").getdata())
        shift = 0 if deep else 8
        farthest = 0
        for i, (mine, want) in enumerate(zip(ours, expected)):
            self.assertEqual(mine[3] >> shift, want[3], "alpha of pixel %d" % i)
            if want[3] == 0:
                continue
            for channel in range(3):
                got = mine[channel] / 257 if cmyk else mine[channel] >> shift
                farthest = max(farthest, abs(got - want[channel]))
        self.assertLessEqual(farthest, tolerance)
        self.assertEqual(has_alpha, any(p[3] != (65535 if deep else 255) for p in expected))
        return farthest

    def test_png(self):
        for mode in ("RGB", "RGBA", "L", "LA", "P", "1", "I;16"):
            with self.subTest(mode=mode):
                self.assertSameAsPillow(saved(picture(mode), "PNG"), "PNG")
        with self.subTest(mode="P with a transparent index"):
            self.assertSameAsPillow(saved(picture("P"), "PNG", transparency=3), "PNG")

    def test_jpeg(self):
        kinds = {
            "baseline": ("RGB", {}),
            "4:4:4, quality 100": ("RGB", {"quality": 100, "subsampling": 0}),
            "progressive": ("RGB", {"progressive": True}),
            "optimized 4:2:2": ("RGB", {"optimize": True, "subsampling": 1}),
            "gray": ("L", {}),
        }
        farthest = 0
        for kind, (mode, options) in kinds.items():
            with self.subTest(kind=kind):
                data = saved(picture(mode), "JPEG", **options)
                farthest = max(farthest, self.assertSameAsPillow(data, "JPEG", JPEG_TOLERANCE))
        with self.subTest(kind="CMYK, Adobe's inverted samples"):
            data = saved(picture("CMYK"), "JPEG", quality=95)
            self.assertSameAsPillow(data, "JPEG", CMYK_TOLERANCE, cmyk=True)
        print("largest JPEG difference from Pillow: %d levels" % farthest, file=sys.stderr)

    def test_webp(self):
        kinds = {
            "lossy": ("RGB", {"quality": 80}),
            "lossless": ("RGB", {"lossless": True}),
            "lossless with alpha": ("RGBA", {"lossless": True, "exact": True}),
            "lossy with alpha": ("RGBA", {"quality": 90}),
        }
        for kind, (mode, options) in kinds.items():
            with self.subTest(kind=kind):
                self.assertSameAsPillow(saved(picture(mode), "WEBP", **options), "WebP")
        with self.subTest(kind="animated: the first frame"):
            frames = [picture("RGBA"), picture("RGBA", seed=5)]
            data = saved(frames[0], "WEBP", save_all=True, append_images=frames[1:],
                         lossless=True, exact=True, duration=100)
            self.assertSameAsPillow(data, "WebP")

    def test_tiff(self):
        for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"):
            for mode in ("RGB", "RGBA", "L", "LA", "P", "1", "I;16"):
                if compression == "packbits" and mode == "I;16":
                    continue  # Pillow writes no PackBits of 16-bit samples
                with self.subTest(compression=compression, mode=mode):
                    data = saved(picture(mode), "TIFF", compression=compression)
                    self.assertSameAsPillow(data, "TIFF")
        with self.subTest(kind="JPEG inside, YCbCr"):
            data = saved(picture("RGB"), "TIFF", compression="jpeg")
            self.assertSameAsPillow(data, "TIFF", JPEG_TOLERANCE)
        with self.subTest(kind="two pages: the first"):
            data = saved(picture("RGB"), "TIFF", save_all=True,
                         append_images=[picture("RGB", seed=3)], compression="tiff_lzw")
            self.assertSameAsPillow(data, "TIFF")

    def test_gif(self):
        with self.subTest(kind="opaque"):
            self.assertSameAsPillow(saved(picture("P"), "GIF"), "GIF")
        with self.subTest(kind="a transparent index"):
            self.assertSameAsPillow(saved(picture("P"), "GIF", transparency=2), "GIF")
        with self.subTest(kind="animated: the first frame"):
            frames = [picture("P"), picture("P", seed=4)]
            data = saved(frames[0], "GIF", save_all=True, append_images=frames[1:],
                         duration=100, transparency=0)
            self.assertSameAsPillow(data, "GIF")

    def test_bmp(self):
        for mode in ("RGB", "P", "1", "L"):
            with self.subTest(mode=mode):
                self.assertSameAsPillow(saved(picture(mode), "BMP"), "BMP")
        with self.subTest(kind="32 bits, a header of 108 bytes with an alpha mask"):
            self.assertSameAsPillow(bmp_with_alpha(picture("RGBA")), "BMP")

    def test_bmp_rle(self):
        for bits in (8, 4):
            with self.subTest(bits=bits, kind="runs and pixels as they are"):
                data, _ = rle_bmp(picture("P"), bits, gaps=False)
                self.assertSameAsPillow(data, "BMP")
            # Pillow 9.4 reads a move's two bytes twice, and an odd number of 4-bit pixels as
            # they are one short: the picture written is the reference for these.
            with self.subTest(bits=bits, kind="a move, an early end of row, odd pixels as they are"):
                image = picture("P")
                data, skipped = rle_bmp(image, bits, gaps=True)
                _, _, read_as, has_alpha, ours = dump(data)
                self.assertEqual(read_as, "BMP")
                self.assertTrue(has_alpha)
                palette = image.getpalette()
                for i, mine in enumerate(ours):
                    if i in skipped:
                        self.assertEqual(mine[3], 0, "pixel %d, never written, is clear" % i)
                        continue
                    index = image.getpixel((i % WIDTH, i // WIDTH)) % (1 << bits)
                    self.assertEqual(tuple(v >> 8 for v in mine),
                                     tuple(palette[3 * index:3 * index + 3]) + (255,),
                                     "pixel %d" % i)

    def test_pam(self):
        source = picture("RGBA")
        for tuple_type, mode, depth in (("RGB_ALPHA", "RGBA", 4), ("RGB", "RGB", 3),
                                        ("GRAYSCALE", "L", 1), ("GRAYSCALE_ALPHA", "LA", 2)):
            with self.subTest(tuple_type=tuple_type):
                image = source.convert(mode)
                header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (
                    WIDTH, HEIGHT, depth, tuple_type)
                data = header.encode() + image.tobytes()
                width, height, read_as, _, ours = dump(data)
                self.assertEqual((width, height, read_as), (WIDTH, HEIGHT, "PAM"))
                self.assertEqual([tuple(v >> 8 for v in p) for p in ours],
                                 list(image.convert("RGBA").getdata()))


def bmp_with_alpha(image):
    """A 32-bit BI_BITFIELDS BMP with a 108-byte header whose masks include alpha."""
    rows = b"".join(
        b"".join(struct.pack("<BBBB", b, g, r, a)
                 for r, g, b, a in (image.getpixel((x, y)) for x in range(WIDTH)))
        for y in reversed(range(HEIGHT)))
    header = struct.pack("<IiiHHIIiiII", 108, WIDTH, HEIGHT, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
    header += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"sRGB" + bytes(48)
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + header + rows


def rle_bmp(image, bits, gaps):
    """`image` (mode P) as an RLE8 or RLE4 BMP made by hand: runs where pixels repeat, pixels
    as they are elsewhere, and with `gaps` a move over a few pixels of the second row, an early
    end of the fourth and odd counts of pixels as they are; with the indexes of the pixels
    never written (top row first)."""
    indexes = [image.getpixel((x, y)) % (1 << bits) for y in range(HEIGHT) for x in range(WIDTH)]
    palette = image.getpalette()[:3 * (1 << bits)]
    palette += [0] * (3 * (1 << bits) - len(palette))
    data, skipped = bytearray(), set()
    for row in range(HEIGHT):  # bottom row first
        y = HEIGHT - 1 - row
        line = indexes[y * WIDTH:(y + 1) * WIDTH]
        x = 0
        if gaps and row == 1:  # a move 5 to the right
            data += bytes([0, 2, 5, 0])
            skipped.update(y * WIDTH + k for k in range(5))
            x = 5
        end = WIDTH - 6 if gaps and row == 3 else WIDTH
        while x < end:
            run = 1
            while x + run < end and run < 255 and line[x + run] == line[x]:
                run += 1
            count = min(end - x, 21 if gaps else 20)
            if bits == 4 and not gaps:
                count -= count % 2
            if run >= 3 or count < 4:
                value = line[x] if bits == 8 else line[x] << 4 | line[x]
                data += bytes([run, value])
                x += run
                continue
            chunk = line[x:x + count]
            packed = bytes(chunk) if bits == 8 else bytes(
                chunk[i] << 4 | (chunk[i + 1] if i + 1 < count else 0) for i in range(0, count, 2))
            data += bytes([0, count]) + packed + bytes(len(packed) % 2)
            x += count
        skipped.update(y * WIDTH + k for k in range(end, WIDTH))
        data += bytes([0, 0])
    data += bytes([0, 1])
    colors = b"".join(struct.pack("<BBBB", palette[3 * i + 2], palette[3 * i + 1],
                                  palette[3 * i], 0) for i in range(1 << bits))
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, bits, 1 if bits == 8 else 2,
                         len(data), 2835, 2835, 1 << bits, 0)
    offset = 14 + len(header) + len(colors)
    return (b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + colors +
            bytes(data)), skipped


if __name__ == "__main__":
    DUMP = sys.argv.pop(1)
    unittest.main()
