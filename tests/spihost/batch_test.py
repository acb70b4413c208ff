#!/usr/bin/env python3
"""spihost with the pictures and batches people have: standard input by default, folders,
resuming, jobs, salvage, check's forms, thumbnails and help."""
import json
import os
import pty
import signal
import struct
import subprocess
import time

import hosttest as h
from hosttest import qlm, ppm, run


def shown(c):
    return (c << 3) | (c >> 2)


def rgb_of(file):
    """The picture of a QLM file, red-green-blue bytes top row first, by the format's rule."""
    width, height = struct.unpack('>HH', file[:4])
    out = bytearray()
    for (word,) in struct.iter_unpack('>H', file[4:4 + 2 * width * height]):
        out += bytes([shown(word >> 6 & 31), shown(word >> 11), shown(word >> 1 & 31)])
    return bytes(out)


def ppm_body(file):
    """The samples of a binary PPM of maxval 255 (the three header lines dropped)."""
    return file.split(b'\n', 3)[3]


def png_size(file):
    return struct.unpack('>II', file[16:24])


class StandardInput(h.HostCase):
    def test_a_filter_reads_standard_input_and_writes_standard_output(self):
        picture = qlm(5, 3)
        result = run('decode', '--plugin', h.MODULE, '--format', 'ppm', input=picture,
                     text=False, stdin=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(ppm_body(result.stdout), rgb_of(picture))
        self.assertEqual(self.listing(), [], 'nothing else written, no sample')
        samples = bytes(range(0, 180, 4))[:45]
        result = run('encode', input=ppm(5, 3, samples), text=False, stdin=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout[:4], b'\x00\x05\x00\x03')
        self.assertEqual(len(result.stdout), 4 + 2 * 15)

    def test_the_empty_batch_that_replaced_a_file_writes_nothing(self):
        # find ... -print0 | xargs -0 spihost decode -f -q --format png -d xo, nothing found:
        # xargs runs the command once, without files, its standard input empty.
        os.mkdir(self.path('xo'))
        mine = self.path('xo/logo.png', b'my own picture')
        command = ['xargs', '-0', h.SPIHOST, 'decode', '--plugin', h.MODULE, '-f', '-q',
                   '--format', 'png', '-d', 'xo']
        result = subprocess.run(command, input=b'', capture_output=True, cwd=self.dir,
                                timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(b"standard input: has no name to name an output in -d's folder after",
                      result.stderr)
        self.assertEqual(self.read(mine), b'my own picture')
        self.assertEqual(self.listing(), ['xo'])
        self.assertEqual(self.listing(self.path('xo')), ['logo.png'])

    def test_a_terminal_is_neither_read_nor_written(self):
        source = self.path('pic.qlm', qlm(2, 2))
        cases = [  # arguments, the terminal as stdin too, what is said
            (['decode', '--plugin', h.MODULE], 'spihost decode: no input files'),
            (['encode'], 'spihost encode: no input files'),
            (['check', '--plugin', h.MODULE], 'spihost check: no input files'),
            (['decode', '--plugin', h.MODULE, '-o', '-', source],
             'standard output: is a terminal; not writing a picture to it'),
        ]
        for args, words in cases:
            with self.subTest(args=args[:1]):
                master, slave = pty.openpty()
                result = subprocess.run([h.SPIHOST, *args], stdin=slave, stdout=slave,
                                        stderr=subprocess.PIPE, timeout=30, cwd=self.dir)
                os.close(slave)
                os.close(master)
                self.assertIn(words, result.stderr.decode())
                self.assertIn(result.returncode, (9, 10))
        self.assertEqual(self.listing(), ['pic.qlm'])

    def test_the_sample_is_decoded_only_when_asked(self):
        result = run('decode', '--plugin', h.MODULE, '--sample', '-o', self.path('s.ppm'))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(ppm_body(self.read(self.path('s.ppm')))), 512 * 384 * 3)

    def test_a_file_named_like_options_is_refused_not_taken_for_them(self):
        self.path('-dash.qlm', qlm(1, 1))
        result = run('decode', '--plugin', h.MODULE, '-dash.qlm', cwd=self.dir)
        self.assertFails(result, 10, "'-dash.qlm' is a file here, but reads as options",
                         'write ./-dash.qlm')
        self.assertEqual(self.listing(), ['-dash.qlm'])


class Batches(h.HostCase):
    def tree(self):
        for name in ['old/a.qlm', 'old/deep/b.QLM', 'old/deep/er/c.qlm', 'old/notes.txt']:
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            self.path(name, qlm(3, 2) if name.lower().endswith('.qlm') else b'text')
        return self.path('old')

    def outputs(self, folder):
        return sorted(os.path.relpath(os.path.join(top, name), folder)
                      for top, _, names in os.walk(folder) for name in names)

    def test_folders_recreate_their_tree_under_a_folder_made_when_missing(self):
        result = run('decode', '--plugin', h.MODULE, '-r', '-d', self.path('png/made'),
                     '--format', 'png', self.tree())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.outputs(self.path('png/made')),
                         ['a.png', 'deep/b.png', 'deep/er/c.png'])
        # Without -r a folder is refused as one, and the other inputs still go.
        result = run('decode', '--plugin', h.MODULE, '-d', self.path('out'), self.path('old'),
                     self.path('old/a.qlm'))
        self.assertFails(result, 6, 'old: is a folder (-r takes the files in it)')
        self.assertEqual(self.listing(self.path('out')), ['a.bmp'])

    def test_no_clobber_resumes_an_interrupted_batch(self):
        for i in range(6):
            self.path('p%d.qlm' % i, qlm(8, 60 + i))
        inputs = [self.path('p%d.qlm' % i) for i in range(6)]
        mark = self.path('mark')
        # Each row waits, so the signal lands within the batch; the log goes to a file.
        with open(self.path('log'), 'wb') as log:
            process = subprocess.Popen(
                [h.SPIHOST, 'decode', '--plugin', h.TEST_PLUGIN, '-d', self.path('out'),
                 *inputs], stdout=log, stderr=subprocess.PIPE,
                env={**os.environ, 'SPIQLM_SLOW_MARK': mark, 'SPIQLM_SLOW_MS': '2'})
            deadline = time.monotonic() + 30
            while not os.path.exists(self.path('out/p1.bmp')) and time.monotonic() < deadline:
                time.sleep(0.01)
            process.send_signal(signal.SIGINT)
            _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, -signal.SIGINT, stderr)
        written = self.listing(self.path('out'))
        self.assertTrue(2 <= len(written) < 6, written)
        # The log is whole up to the stop: a line for each output written, none cut.
        log = self.read(self.path('log')).decode()
        self.assertTrue(log.endswith('\n'), log)
        self.assertEqual(len(log.splitlines()), len(written), log)
        result = run('decode', '--plugin', h.MODULE, '-n', '-d', self.path('out'), *inputs)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stdout.count('exists (-n)'), len(written))
        self.assertEqual(result.stdout.count(': wrote '), 6 - len(written))
        self.assertEqual(self.listing(self.path('out')), ['p%d.bmp' % i for i in range(6)])

    def test_jobs_keep_each_inputs_lines_and_the_first_failure_decides(self):
        names = []
        for i in range(9):
            name = 'f%d.qlm' % i
            self.path(name, qlm(40, 30) if i != 4 else qlm(40, 30)[:-1])
            names.append(self.path(name))
        result = run('decode', '--plugin', h.MODULE, '-j', '2', '-d', self.path('out'),
                     '--format', 'ppm', *names)
        self.assertFails(result, 2, 'f4.qlm: not a QLM image')
        lines = result.stdout.splitlines()
        self.assertEqual(sorted(lines), sorted('%s: wrote %s (40 x 30, ppm)' % (
            self.path('f%d.qlm' % i), self.path('out/f%d.ppm' % i)) for i in range(9) if i != 4))
        for i in range(9):
            if i != 4:
                self.assertEqual(ppm_body(self.read(self.path('out/f%d.ppm' % i))),
                                 rgb_of(qlm(40, 30)))

    def test_preserve_keeps_the_inputs_time(self):
        cases = [(['decode', '--plugin', h.MODULE], self.path('old.qlm', qlm(2, 2)), 'out.bmp'),
                 (['encode'], self.path('old.ppm', ppm(1, 1, b'abc')), 'out.qlm')]
        for command, source, out in cases:
            with self.subTest(command=command[0]):
                os.utime(source, ns=(0, 1_234_567_891_234_567_800))
                result = run(*command, '-p', '-o', self.path(out), source)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.stat(self.path(out)).st_mtime_ns, 1_234_567_891_234_567_800)
                os.remove(self.path(out))
                run(*command, '-o', self.path(out), source)
                self.assertNotEqual(os.stat(self.path(out)).st_mtime_ns,
                                    1_234_567_891_234_567_800)

    def test_a_format_that_cannot_hold_the_picture_is_an_output_failure(self):
        source = self.path('empty.qlm', qlm(0, 7))
        result = run('decode', '--plugin', h.MODULE, '--format', 'png', source)
        self.assertFails(result, 9, 'a PNG cannot hold a picture of no pixels (0 x 7)')
        checked = run('check', '--plugin', h.MODULE, source)
        self.assertEqual(checked.stdout, source + ': QLM 0 x 7, 4 bytes (no pixels: decode '
                                                  'writes it as BMP or PPM, not PNG)\n')


class Salvage(h.HostCase):
    def test_padded_and_truncated_files_are_decoded_as_far_as_they_go(self):
        whole = qlm(10, 6)
        cases = [  # bytes, what is said, the rows that come back
            (whole + b'\0\0', 'ignored 2 trailing bytes', rgb_of(whole)),
            (whole[:4 + 20 * 4], 'rows 5-6 of 6 missing, left black',
             rgb_of(whole)[:4 * 30] + bytes(2 * 30)),
            (whole[:4 + 20 * 2 + 6], 'row 3 cut short after 3 pixels of 10, rows 4-6 of 6 '
             'missing, left black', rgb_of(whole)[:2 * 30 + 9] + bytes(6 * 30 - 2 * 30 - 9)),
            (whole[:4 + 20 * 5 + 2], 'row 6 cut short after 1 pixel of 10, the rest left black',
             rgb_of(whole)[:5 * 30 + 3] + bytes(27)),
        ]
        for content, said, pixels in cases:
            with self.subTest(said=said):
                source = self.path('damaged.qlm', content)
                result = run('decode', '--plugin', h.MODULE, '-f', '--format', 'ppm',
                             '--salvage', source)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, 'spihost: %s: salvaged: %s\n' % (source, said))
                self.assertEqual(ppm_body(self.read(self.path('damaged.ppm'))), pixels)
                # Without --salvage nothing changes.
                self.assertEqual(run('decode', '--plugin', h.MODULE, '-f', source).returncode, 2)
        for content in (b'\x02', struct.pack('>HH', 600, 1) + bytes(1200)):
            result = run('decode', '--plugin', h.MODULE, '--salvage',
                         self.path('hopeless.qlm', content))
            self.assertFails(result, 2, '--salvage needs a header')


class Check(h.HostCase):
    def test_json_gives_one_object_a_file_and_names_are_escaped(self):
        good = self.path('good.qlm', qlm(3, 2))
        odd = self.path('new\nline\x1b.qlm', qlm(1, 1)[:-1])
        result = run('check', '--plugin', h.MODULE, '--json', good, odd)
        self.assertEqual(result.returncode, 2, result.stderr)
        objects = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(objects[0], {'name': good, 'valid': True, 'width': 3, 'height': 2,
                                      'size': 16, 'reason': None})
        self.assertEqual(objects[1]['name'], odd)
        self.assertEqual((objects[1]['valid'], objects[1]['size']), (False, 5))
        self.assertIn('file is 5 bytes; a 1 x 1 QLM image is 6 bytes', objects[1]['reason'])
        result = run('check', '--plugin', h.MODULE, odd)
        self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)
        self.assertIn('new\\nline\\x1B.qlm: not a QLM image', result.stdout)


class Thumbnail(h.HostCase):
    def test_a_thumbnail_fits_its_box_keeps_its_aspect_and_is_never_enlarged(self):
        source = self.path('pic.ppm', ppm(40, 10, bytes(range(256)) * 4 + bytes(176)))
        cases = [('16', (16, 4)), ('128', (40, 10)), ('3', (3, 1))]
        for size, want in cases:
            with self.subTest(size=size):
                out = self.path('thumb-%s.png' % size)
                result = run('thumbnail', '-s', size, source, out)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(png_size(self.read(out)), want)

    def test_qlm_images_are_thumbnailed_and_transparency_is_kept(self):
        pam = (b'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' +
               bytes([255, 0, 0, 0, 0, 0, 255, 255]))
        # PNG colour type 2 is RGB, 6 is RGB with alpha.
        cases = [('pic.qlm', qlm(3, 2), (3, 2), 2), ('clear.pam', pam, (2, 1), 6)]
        for name, content, size, colour_type in cases:
            with self.subTest(name=name):
                out = self.path(name + '.png')
                result = run('thumbnail', self.path(name, content), out)
                self.assertEqual(result.returncode, 0, result.stderr)
                png = self.read(out)
                self.assertEqual((png_size(png), png[25]), (size, colour_type))

    def test_an_empty_output_is_a_thumbnailers_and_is_replaced(self):
        source = self.path('pic.ppm', ppm(2, 2, bytes(12)))
        empty = self.path('empty.png', b'')
        self.assertEqual(run('thumbnail', source, empty).returncode, 0)
        self.assertEqual(png_size(self.read(empty)), (2, 2))
        full = self.path('full.png', b'something')
        self.assertFails(run('thumbnail', source, full), 9, 'exists and is not empty')
        self.assertEqual(self.read(full), b'something')
        self.assertEqual(run('thumbnail', '-f', source, full).returncode, 0)


class Help(h.HostCase):
    def test_help_is_there_every_way_people_ask(self):
        own = run('decode', '--help').stdout
        self.assertTrue(own.startswith('decode each QLM FILE'), own)
        self.assertIn('Usage: spihost decode [OPTIONS]', own)
        for args in (['help', 'decode'], ['-h', 'decode'], ['--help', 'decode']):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual((result.returncode, result.stdout), (0, own))
        self.assertEqual(run('help').stdout, run('--help').stdout)


if __name__ == '__main__':
    h.main()
