#!/usr/bin/env python3
"""A file manager's thumbnail, side by side: `spihost thumbnail` of a QLM file (our
.thumbnailer's Exec line) against `gdk-pixbuf-thumbnailer` of the same picture as PNG and as BMP,
the thumbnailers GNOME runs for those types. Two pictures: the bundled sample (a drawing,
512 x 384) and a 512 x 512 picture of smooth gradients, which PNG packs best. Each run is a
whole process, as a thumbnail factory starts one; rounds are interleaved, and the fastest of
each is kept. Every output is checked to be a PNG of the right size before anything is timed.

usage: bench/thumbnailers.py SPIHOST SAMPLE [ROUNDS]
  SPIHOST: the installed one, as factories run it (build/desktop/tests/desktop/prefix/bin/spihost
  once the desktop tests have made that prefix)
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image


def gradients():
    """A 512 x 512 picture of smooth gradients: its red-green-blue bytes and its QLM file."""
    rgb, words = bytearray(), []
    for y in range(512):
        for x in range(512):
            r, g, b = x >> 4, y >> 4, (x + y) >> 5
            words.append(g << 11 | r << 6 | b << 1)
            rgb += bytes(((c << 3) | (c >> 2)) for c in (r, g, b))
    return bytes(rgb), struct.pack('>HH', 512, 512) + struct.pack('>%dH' % len(words), *words)


def rgb_of(qlm):
    width, height = struct.unpack('>HH', qlm[:4])
    words = struct.unpack('>%dH' % (width * height), qlm[4:])
    return (width, height), bytes(((c << 3) | (c >> 2)) for w in words
                                  for c in ((w >> 6) & 31, w >> 11, (w >> 1) & 31))


def fastest(command, rounds_of_times):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rounds_of_times.append(time.perf_counter() - start)


def compare(spihost, name, size, rgb, qlm, rounds, folder):
    paths = {kind: os.path.join(folder, 'p.' + kind) for kind in ('qlm', 'png', 'bmp')}
    with open(paths['qlm'], 'wb') as f:
        f.write(qlm)
    image = Image.frombytes('RGB', size, rgb)
    image.save(paths['png'])
    image.save(paths['bmp'])
    commands = {
        'spihost thumbnail, QLM': [spihost, 'thumbnail', '-f', '-s', '128', paths['qlm'],
                                   os.path.join(folder, 'qlm.png')],
        'gdk-pixbuf-thumbnailer, PNG': ['gdk-pixbuf-thumbnailer', '-s', '128', paths['png'],
                                        os.path.join(folder, 'png.png')],
        'gdk-pixbuf-thumbnailer, BMP': ['gdk-pixbuf-thumbnailer', '-s', '128', paths['bmp'],
                                        os.path.join(folder, 'bmp.png')],
    }
    want = (128, size[1] * 128 // size[0])
    for label, command in commands.items():
        fastest(command, [])
        with Image.open(command[-1]) as thumbnail:
            assert thumbnail.size == want, (label, thumbnail.size)
    times = {label: [] for label in commands}
    for _ in range(rounds):
        for label, command in commands.items():
            fastest(command, times[label])
    ours = min(times['spihost thumbnail, QLM'])
    for label, runs in times.items():
        print('| %s | %s | %.2f ms | %.2f |' % (name, label, min(runs) * 1e3, ours / min(runs)))


def main(argv):
    spihost, sample = argv[1], argv[2]
    rounds = int(argv[3]) if len(argv) > 3 else 30
    with open(sample, 'rb') as f:
        sample_qlm = f.read()
    size, sample_rgb = rgb_of(sample_qlm)
    print('| picture | thumbnail at 128 by | fastest of %d | spihost / it |' % rounds)
    print('| --- | --- | ---: | ---: |')
    with tempfile.TemporaryDirectory() as folder:
        compare(spihost, 'the sample, 512 x 384', size, sample_rgb, sample_qlm, rounds, folder)
        rgb, qlm = gradients()
        compare(spihost, 'gradients, 512 x 512', (512, 512), rgb, qlm, rounds, folder)


if __name__ == '__main__':
    main(sys.argv)
