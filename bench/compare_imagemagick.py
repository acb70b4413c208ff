#!/usr/bin/env python3
"""spihost beside ImageMagick on the same pictures, in one run, as a user converts a folder:

  decode   spihost decode -d OUT --format png (-j 1, then -j 2) of QLM pictures, against
           mogrify -path OUT -format png of the same pictures as BMP;
  encode   spihost encode of JPEG pictures, against convert x.jpg x.ppm then spihost encode of
           the PPM (the way through another tool it saves).

Two kinds of pictures: photographs (ImageMagick's plasma fractal, blurred, with noise) and
synthetic ones (smooth gradients). Each timing is the median of --runs runs of the whole batch;
the table gives each per picture and the ratio. With --png-bench, the PNG writer's settings are
then compared on the same pictures as decode gives them (bench/png_settings.cpp). Timings only:
nothing here passes or fails.

usage: compare_imagemagick.py SPIHOST MODULE [--pictures N] [--runs N] [--png-bench PATH]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# ImageMagick's own programs, not a stand-in some machines put first on PATH.
CONVERT = shutil.which('convert-im6.q16') or 'convert'
MOGRIFY = shutil.which('mogrify-im6.q16') or 'mogrify'


def run(*command, cwd=None):
    subprocess.run(command, check=True, cwd=cwd, stdout=subprocess.DEVNULL)


def timed(runs, prepare, command, cwd=None):
    """The median seconds of `command`, `prepare` run before each."""
    seconds = []
    for _ in range(runs):
        prepare()
        start = time.perf_counter()
        command() if callable(command) else run(*command, cwd=cwd)
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def make_pictures(folder, kind, count, spihost, module):
    """`count` pictures of 512 x 384 as QLM, as the BMPs and PPMs the plug-in decodes them to,
    and as JPEG."""
    os.makedirs(folder)
    for i in range(count):
        base = os.path.join(folder, '%s%03d' % (kind, i))
        if kind == 'photo':
            source = ['-size', '512x384', '-seed', str(i + 1), 'plasma:fractal', '-blur', '0x1',
                      '-attenuate', '0.3', '+noise', 'Gaussian']
        else:
            angle = i * 360 // count
            source = ['-size', '512x384', '-define', 'gradient:angle=%d' % angle,
                      'gradient:#%02x3060-#f0%02x20' % (i * 5 % 256, i * 3 % 256)]
        run(CONVERT, *source, '-depth', '8', base + '.ppm')
        run(spihost, 'encode', '-q', '-f', '-o', base + '.qlm', base + '.ppm')
        for decoded in ('.bmp', '.decoded.ppm'):
            run(spihost, 'decode', '-q', '-f', '--plugin', module, '-o', base + decoded,
                base + '.qlm')
        run(CONVERT, base + '.ppm', '-quality', '90', base + '.jpg')
        os.remove(base + '.ppm')


def folder_size(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('spihost')
    parser.add_argument('module')
    parser.add_argument('--pictures', type=int, default=40)
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--png-bench', help='spiqlm_png_bench, to compare PNG settings too')
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='spiqlm-imagemagick-')
    try:
        rows = []
        settings = []
        for kind in ('photo', 'gradient'):
            pictures = os.path.join(work, kind)
            make_pictures(pictures, kind, args.pictures, args.spihost, args.module)
            names = sorted(os.listdir(pictures))
            qlms = [os.path.join(pictures, n) for n in names if n.endswith('.qlm')]
            bmps = [os.path.join(pictures, n) for n in names if n.endswith('.bmp')]
            jpegs = [os.path.join(pictures, n) for n in names if n.endswith('.jpg')]
            out = os.path.join(work, 'out')

            def fresh():
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)

            magick = timed(args.runs, fresh, [MOGRIFY, '-path', out, '-format', 'png', *bmps])
            magick_size = folder_size(out)
            for jobs in ('1', '2'):
                ours = timed(args.runs, fresh,
                             [args.spihost, 'decode', '-q', '--plugin', args.module, '-d', out,
                              '--format', 'png', '-j', jobs, *qlms])
                rows.append(('decode to PNG, %s, -j %s' % (kind, jobs), ours, magick,
                             'mogrify', folder_size(out), magick_size))

            def through_ppm():
                for jpeg in jpegs:
                    ppm = os.path.join(out, os.path.basename(jpeg)[:-4] + '.ppm')
                    run(CONVERT, jpeg, ppm)
                    run(args.spihost, 'encode', '-q', '-o', ppm[:-4] + '.qlm', ppm)

            ours = timed(args.runs, fresh, [args.spihost, 'encode', '-q', '-d', out, *jpegs])
            other = timed(args.runs, fresh, through_ppm)
            rows.append(('encode from JPEG, %s' % kind, ours, other, 'convert to PPM + encode',
                         None, None))
            if args.png_bench:
                decoded = [os.path.join(pictures, n) for n in names if n.endswith('.decoded.ppm')]
                table = subprocess.run([args.png_bench, *decoded], check=True, text=True,
                                       stdout=subprocess.PIPE).stdout
                settings.append('PNG settings, %s pictures as decode gives them: %s' % (kind, table))
        count = args.pictures
        print('%d pictures of 512 x 384 each kind; medians of %d runs; per picture:\n'
              % (count, args.runs))
        print('| batch | spihost | against | its time | spihost / it | PNG bytes, spihost / it |')
        print('| --- | ---: | --- | ---: | ---: | ---: |')
        for what, ours, other, against, ours_size, other_size in rows:
            sizes = '%.2f' % (ours_size / other_size) if ours_size else ''
            print('| %s | %.1f ms | %s | %.1f ms | %.2f | %s |' % (
                what, 1000 * ours / count, against, 1000 * other / count, ours / other, sizes))
        for table in settings:
            print('\n' + table, end='')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
