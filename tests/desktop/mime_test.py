#!/usr/bin/env python3
"""The installed type makes a QLM file image/x-qlm by its name, whatever its bytes look like,
for GLib (which gdk-pixbuf, Nautilus and Eye of GNOME ask) and for xdg-mime; and it claims no
other format's file by content.
"""
import os
import sys

import desktop

import gi
gi.require_version('Gio', '2.0')


class TypeByName(desktop.DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        from gi.repository import Gio
        cls.Gio = Gio

    def content_type(self, path):
        info = self.Gio.File.new_for_path(path).query_info('standard::content-type', 0, None)
        return info.get_content_type()

    def test_every_size_is_qlm_by_its_name_though_some_look_like_tga(self):
        for width, height in desktop.SIZES:
            with self.subTest(size='%dx%d' % (width, height)):
                path = self.path('p_%dx%d.qlm' % (width, height), desktop.qlm(width, height))
                self.assertEqual(self.content_type(path), 'image/x-qlm')
                self.assertEqual(self.Gio.content_type_get_description('image/x-qlm'),
                                 'QLM image')

    def test_xdg_mime_says_image_x_qlm(self):
        path = self.path('x.qlm', desktop.qlm(257, 300))
        result = self.run_program('xdg-mime', 'query', 'filetype', path)
        self.assertEqual((result.returncode, result.stdout.strip()), (0, 'image/x-qlm'),
                         result.stderr)

    def test_other_formats_keep_their_types(self):
        # No magic rule: a QLM-sized file named otherwise is not claimed by content.
        png = desktop.foreign_files()['png_named_qlm']
        self.assertEqual(self.content_type(self.path('a.png', png)), 'image/png')
        self.assertNotEqual(self.content_type(self.path('p.bin', desktop.qlm(3, 5))),
                            'image/x-qlm')


if __name__ == '__main__':
    sys.path.insert(0, os.path.dirname(__file__))
    desktop.main()
