#!/usr/bin/env python3
"""Real viewers show a QLM picture: Eye of GNOME through our gdk-pixbuf loader, and qimgv (a Qt 5
viewer) through our Qt plug-in, each opened on the bundled sample under Xvfb. The test waits
until every pixel of the picture, as computed here from the file, stands in a screenshot of the
screen at 100%, and keeps the screenshot in OUT (docs/ shows them).

usage: viewers_test.py PREFIX SAMPLE OUT
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import desktop

SAMPLE = OUT = None
SCREEN = (1280, 1024)


def found_at(screen, screen_width, picture, width, height):
    """Where the picture stands in the screen, both red-green-blue bytes, or None."""
    first = picture[:width * 3]
    row_bytes = screen_width * 3
    for top in range(len(screen) // row_bytes - height + 1):
        row = screen[top * row_bytes:(top + 1) * row_bytes]
        at = row.find(first)
        while at >= 0:
            if at % 3 == 0 and all(
                    screen[(top + y) * row_bytes + at:(top + y) * row_bytes + at + width * 3] ==
                    picture[y * width * 3:(y + 1) * width * 3] for y in range(1, height)):
                return at // 3, top
            at = row.find(first, at + 1)
    return None


class Viewers(desktop.DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        read, write = os.pipe()
        cls.xvfb = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write), '-screen', '0', '%dx%dx24' % SCREEN,
             '-nolisten', 'tcp'], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            os.environ['DISPLAY'] = ':' + f.readline().strip()
        with open(SAMPLE, 'rb') as f:
            cls.width, cls.height, cls.rgb = desktop.rgb_of(f.read())

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()
        super().tearDownClass()

    def screenshot(self, path):
        subprocess.run(['import-im6.q16', '-window', 'root', path], check=True, timeout=30)
        ppm = subprocess.run(['convert-im6.q16', path, '-depth', '8', 'rgb:-'], check=True,
                             capture_output=True, timeout=30).stdout
        return ppm

    def assertShows(self, name, command, env):
        picture = self.path('logo.qlm')
        shutil.copyfile(SAMPLE, picture)
        viewer = subprocess.Popen(['dbus-run-session', '--', *command, picture], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  start_new_session=True)
        shot = os.path.join(OUT, name + '.png')
        try:
            deadline = time.monotonic() + 60
            while True:
                time.sleep(1)
                screen = self.screenshot(shot)
                where = found_at(screen, SCREEN[0], self.rgb, self.width, self.height)
                if where or time.monotonic() > deadline or viewer.poll() is not None:
                    break
        finally:
            os.killpg(viewer.pid, signal.SIGTERM)
            _, errors = viewer.communicate(timeout=30)
        self.assertIsNotNone(where, '%s never showed the picture (see %s):\n%s' %
                             (name, shot, errors.decode(errors='replace')[-3000:]))

    def test_eye_of_gnome_shows_it_through_the_gdk_pixbuf_loader(self):
        self.assertShows('eog', ['eog'], dict(os.environ))

    def test_qimgv_shows_it_through_the_qt_plugin(self):
        env = dict(os.environ, QT_PLUGIN_PATH=desktop.qt_plugin_path(5))
        self.assertShows('qimgv', ['qimgv'], env)


if __name__ == '__main__':
    OUT = os.path.abspath(sys.argv.pop(3))
    SAMPLE = os.path.abspath(sys.argv.pop(2))
    os.makedirs(OUT, exist_ok=True)
    desktop.main()
