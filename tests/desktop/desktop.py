"""What the desktop tests share: QLM files and their pixels computed here from the format alone
(not through libqlm), the table of sizes every client is tried on, the bad files, and the
private desktop they run in.

Each test file runs as: /usr/bin/python3 FILE_test.py PREFIX
  PREFIX: an install of the project made by prefix.py, with loaders.cache and share/mime beside
  it; the tests touch nothing of the system's, and their own files go in a scratch folder.
"""
import configparser
import glob
import os
import random
import shlex
import struct
import subprocess
import tempfile
import unittest
import zlib

PREFIX = None

# Every client is tried on these. shared-mime-info's weak TGA rules match width 1 or 257 with a
# height of 256 to 511, and 256 x 512 or 512 x 512 (byte 16 then looks like a TGA depth); width
# 474 starts with ImageMagick's SGI magic. Odd widths leave a tail after every vector step.
SIZES = [(1, 1), (0, 0), (0, 7), (7, 0), (3, 5), (33, 7), (1, 256), (1, 511), (257, 256),
         (257, 300), (257, 511), (256, 512), (512, 512), (474, 3), (474, 300), (511, 2)]


def words_for(width, height):
    """Pixel words of every value's kind, the same each run for a size."""
    rng = random.Random(width * 1000 + height)
    return [rng.randrange(0x10000) for _ in range(width * height)]


def qlm(width, height, words=None):
    words = words_for(width, height) if words is None else words
    return struct.pack('>HH', width, height) + struct.pack('>%dH' % len(words), *words)


def rgb_of(data):
    """(width, height, red-green-blue bytes, rows top first) of a well-formed QLM file."""
    width, height = struct.unpack('>HH', data[:4])
    words = struct.unpack('>%dH' % (width * height), data[4:4 + 2 * width * height])
    out = bytearray()
    for word in words:
        # Green in the top 5 bits, then red, then blue; bit 0 is not part of the color.
        for field in ((word >> 6) & 31, word >> 11, (word >> 1) & 31):
            out.append((field << 3) | (field >> 2))
    return width, height, bytes(out)


def foreign_files():
    """Files of other formats, and of none, that a QLM reader must refuse: name -> bytes."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data)))
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 6, 0, 0, 0)) +
           chunk(b'IDAT', zlib.compress(b'\0\xff\0\0\xff')) + chunk(b'IEND', b''))
    bmp = (b'BM' + struct.pack('<IHHI', 58, 0, 0, 54) +
           struct.pack('<IiiHHIIiiII', 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0) + b'\0\0\xff\0')
    return {'png_named_qlm': png, 'bmp_named_qlm': bmp, 'empty': b'', 'text': b'hello\n'}


def bad_files():
    """Files that look like QLM but break its rules: name -> bytes. Each must be refused."""
    good = qlm(5, 4)
    files = {
        'truncated_by_one_byte': good[:-1],
        'truncated_in_the_header': good[:3],
        'header_only': good[:4],
        'padded_by_one_byte': good + b'\0',
        'padded_by_a_row': good + bytes(10),
        'width_above_512': qlm(513, 1),
        'height_above_512': qlm(1, 513),
        'sides_of_65535': struct.pack('>HH', 0xFFFF, 0xFFFF) + bytes(64),
    }
    files.update(foreign_files())
    return files


def thumbnailer_entry(path):
    """The [Thumbnailer Entry] section of the .thumbnailer file at `path`."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser['Thumbnailer Entry']


def thumbnailer_command(entry, size, source, output):
    """The entry's Exec line as a thumbnail factory runs it, its fields filled in."""
    fields = {'%s': str(size), '%i': source, '%o': output, '%u': 'file://' + source}
    return [fields.get(arg, arg) for arg in shlex.split(entry['Exec'])]


def loader_cache():
    return os.path.join(PREFIX, 'loaders.cache')


def environment(home):
    """The environment of a desktop made of PREFIX and the system, with `home` as the user's."""
    env = dict(os.environ)
    for name in ('QT_PLUGIN_PATH', 'QT_QPA_PLATFORM_PLUGIN_PATH', 'GDK_PIXBUF_MODULEDIR'):
        env.pop(name, None)
    env.update({
        'HOME': home,
        'XDG_DATA_HOME': os.path.join(home, '.local', 'share'),
        'XDG_CONFIG_HOME': os.path.join(home, '.config'),
        'XDG_CACHE_HOME': os.path.join(home, '.cache'),
        'XDG_DATA_DIRS': '%s:/usr/share' % os.path.join(PREFIX, 'share'),
        'GDK_PIXBUF_MODULE_FILE': loader_cache(),
        'PATH': '%s:%s' % (os.path.join(PREFIX, 'bin'), env.get('PATH', '/usr/bin:/bin')),
    })
    return env


def qt_plugin_path(major):
    """The plugins folder of Qt `major` under PREFIX (Debian puts Qt's below the multiarch lib)."""
    found = glob.glob(os.path.join(PREFIX, 'lib', '**', 'qt%d' % major, 'plugins'), recursive=True)
    if not found:
        raise AssertionError('no qt%d/plugins folder under %s' % (major, PREFIX))
    return found[0]


def installed(pattern):
    """The one installed file under PREFIX matching `pattern`."""
    found = glob.glob(os.path.join(PREFIX, pattern), recursive=True)
    if len(found) != 1:
        raise AssertionError('%s: want one installed file, found %s' % (pattern, found))
    return found[0]


class DesktopCase(unittest.TestCase):
    """A scratch folder as the user's home, and the private desktop's environment in os.environ
    (so GdkPixbuf or Qt loaded into this process see it too)."""

    @classmethod
    def setUpClass(cls):
        cls.home_dir = tempfile.TemporaryDirectory()
        cls.home = cls.home_dir.name
        cls.saved_environment = dict(os.environ)
        os.environ.clear()
        os.environ.update(environment(cls.home))

    @classmethod
    def tearDownClass(cls):
        os.environ.clear()
        os.environ.update(cls.saved_environment)
        cls.home_dir.cleanup()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(dir=self.home)
        self.addCleanup(self.scratch.cleanup)
        self.dir = self.scratch.name

    def path(self, name, content=None):
        path = os.path.join(self.dir, name)
        if content is not None:
            with open(path, 'wb') as f:
                f.write(content)
        return path

    def run_program(self, *args, **kwargs):
        kwargs.setdefault('timeout', 60)
        kwargs.setdefault('stdin', subprocess.DEVNULL)
        return subprocess.run(list(args), capture_output=True, text=True, **kwargs)


def main():
    import sys
    global PREFIX
    if len(sys.argv) < 2:
        sys.exit('usage: %s PREFIX [unittest arguments]' % sys.argv[0])
    PREFIX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
