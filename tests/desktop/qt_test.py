#!/usr/bin/env python3
"""The installed Qt image plug-in as Qt programs use it, through PyQt5 or PyQt6 with
QT_PLUGIN_PATH on the private prefix: QImageReader by suffix, by content, from a buffer (as
Gwenview reads) and from a stream, size() without decoding, QImageWriter to QLM and back, the
formats and MIME types Qt lists; the table of sizes and the bad files.

usage: qt_test.py PREFIX 5|6

No TGA plug-in is installed here (qt5-image-formats-plugins is not in the test packages): Qt's
own plug-ins claim none of the sizes that look like TGA to shared-mime-info, and asked by
content, ours is the one that answers (the format Qt reports says so).
"""
import os
import sys

import desktop

MAJOR = None  # 5 or 6, from the command line
Qt = None  # the PyQt modules' names: Qt.QImage, Qt.QBuffer, ...


def load_pyqt(major):
    import importlib
    names = {}
    for module in ('QtCore', 'QtGui'):
        loaded = importlib.import_module('PyQt%d.%s' % (major, module))
        names.update({name: getattr(loaded, name) for name in dir(loaded)
                      if name.startswith('Q') or name == 'qInstallMessageHandler'})
    return type('Qt', (), names)


def enum(cls, scope, name):
    """An enum value by its PyQt6 scoped name, which PyQt5 gives unscoped."""
    return getattr(getattr(cls, scope), name) if MAJOR == 6 else getattr(cls, name)


def rgb(image):
    """The red-green-blue bytes of a QImage, rows top first, without their padding."""
    image = image.convertToFormat(enum(Qt.QImage, 'Format', 'Format_RGB888'))
    raw = image.constBits().asstring(image.sizeInBytes())
    line, width = image.bytesPerLine(), image.width() * 3
    return b''.join(raw[y * line:y * line + width] for y in range(image.height()))


def image_of(width, height, rgb_bytes, format_name):
    image = Qt.QImage(rgb_bytes, width, height, width * 3,
                      enum(Qt.QImage, 'Format', 'Format_RGB888'))
    return image.convertToFormat(enum(Qt.QImage, 'Format', format_name))


def no_error(reader):
    return reader.error() == enum(Qt.QImageReader, 'ImageReaderError', 'UnknownError')


def sequential_buffer(data):
    """A device that calls itself a stream, as a pipe or socket is: its length is unknown to
    whoever reads it, and it cannot seek."""
    class Stream(Qt.QIODevice):
        def __init__(self):
            super().__init__()
            self.left = bytes(data)

        def isSequential(self):
            return True

        def bytesAvailable(self):
            return len(self.left) + super().bytesAvailable()

        def readData(self, size):
            got, self.left = self.left[:size], self.left[size:]
            return got

        def writeData(self, data):
            return -1
    stream = Stream()
    stream.open(enum(Qt.QIODevice, 'OpenModeFlag', 'ReadOnly'))
    return stream


def counting_buffer(data):
    """A buffer that counts the bytes it hands to its reader."""
    class Counting(Qt.QBuffer):
        handed = 0

        def readData(self, size):
            got = super().readData(size)
            self.handed += len(got)
            return got
    buffer = Counting()
    buffer.setData(data)
    buffer.open(enum(Qt.QIODevice, 'OpenModeFlag', 'ReadOnly'))
    return buffer


def reader_on(device, *format):
    """A QImageReader on `device`, which it keeps alive: Qt's reader does not own its device."""
    reader = Qt.QImageReader(device, *format)
    reader.device_kept = device
    return reader


def buffer_of(data):
    buffer = Qt.QBuffer()
    buffer.setData(data)
    buffer.open(enum(Qt.QIODevice, 'OpenModeFlag', 'ReadOnly'))
    return buffer


class QtCase(desktop.DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Read by Qt when it first looks for plug-ins, which no test has made it do yet.
        os.environ['QT_PLUGIN_PATH'] = desktop.qt_plugin_path(MAJOR)

    def assertPicture(self, reader, data, how):
        """The reader gives the file's picture, decoded by this plug-in."""
        width, height, want = desktop.rgb_of(data)
        # Asked before reading: afterwards the reader asks the device at the picture's end.
        self.assertEqual(reader.format(), b'qlm', how)
        image = reader.read()
        self.assertTrue(no_error(reader), (how, reader.errorString()))
        if width == 0 or height == 0:
            # Qt's only picture of no pixels: a null image, read without an error.
            self.assertTrue(image.isNull(), how)
            return
        self.assertEqual((image.width(), image.height()), (width, height), how)
        self.assertEqual(image.format(), enum(Qt.QImage, 'Format', 'Format_RGB32'), how)
        self.assertEqual(rgb(image), want, how)


class Formats(QtCase):
    def test_qt_lists_the_format_and_its_mime_type_for_reading_and_writing(self):
        self.assertIn(b'qlm', [bytes(f) for f in Qt.QImageReader.supportedImageFormats()])
        self.assertIn(b'image/x-qlm', [bytes(m) for m in Qt.QImageReader.supportedMimeTypes()])
        self.assertIn(b'qlm', [bytes(f) for f in Qt.QImageWriter.supportedImageFormats()])
        self.assertIn(b'image/x-qlm', [bytes(m) for m in Qt.QImageWriter.supportedMimeTypes()])


class Reading(QtCase):
    def test_every_size_by_suffix_by_content_and_by_name_from_a_buffer(self):
        for width, height in desktop.SIZES:
            data = desktop.qlm(width, height)
            named = self.path('p_%dx%d.qlm' % (width, height), data)
            unnamed = self.path('p_%dx%d.dat' % (width, height), data)
            with self.subTest(size='%dx%d' % (width, height)):
                self.assertEqual(bytes(Qt.QImageReader.imageFormat(unnamed)), b'qlm')
                self.assertPicture(Qt.QImageReader(named), data, 'by suffix')
                self.assertPicture(Qt.QImageReader(unnamed), data, 'by content')
                self.assertPicture(Qt.QImageReader(unnamed, b'qlm'), data, 'format named')
                self.assertPicture(reader_on(buffer_of(data)), data, 'buffer')
                self.assertPicture(reader_on(sequential_buffer(data), b'qlm'), data,
                                   'stream, format named')

    def test_canread_peeks_and_leaves_the_buffer_where_it_was(self):
        data = desktop.qlm(257, 300)
        buffer = buffer_of(data)
        buffer.seek(0)
        reader = Qt.QImageReader(buffer)
        self.assertTrue(reader.canRead())
        self.assertEqual(buffer.pos(), 0)
        self.assertEqual(Qt.QImageReader.imageFormat(buffer), b'qlm')
        self.assertEqual(buffer.pos(), 0)
        self.assertPicture(reader, data, 'after canRead')

    def test_size_and_format_come_from_the_header_without_reading_the_pixels(self):
        data = desktop.qlm(512, 512)
        buffer = counting_buffer(data)
        reader = Qt.QImageReader(buffer)
        self.assertEqual(reader.size(), Qt.QSize(512, 512))
        self.assertEqual(reader.imageFormat(), enum(Qt.QImage, 'Format', 'Format_RGB32'))
        self.assertEqual(buffer.pos(), 0)
        self.assertLess(buffer.handed, len(data) // 2)
        # The count is real: decoding hands over the whole file.
        self.assertPicture(reader, data, 'after size')
        self.assertGreaterEqual(buffer.handed, len(data))

    def test_a_stream_is_ours_only_when_the_format_is_named(self):
        data = desktop.qlm(33, 7)
        self.assertFalse(reader_on(sequential_buffer(data)).canRead())
        self.assertTrue(reader_on(sequential_buffer(data), b'qlm').canRead())

    def test_a_pipe_from_another_process_reads_when_the_format_is_named(self):
        data = desktop.qlm(474, 300)
        path = self.path('piped.qlm', data)
        process = Qt.QProcess()
        process.start('cat', [path])
        self.assertTrue(process.waitForStarted(10000))
        self.assertPicture(reader_on(process, b'qlm'), data, 'pipe')
        process.waitForFinished(10000)


class BadFiles(QtCase):
    def assertRefused(self, reader, name):
        image = reader.read()
        self.assertTrue(image.isNull(), name)
        self.assertFalse(no_error(reader), name)
        self.assertTrue(reader.errorString(), name)

    def test_bad_files_give_a_null_image_and_an_error_however_they_come(self):
        foreign = desktop.foreign_files()
        for name, data in desktop.bad_files().items():
            with self.subTest(file=name):
                self.assertNotEqual(bytes(Qt.QImageReader.imageFormat(self.path(name, data))),
                                    b'qlm')
                self.assertRefused(reader_on(buffer_of(data), b'qlm'), name + ' named')
                self.assertRefused(reader_on(sequential_buffer(data), b'qlm'),
                                   name + ' stream')
                # By our suffix, Qt asks our canRead, which refuses; then every reader by
                # content, which may take another format's picture as it is.
                named = Qt.QImageReader(self.path(name + '.qlm', data))
                self.assertNotEqual(named.format(), b'qlm', name)
                if name not in foreign:
                    self.assertRefused(named, name + ' by suffix')

    def test_the_reason_is_logged_in_spihosts_words(self):
        # Qt keeps only "Unable to read image data"; the plug-in's warning gives the reason.
        reasons = {
            'truncated_by_one_byte': 'file is 43 bytes; a 5 x 4 QLM image is 44 bytes (truncated)',
            'padded_by_one_byte':
                'file is 45 bytes; a 5 x 4 QLM image is 44 bytes (1 byte too many)',
            'padded_by_a_row':
                'file is 54 bytes; a 5 x 4 QLM image is 44 bytes (10 bytes too many)',
            'width_above_512': 'header says 513 x 1; the largest is 512 x 512',
            'sides_of_65535': 'header says 65,535 x 65,535; the largest is 512 x 512',
            'empty': 'file is 0 bytes; a QLM image has at least its 4-byte header',
        }
        logged = []
        previous = Qt.qInstallMessageHandler(lambda kind, context, text: logged.append(text))
        self.addCleanup(Qt.qInstallMessageHandler, previous)
        bad = desktop.bad_files()
        for name, reason in sorted(reasons.items()):
            with self.subTest(file=name):
                del logged[:]
                reader = reader_on(buffer_of(bad[name]), b'qlm')
                self.assertTrue(reader.read().isNull())
                self.assertIn('QLM image: ' + reason, logged)


class Writing(QtCase):
    def write(self, image, **options):
        buffer = Qt.QBuffer()
        buffer.open(enum(Qt.QIODevice, 'OpenModeFlag', 'WriteOnly'))
        writer = Qt.QImageWriter(buffer, b'qlm')
        for name, value in options.items():
            getattr(writer, 'set' + name)(value)
        ok = writer.write(image)
        return ok, bytes(buffer.data()), writer

    def test_colors_qlm_shows_round_trip_from_every_kind_of_qimage(self):
        data = desktop.qlm(33, 7)
        width, height, colors = desktop.rgb_of(data)
        for format_name in ('Format_RGB32', 'Format_ARGB32', 'Format_ARGB32_Premultiplied',
                            'Format_RGB888', 'Format_BGR888', 'Format_RGBA8888', 'Format_RGBX64'):
            with self.subTest(format=format_name):
                ok, written, writer = self.write(image_of(width, height, colors, format_name))
                self.assertTrue(ok, writer.errorString())
                self.assertEqual(desktop.rgb_of(written), (width, height, colors))

    def test_a_file_written_by_name_reads_back(self):
        data = desktop.qlm(257, 256)
        width, height, colors = desktop.rgb_of(data)
        path = self.path('written.qlm')
        writer = Qt.QImageWriter(path)
        self.assertTrue(writer.write(image_of(width, height, colors, 'Format_RGB32')),
                        writer.errorString())
        with open(path, 'rb') as f:
            self.assertEqual(desktop.rgb_of(f.read()), (width, height, colors))
        self.assertPicture(Qt.QImageReader(path), data, 'written')

    def test_each_channel_is_rounded_to_the_nearest_level_and_dithered_when_asked(self):
        # A gradient through every 8-bit value of each channel.
        width, height = 256, 3
        colors = bytes(v if c == row else 0 for row in range(height) for v in range(width)
                       for c in range(3))
        image = image_of(width, height, colors, 'Format_RGB32')

        def shown(v):
            # The 5-bit level whose value as shown is nearest v, halfway going up.
            level = min(range(32), key=lambda c: (abs(((c << 3) | (c >> 2)) - v), -c))
            return (level << 3) | (level >> 2)
        ok, rounded, writer = self.write(image)
        self.assertTrue(ok, writer.errorString())
        self.assertEqual(desktop.rgb_of(rounded)[2], bytes(shown(v) for v in colors))
        self.assertIn(b'dithered', [bytes(s) for s in writer.supportedSubTypes()])
        ok, dithered, writer = self.write(image, SubType=b'dithered')
        self.assertTrue(ok, writer.errorString())
        self.assertEqual(len(dithered), len(rounded))
        self.assertNotEqual(dithered, rounded)
        # A misspelt sub-type fails rather than quietly writing the other way.
        ok, written, writer = self.write(image, SubType=b'dither')
        self.assertFalse(ok)
        self.assertEqual(written, b'')

    def test_a_picture_above_512_is_refused_with_an_error(self):
        for width, height in ((513, 1), (1, 513)):
            with self.subTest(size='%dx%d' % (width, height)):
                image = image_of(width, height, bytes(width * height * 3), 'Format_RGB32')
                ok, written, writer = self.write(image)
                self.assertFalse(ok)
                self.assertEqual(written, b'')
                self.assertTrue(writer.errorString())


if __name__ == '__main__':
    sys.path.insert(0, os.path.dirname(__file__))
    if len(sys.argv) < 3 or sys.argv[2] not in ('5', '6'):
        sys.exit('usage: %s PREFIX 5|6 [unittest arguments]' % sys.argv[0])
    MAJOR = int(sys.argv.pop(2))
    Qt = load_pyqt(MAJOR)
    desktop.main()
