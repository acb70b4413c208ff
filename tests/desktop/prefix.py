#!/usr/bin/env python3
"""Makes the private desktop the tests run in: the build installed into PREFIX (made anew), a
loaders.cache beside it listing the system's gdk-pixbuf loaders and ours, and the MIME database
of PREFIX/share/mime, which XDG_DATA_DIRS then puts before the system's.

usage: prefix.py CMAKE BUILD PREFIX QUERY_LOADERS SYSTEM_LOADER_DIR
"""
import glob
import os
import shutil
import subprocess
import sys


def run(*command, **kwargs):
    result = subprocess.run(list(command), capture_output=True, text=True, timeout=300, **kwargs)
    if result.returncode != 0:
        sys.exit('%s exited %d:\n%s%s' % (' '.join(command), result.returncode, result.stdout,
                                          result.stderr))
    return result.stdout


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__.strip().splitlines()[-1])
    cmake, build, prefix, query_loaders, system_loaders = argv[1:]
    shutil.rmtree(prefix, ignore_errors=True)
    run(cmake, '--install', build, '--prefix', prefix)
    ours = glob.glob(os.path.join(prefix, 'lib', '**', 'gdk-pixbuf-2.0', '*', 'loaders', '*.so'),
                     recursive=True)
    theirs = sorted(glob.glob(os.path.join(system_loaders, '*.so')))
    cache = run(query_loaders, *ours, *theirs)
    with open(os.path.join(prefix, 'loaders.cache'), 'w') as f:
        f.write(cache)
    run('update-mime-database', os.path.join(prefix, 'share', 'mime'))
    print('installed into %s; gdk-pixbuf loaders of ours: %s' % (prefix, ours or 'none'))


if __name__ == '__main__':
    main(sys.argv)
