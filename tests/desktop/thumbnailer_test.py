#!/usr/bin/env python3
"""Thumbnails of QLM files as file managers make them: the installed .thumbnailer's own Exec
line, run as GNOME's and Xfce's thumbnail factories run it, and gdk-pixbuf-thumbnailer through
our loader. Each gives a PNG that fits the size asked for, aspect kept, with the picture's
colors where its blocks are solid.
"""
import os
import shlex
import shutil
import struct
import sys

import desktop

from PIL import Image

import gi
gi.require_version('Gio', '2.0')

# Four solid blocks, so that any area average keeps each block's color inside it.
BLOCKS = [0xFFFE, 0xF800, 0x07C0, 0x003E]  # white, green, red, blue


def blocks_qlm(width, height):
    words = [BLOCKS[(y * 2 // height) * 2 + (x * 2 // width)]
             for y in range(height) for x in range(width)]
    return desktop.qlm(width, height, words)


class Thumbnails(desktop.DesktopCase):
    def entry(self):
        return desktop.thumbnailer_entry(desktop.installed('share/thumbnailers/qlm.thumbnailer'))

    def assertThumbnail(self, png, width, height, size):
        with Image.open(png) as image:
            image = image.convert('RGB')
            # Fits the box, keeps the aspect ratio (to a pixel), never enlarges.
            want = (width, height) if max(width, height) <= size else (
                (size, max(1, round(height * size / width))) if width >= height else
                (max(1, round(width * size / height)), size))
            self.assertEqual(image.size, want)
            w, h = image.size
            for block, (x, y) in enumerate(((w // 4, h // 4), (3 * w // 4, h // 4),
                                            (w // 4, 3 * h // 4), (3 * w // 4, 3 * h // 4))):
                _, _, rgb = desktop.rgb_of(desktop.qlm(1, 1, [BLOCKS[block]]))
                self.assertEqual(image.getpixel((x, y)), tuple(rgb), (png, x, y))

    def test_the_entry_names_the_type_and_a_program_on_path_by_name_alone(self):
        entry = self.entry()
        self.assertEqual(entry['MimeType'], 'image/x-qlm;')
        # GNOME's sandbox sees /usr alone: the program is looked up on PATH there, never a path
        # of the machine that built the package.
        self.assertEqual(entry['TryExec'], 'spihost')
        self.assertEqual(shlex.split(entry['Exec'])[0], 'spihost')
        self.assertEqual(shutil.which('spihost'), os.path.join(desktop.PREFIX, 'bin', 'spihost'))

    def test_the_exec_line_as_a_file_manager_runs_it(self):
        entry = self.entry()
        for (width, height), size in (((512, 512), 128), ((474, 300), 256), ((257, 511), 128),
                                      ((4, 256), 128), ((33, 7), 128), ((8, 8), 256)):
            with self.subTest(size='%dx%d at %d' % (width, height, size)):
                source = self.path('in %dx%d.qlm' % (width, height), blocks_qlm(width, height))
                # The factories hand over an empty temporary file to write.
                output = self.path('out-%dx%d.png' % (width, height), b'')
                result = self.run_program(
                    *desktop.thumbnailer_command(entry, size, source, output))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertThumbnail(output, width, height, size)

    def test_gdk_pixbuf_thumbnailer_through_our_loader(self):
        from gi.repository import Gio
        for (width, height), size in (((512, 512), 128), ((474, 300), 128), ((257, 300), 64)):
            with self.subTest(size='%dx%d at %d' % (width, height, size)):
                data = blocks_qlm(width, height)
                source = self.path('p%dx%d.qlm' % (width, height), data)
                output = self.path('p%dx%d.png' % (width, height))
                result = self.run_program('gdk-pixbuf-thumbnailer', '-s', str(size), source,
                                          output)
                # gdk-pixbuf-thumbnailer 2.42.10 (Debian 12) loads with
                # gdk_pixbuf_new_from_file_at_size, which types by content first: bytes that
                # match TGA's weak rules (257 x 300 does) go to the TGA loader, which refuses
                # them. Later ones type by name first and reach ours. Never a wrong picture.
                _, uncertain = Gio.content_type_guess(None, data[:4096])
                if not uncertain and result.returncode != 0:
                    self.assertIn('TGA', result.stderr)
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertThumbnail(output, width, height, size)

    def test_a_broken_file_gives_no_thumbnail_and_a_failure(self):
        entry = self.entry()
        for name, content in sorted(desktop.bad_files().items()):
            if name in ('png_named_qlm', 'bmp_named_qlm'):
                continue  # spihost reads every format it knows, whatever the name says
            with self.subTest(name):
                source = self.path(name + '.qlm', content)
                output = self.path(name + '.png', b'')
                result = self.run_program(*desktop.thumbnailer_command(entry, 128, source, output))
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(os.path.getsize(output), 0)


if __name__ == '__main__':
    sys.path.insert(0, os.path.dirname(__file__))
    desktop.main()
