#!/usr/bin/env python3
"""The Debian package, as its users get it: lintian finds nothing it does not explain;
`apt-get install ./spiqlm_*.deb` gives a desktop where the system's own gdk-pixbuf loader cache,
MIME database, thumbnailer and Qt find QLM pictures, through Debian's triggers alone; and
`apt-get purge` takes every trace away again.

It changes the machine it runs on, so it runs only as root, and only where no spiqlm package is
installed already; elsewhere it says why and exits 77, which ctest reports as skipped.

usage: deb_test.py PREFIX CPACK_CONFIG
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import desktop

from PIL import Image

SKIPPED = 77
CPACK_CONFIG = None
QUERY_LOADERS = glob.glob('/usr/lib/*/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders')


def run(*command, check=True, env=None):
    result = subprocess.run(list(command), capture_output=True, text=True, timeout=600,
                            stdin=subprocess.DEVNULL, env=env)
    if check and result.returncode != 0:
        raise AssertionError('%s exited %d:\n%s%s' % (' '.join(command), result.returncode,
                                                     result.stdout, result.stderr))
    return result


def why_not_here():
    if os.geteuid() != 0:
        return 'installing a package needs root; run as root to include this test'
    if not shutil.which('apt-get') or not shutil.which('bwrap') or not QUERY_LOADERS:
        return 'apt-get, bwrap or gdk-pixbuf-query-loaders is missing'
    if run('dpkg-query', '-W', '-f=${Status}', 'spiqlm', check=False).stdout.strip():
        return 'a spiqlm package is on this machine already; the test would replace it'
    return None


def plain_environment(home):
    """A user's environment with nothing of the tests' private desktop in it."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(('XDG_', 'GDK_PIXBUF', 'QT_'))}
    env.update(HOME=home, PATH='/usr/bin:/bin', QT_QPA_PLATFORM='offscreen')
    return env


def sandboxed(command, input_path, output_dir):
    """`command` as GNOME's thumbnail factory runs a thumbnailer: in a bubblewrap sandbox that
    sees /usr and nothing of the user's but the input file and a folder for the output."""
    return ['bwrap', '--ro-bind', '/usr', '/usr', '--ro-bind-try', '/etc/ld.so.cache',
            '/etc/ld.so.cache', '--symlink', 'usr/lib', '/lib', '--symlink', 'usr/lib64',
            '/lib64', '--symlink', 'usr/bin', '/bin', '--symlink', 'usr/sbin', '/sbin',
            '--proc', '/proc', '--dev', '/dev', '--chdir', '/', '--unshare-all',
            '--die-with-parent', '--clearenv', '--setenv', 'PATH', '/usr/bin:/bin',
            '--bind', output_dir, '/tmp', '--ro-bind', input_path, '/tmp/input.qlm', *command]


READ_WITH_GDK_PIXBUF = '''
import sys, gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
print(p.get_width(), p.get_height(), p.get_pixels()[:3].hex())
'''
READ_WITH_QT = '''
import sys
from PyQt%s.QtGui import QImage, QImageReader
image = QImageReader(sys.argv[1]).read()
print(image.width(), image.height(), "%%06x" %% (image.pixel(0, 0) & 0xFFFFFF))
'''


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = cls.scratch.name
        run('cpack', '--config', CPACK_CONFIG, '-B', cls.dir)
        found = glob.glob(os.path.join(cls.dir, 'spiqlm_*.deb'))
        assert len(found) == 1, found
        cls.deb = found[0]
        cls.picture = os.path.join(cls.dir, 'picture.qlm')
        with open(cls.picture, 'wb') as f:
            f.write(desktop.qlm(300, 200))
        _, _, rgb = desktop.rgb_of(desktop.qlm(300, 200))
        cls.first_pixel = rgb[:3].hex()

    @classmethod
    def tearDownClass(cls):
        run('apt-get', 'purge', '-y', 'spiqlm', check=False)
        cls.scratch.cleanup()

    def test_lintian_is_clean_but_for_the_explained_overrides(self):
        result = run('lintian', '--fail-on', 'warning', self.deb, check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), '')

    def test_installed_the_system_finds_qlm_and_purged_nothing_is_left(self):
        run('apt-get', 'install', '-y', '--no-install-recommends', self.deb)
        files = run('dpkg-query', '-L', 'spiqlm').stdout.split()
        home = tempfile.mkdtemp(dir=self.dir)
        env = plain_environment(home)
        self.assertIn('libpixbufloader-qlm.so', run(QUERY_LOADERS[0]).stdout)
        cache = run('pkg-config', '--variable=gdk_pixbuf_cache_file', 'gdk-pixbuf-2.0').stdout
        with open(cache.strip()) as f:
            self.assertIn('"qlm"', f.read())  # the trigger rewrote it
        self.assertEqual(run('xdg-mime', 'query', 'filetype', self.picture,
                             env=env).stdout.strip(), 'image/x-qlm')
        want = '300 200 %s' % self.first_pixel
        self.assertEqual(run('/usr/bin/python3', '-c', READ_WITH_GDK_PIXBUF, self.picture,
                             env=env).stdout.strip(), want)
        for major in (5, 6):
            self.assertEqual(run('/usr/bin/python3', '-c', READ_WITH_QT % major, self.picture,
                                 env=env).stdout.strip(), want, major)
        # The installed entry's Exec line, in GNOME's sandbox.
        entry = desktop.thumbnailer_entry('/usr/share/thumbnailers/qlm.thumbnailer')
        out = tempfile.mkdtemp(dir=self.dir)
        run(*sandboxed(desktop.thumbnailer_command(entry, 128, '/tmp/input.qlm',
                                                   '/tmp/thumbnail.png'), self.picture, out))
        with Image.open(os.path.join(out, 'thumbnail.png')) as image:
            self.assertEqual(image.size, (128, 85))

        run('apt-get', 'purge', '-y', 'spiqlm')
        self.assertEqual(run('dpkg-query', '-W', '-f=${Status}', 'spiqlm',
                             check=False).stdout.strip(), '')
        left = [path for path in files if os.path.isfile(path) or os.path.islink(path)]
        self.assertEqual(left, [])
        self.assertNotIn('libpixbufloader-qlm.so', run(QUERY_LOADERS[0]).stdout)
        with open(cache.strip()) as f:
            self.assertNotIn('"qlm"', f.read())
        self.assertFalse(os.path.exists('/usr/share/mime/image/x-qlm.xml'))
        self.assertNotEqual(run('xdg-mime', 'query', 'filetype', self.picture,
                                env=env).stdout.strip(), 'image/x-qlm')


if __name__ == '__main__':
    reason = why_not_here()
    if reason:
        print('skipped: ' + reason)
        sys.exit(SKIPPED)
    CPACK_CONFIG = sys.argv.pop(2)
    desktop.main()
