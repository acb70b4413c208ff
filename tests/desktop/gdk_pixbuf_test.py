#!/usr/bin/env python3
"""The QLM loader as GTK programs use it, through GdkPixbuf in this process with the private
loaders.cache: whole files, scaled loads, the size alone, data fed in pieces, the bad files, and
saving. Pixels are compared with desktop.rgb_of(), which reads the format without libqlm.

gdk-pixbuf types data by content before its name: the sizes whose first bytes match one of
shared-mime-info's TGA rules go to the TGA loader whatever they are called (see docs/desktop.md),
so where a test lets gdk-pixbuf choose, it asks GLib first whether other bytes claim the file.
"""
import os
import random
import struct
import sys

import desktop

import gi
gi.require_version('GdkPixbuf', '2.0')
gi.require_version('Gio', '2.0')

SCALED = [(1, 1, 1, 1), (33, 7, 16, 16), (474, 300, 100, 100), (512, 512, 64, 128)]


class Loader(desktop.DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Only now: gdk-pixbuf reads GDK_PIXBUF_MODULE_FILE once, on first use.
        from gi.repository import GdkPixbuf, Gio, GLib
        cls.GdkPixbuf, cls.Gio, cls.GLib = GdkPixbuf, Gio, GLib

    def rgb(self, pixbuf):
        """The pixbuf's pixels as red-green-blue rows without the rowstride's padding."""
        self.assertEqual((pixbuf.get_n_channels(), pixbuf.get_bits_per_sample()), (3, 8))
        data, stride = pixbuf.read_pixel_bytes().get_data(), pixbuf.get_rowstride()
        row = 3 * pixbuf.get_width()
        return b''.join(data[y * stride:y * stride + row] for y in range(pixbuf.get_height()))

    def assertPixels(self, pixbuf, data):
        width, height, rgb = desktop.rgb_of(data)
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (width, height))
        self.assertTrue(self.rgb(pixbuf) == rgb, 'pixels differ from the file\'s')

    def feed(self, loader, data, seed):
        """Writes `data` in pieces of random lengths, 0 to a few rows, then closes."""
        rng = random.Random(seed)
        at = 0
        while at < len(data):
            step = rng.choice((0, 1, 2, 3, rng.randrange(1, 3000)))
            loader.write(data[at:at + step])
            at += step
        loader.close()
        return loader.get_pixbuf()

    def claimed_by_another_format(self, data):
        _, uncertain = self.Gio.content_type_guess(None, data[:4096])
        return not uncertain

    def pictures(self):
        """Every size with pixels: gdk-pixbuf has no empty pixbuf (0 x N is tested apart)."""
        for width, height in desktop.SIZES:
            if width and height:
                yield width, height, desktop.qlm(width, height)

    def test_the_format_is_listed_writable_with_its_type(self):
        formats = {f.get_name(): f for f in self.GdkPixbuf.Pixbuf.get_formats()}
        qlm = formats['qlm']
        self.assertEqual(qlm.get_mime_types(), ['image/x-qlm'])
        self.assertEqual(qlm.get_extensions(), ['qlm'])
        self.assertEqual(qlm.get_description(), 'QLM image')
        self.assertTrue(qlm.is_writable())
        self.assertFalse(qlm.is_scalable())
        self.assertTrue(qlm.is_save_option_supported('dither'))
        self.assertFalse(qlm.is_save_option_supported('quality'))

    def test_every_size_in_pieces_typed_by_name_and_by_mime_type(self):
        for width, height, data in self.pictures():
            with self.subTest(size='%dx%d' % (width, height)):
                seed = width * 1000 + height
                self.assertPixels(self.feed(self.GdkPixbuf.PixbufLoader.new_with_type('qlm'),
                                            data, seed), data)
                loader = self.GdkPixbuf.PixbufLoader.new_with_mime_type('image/x-qlm')
                self.assertPixels(self.feed(loader, data, seed + 1), data)

    def test_from_file_and_a_nameless_stream_where_no_other_format_claims_the_bytes(self):
        for width, height, data in self.pictures():
            with self.subTest(size='%dx%d' % (width, height)):
                path = self.path('p%dx%d.qlm' % (width, height), data)
                if not self.claimed_by_another_format(data):
                    self.assertPixels(self.GdkPixbuf.Pixbuf.new_from_file(path), data)
                    info, w, h = self.GdkPixbuf.Pixbuf.get_file_info(path)
                    self.assertEqual((info.get_name(), w, h), ('qlm', width, height))
                    # Without a name there is nothing to type the data by: no loader is found.
                    with self.assertRaises(self.GLib.Error):
                        self.feed(self.GdkPixbuf.PixbufLoader(), data, width)
                    continue
                # TGA's rules match: its loader is handed the file. Whatever it makes of it, it
                # is never a picture other than the file's.
                try:
                    pixbuf = self.GdkPixbuf.Pixbuf.new_from_file(path)
                except self.GLib.Error as error:
                    self.assertIn('TGA', error.message)
                else:
                    self.assertPixels(pixbuf, data)

    def test_scaled_loads_fit_the_box_asked_for(self):
        for width, height, box_width, box_height in SCALED:
            with self.subTest(size='%dx%d in %dx%d' % (width, height, box_width, box_height)):
                data = desktop.qlm(width, height)
                path = self.path('s%dx%d.qlm' % (width, height), data)
                pixbuf = self.GdkPixbuf.Pixbuf.new_from_file_at_size(path, box_width, box_height)
                scale = min(box_width / width, box_height / height)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()),
                                 (max(1, round(width * scale)), max(1, round(height * scale))))

    def test_asking_for_the_size_alone_stops_after_the_header(self):
        # As get_file_info does: size-prepared sets 0 x 0, and nothing more is decoded, so no
        # pixbuf is made, and what follows the header, trailing bytes included, is not judged.
        for data in (desktop.qlm(257, 300), desktop.qlm(3, 5) + b'trailing'):
            loader = self.GdkPixbuf.PixbufLoader.new_with_type('qlm')
            sizes = []

            def only_the_size(loader, width, height):
                sizes.append((width, height))
                loader.set_size(0, 0)
            loader.connect('size-prepared', only_the_size)
            self.feed(loader, data, 7)
            self.assertEqual(sizes, [struct.unpack('>HH', data[:4])])
            self.assertIsNone(loader.get_pixbuf())

    def test_bad_files_give_an_error_with_the_reason(self):
        reasons = {
            'truncated_by_one_byte': 'file is 43 bytes; a 5 x 4 QLM image is 44 bytes (truncated)',
            'truncated_in_the_header': 'file is 3 bytes; a QLM image has at least its 4-byte',
            'header_only': 'file is 4 bytes; a 5 x 4 QLM image is 44 bytes (truncated)',
            'padded_by_one_byte': 'a 5 x 4 QLM image is 44 bytes (trailing bytes)',
            'padded_by_a_row': 'a 5 x 4 QLM image is 44 bytes (trailing bytes)',
            'width_above_512': 'header says 513 x 1; the largest is 512 x 512',
            'height_above_512': 'header says 1 x 513; the largest is 512 x 512',
            'sides_of_65535': 'header says 65,535 x 65,535; the largest is 512 x 512',
            'png_named_qlm': 'the largest is 512 x 512',
            'bmp_named_qlm': 'header says 16,973 x 14,848',
            'empty': 'file is 0 bytes',
            'text': 'the largest is 512 x 512',
        }
        files = desktop.bad_files()
        self.assertEqual(sorted(files), sorted(reasons))
        for name, content in sorted(files.items()):
            for seed in range(3):
                with self.subTest(name, seed=seed):
                    loader = self.GdkPixbuf.PixbufLoader.new_with_type('qlm')
                    with self.assertRaises(self.GLib.Error) as raised:
                        self.feed(loader, content, seed)
                    self.assertIn(reasons[name], raised.exception.message)
                    self.assertTrue(raised.exception.matches(self.GdkPixbuf.PixbufError.quark(),
                                                             self.GdkPixbuf.PixbufError.CORRUPT_IMAGE))

    def test_pictures_of_no_pixels_are_refused_in_words(self):
        for width, height in desktop.SIZES:
            if width and height:
                continue
            with self.subTest(size='%dx%d' % (width, height)):
                loader = self.GdkPixbuf.PixbufLoader.new_with_type('qlm')
                with self.assertRaises(self.GLib.Error) as raised:
                    self.feed(loader, desktop.qlm(width, height), 0)
                self.assertIn('has no pixels', raised.exception.message)

    def test_a_file_that_ends_early_keeps_the_rows_that_came_and_black_for_the_rest(self):
        data = desktop.qlm(33, 7)
        cut = 4 + 2 * 33 * 4 + 2 * 10 + 1  # four rows, ten pixels and a byte of the eleventh
        loader = self.GdkPixbuf.PixbufLoader.new_with_type('qlm')
        updated = []
        loader.connect('area-updated', lambda loader, x, y, w, h: updated.append((x, y, w, h)))
        with self.assertRaises(self.GLib.Error):
            self.feed(loader, data[:cut], 5)
        _, _, rgb = desktop.rgb_of(data)
        kept = 3 * (33 * 4 + 10)
        got = self.rgb(loader.get_pixbuf())
        self.assertEqual(got[:kept], rgb[:kept])
        self.assertEqual(got[kept:], bytes(len(rgb) - kept))
        # Every row was announced once: the four that came as they came, then the rest.
        rows = sorted(r for _, y, _, h in updated for r in range(y, y + h))
        self.assertEqual(rows, list(range(7)))

    def save(self, pixbuf, keys=(), values=()):
        ok, data = pixbuf.save_to_bufferv('qlm', list(keys), list(values))
        self.assertTrue(ok)
        return data

    def pixbuf_of(self, rgb, width, height, alpha=False):
        """A pixbuf of `rgb` rows, with a rowstride padded as gdk_pixbuf_new pads it."""
        channels = 4 if alpha else 3
        stride = (width * channels + 3) & ~3
        rows = b''
        for y in range(height):
            row = rgb[3 * width * y:3 * width * (y + 1)]
            if alpha:
                row = b''.join(row[i:i + 3] + b'\x80' for i in range(0, len(row), 3))
            rows += row + b'\xee' * (stride - len(row))
        return self.GdkPixbuf.Pixbuf.new_from_bytes(self.GLib.Bytes.new(rows),
                                                    self.GdkPixbuf.Colorspace.RGB, alpha, 8,
                                                    width, height, stride)

    def test_saving_colors_a_qlm_image_shows_gives_them_back(self):
        for (width, height), alpha, options in (((33, 7), False, ()), ((5, 3), True, ()),
                                                ((257, 300), False, (('dither',), ('yes',))),
                                                ((1, 1), True, (('dither',), ('no',)))):
            with self.subTest(size='%dx%d' % (width, height), alpha=alpha, options=options):
                data = desktop.qlm(width, height)
                _, _, rgb = desktop.rgb_of(data)
                saved = self.save(self.pixbuf_of(rgb, width, height, alpha), *options)
                self.assertEqual(len(saved), len(data))
                self.assertEqual(desktop.rgb_of(saved), (width, height, rgb))

    def test_dither_is_passed_on_and_checked(self):
        ramp = bytes(v for x in range(64) for v in (x, x * 2, 255 - x)) * 8
        pixbuf = self.pixbuf_of(ramp, 64, 8)
        plain = self.save(pixbuf)
        self.assertEqual(self.save(pixbuf, ['dither'], ['no']), plain)
        self.assertEqual(self.save(pixbuf, ['dither'], ['0']), plain)
        dithered = self.save(pixbuf, ['dither'], ['yes'])
        self.assertNotEqual(dithered, plain)
        self.assertEqual(self.save(pixbuf, ['dither'], ['1']), dithered)
        with self.assertRaises(self.GLib.Error) as raised:
            self.save(pixbuf, ['dither'], ['maybe'])
        self.assertTrue(raised.exception.matches(self.GdkPixbuf.PixbufError.quark(),
                                                 self.GdkPixbuf.PixbufError.BAD_OPTION))

    def test_a_picture_larger_than_512_is_not_saved(self):
        for width, height in ((513, 1), (1, 513)):
            pixbuf = self.GdkPixbuf.Pixbuf.new(self.GdkPixbuf.Colorspace.RGB, False, 8, width,
                                               height)
            with self.assertRaises(self.GLib.Error) as raised:
                self.save(pixbuf)
            self.assertIn('512 x 512 at most', raised.exception.message)

    def test_save_to_a_file_and_to_a_callback_then_load_again(self):
        data = desktop.qlm(474, 3)
        _, _, rgb = desktop.rgb_of(data)
        pixbuf = self.pixbuf_of(rgb, 474, 3)
        path = self.path('saved.qlm')
        self.assertTrue(pixbuf.savev(path, 'qlm', [], []))
        self.assertPixels(self.GdkPixbuf.Pixbuf.new_from_file(path), data)
        pieces = []

        def take(buffer, *count_and_user_data):
            pieces.append(bytes(buffer))
            return True
        self.assertTrue(pixbuf.save_to_callbackv(take, None, 'qlm', [], []))
        with open(path, 'rb') as f:
            self.assertEqual(b''.join(pieces), f.read())


if __name__ == '__main__':
    sys.path.insert(0, os.path.dirname(__file__))
    desktop.main()
