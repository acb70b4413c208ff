#!/usr/bin/env python3
"""The installer under wine64, as Apps and Features runs it: installed silently, its files and
its Uninstall key checked (and the codec's registration, when it carries QlmWic.dll), then
uninstalled silently by its QuietUninstallString and the system restarted; the registry and
drive C: must then be as they were before.

usage: installer_wine_test.py WINE_RUN PREFIX INSTALLER VERSION NAME=PATH...
  NAME=PATH  each file the install folder must hold besides uninstall.exe, and the build's file
             it must equal
  With QlmWic.dll among them, SPIQLM_WIC_TEST names the WIC client (wic_test.exe), which must
  decode through the installed codec while it is installed, and find no QLM decoder after.
"""
import os
import re
import subprocess
import sys

WINE_RUN, INSTALLER, VERSION = sys.argv[1], sys.argv[3], sys.argv[4]
PREFIX = os.path.abspath(sys.argv[2])
EXPECTED = dict(arg.split('=', 1) for arg in sys.argv[5:])
FOLDER = 'C:\\Program Files\\spiQLM'
UNINSTALL_KEY = 'Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\spiQLM'
# Rewritten by Wine itself at every start of the system, whatever ran before.
WINE_OWN_KEYS = re.compile(r'^System\\CurrentControlSet\\Control\\Class\\')

problems = []


def check(condition, what):
    if not condition:
        problems.append(what)
        print('FAIL ' + what)


def wine(*args):
    result = subprocess.run([WINE_RUN, PREFIX, *args], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=300)
    return result.returncode


def settle():
    # Waits for every process of the prefix (an uninstaller's copy of itself, too) and for the
    # server, which writes the registry files as it exits.
    subprocess.run(['/usr/lib/wine/wineserver', '-w'], env={**os.environ, 'WINEPREFIX': PREFIX},
                   timeout=300, check=True)


def host_path(windows_path):
    return os.path.join(PREFIX, 'drive_c', *windows_path[3:].split('\\'))


def registry():
    """Every key of the prefix's hives with its set of value lines, timestamps left out."""
    keys = {}
    for hive in ('system.reg', 'user.reg', 'userdef.reg'):
        key = None
        with open(os.path.join(PREFIX, hive), encoding='utf-8', errors='replace') as f:
            for line in f:
                line = line.rstrip('\n')
                header = re.match(r'^\[(.*)\]( \d+)?$', line)
                if header:
                    key = header.group(1).replace('\\\\', '\\')
                    keys[(hive, key)] = set()
                elif key is not None and line and line[0] not in '#;':
                    keys[(hive, key)].add(line)
    return keys


def drive_c():
    found = set()
    for root, dirs, names in os.walk(os.path.join(PREFIX, 'drive_c')):
        found.update(os.path.relpath(os.path.join(root, n), PREFIX) for n in dirs + names)
    return found


def values(keys, key):
    """A key's string and number values by name, from the 64-bit view of HKLM."""
    got = {}
    for line in keys.get(('system.reg', key), set()):
        named = re.match(r'^"([^"]+)"=(?:"(.*)"|dword:([0-9a-f]{8}))$', line)
        if named:
            text = named.group(2)
            got[named.group(1)] = (text.replace('\\\\', '\\').replace('\\"', '"')
                                   if text is not None else int(named.group(3), 16))
    return got


def main():
    # The state to come back to is one after a restart, as the end's is: a prefix made moments
    # ago still has first-start work of Wine's own to finish.
    wine('wineboot')
    settle()
    wine('wineboot', '-r')
    settle()
    keys_before, files_before = registry(), drive_c()
    check(('system.reg', UNINSTALL_KEY) not in keys_before,
          'spiQLM was installed in %s before the test began: remove that prefix' % PREFIX)

    check(wine(INSTALLER, '/S') == 0, 'the installer failed')
    settle()
    folder = host_path(FOLDER)
    present = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(present == sorted([*EXPECTED, 'uninstall.exe']),
          'the install folder holds %s' % present)
    size = 0
    for name in present:
        size += os.path.getsize(os.path.join(folder, name))
        if name in EXPECTED:
            with open(os.path.join(folder, name), 'rb') as a, open(EXPECTED[name], 'rb') as b:
                check(a.read() == b.read(), '%s differs from %s' % (name, EXPECTED[name]))

    keys = registry()
    uninstall = '"%s\\uninstall.exe"' % FOLDER
    want = {'DisplayName': 'spiQLM', 'DisplayVersion': VERSION,
            'Publisher': 'The spiQLM developers', 'InstallLocation': FOLDER,
            'UninstallString': uninstall, 'QuietUninstallString': uninstall + ' /S',
            'DisplayIcon': FOLDER + '\\uninstall.exe', 'NoModify': 1, 'NoRepair': 1}
    got = values(keys, UNINSTALL_KEY)
    estimated = got.pop('EstimatedSize', None)
    check(got == want, 'the Uninstall key holds %s' % got)
    check(estimated is not None and abs(estimated - size / 1024) <= len(present),
          'EstimatedSize %s KiB for %d bytes' % (estimated, size))
    check(not any(hive == 'system.reg' and 'Wow6432Node' in key and 'spiQLM' in key
                  for hive, key in keys), 'written to the 32-bit view of the registry')
    if 'QlmWic.dll' in EXPECTED:
        # Registered where it was installed, and the type it serves known.
        codec = (FOLDER + '\\QlmWic.dll').lower()
        servers = [key for (hive, key), lines in keys.items()
                   if key.endswith('\\InprocServer32') and
                   any(line.lower().replace('\\\\', '\\') == '@="%s"' % codec for line in lines)]
        check(servers, 'no class is served by %s' % codec)
        check(('system.reg', 'Software\\Classes\\.qlm') in keys, 'no HKCR\\.qlm')
        print('registered: %d classes served by %s' % (len(servers), codec))
        check(wine(os.environ['SPIQLM_WIC_TEST'], '--registered') == 0,
              'WIC did not decode a QLM stream through the installed codec')

    # As Apps and Features does: the uninstaller hands over to a copy of itself and returns.
    check(wine(FOLDER + '\\uninstall.exe', '/S') == 0, 'the uninstaller failed')
    settle()
    check(not os.path.exists(folder), 'the install folder is left after uninstalling')
    # The copy deletes itself at the next start of the system, as with every NSIS uninstaller.
    wine('wineboot', '-r')
    settle()
    if 'QlmWic.dll' in EXPECTED:
        check(wine(os.environ['SPIQLM_WIC_TEST'], '--registered') != 0,
              'WIC still decodes QLM after uninstalling')
        settle()
    keys_after, files_after = registry(), drive_c()
    for hive, key in sorted(set(keys_before) | set(keys_after)):
        if WINE_OWN_KEYS.match(key):
            continue
        before = keys_before.get((hive, key))
        after = keys_after.get((hive, key))
        if before != after:
            check(False, '%s %s: %s before, %s after' % (
                hive, key, 'no key' if before is None else sorted(before),
                'no key' if after is None else sorted(after)))
    # What NSIS's copy of the uninstaller leaves in the temporary folder is an empty folder of
    # its own; any file is a fault.
    left = sorted(files_after - files_before)
    empty = [p for p in left if re.search(r'[\\/]Temp[\\/]~nsu\w*\.tmp$', p) and
             os.path.isdir(os.path.join(PREFIX, p)) and not os.listdir(os.path.join(PREFIX, p))]
    check(sorted(set(left) - set(empty)) == [], 'left on drive C: %s' % left)
    check(not (files_before - files_after) - {p for p in files_before if 'Temp' in p},
          'removed from drive C: %s' % sorted(files_before - files_after))
    print('installed %d files, %d bytes (EstimatedSize %s KiB); after uninstalling and a '
          'restart: %d registry keys differ, left on disk: %s' % (
              len(present), size, estimated,
              sum(1 for p in problems if p.startswith(('system.reg', 'user.reg'))),
              ', '.join(empty) + ' (empty, NSIS\'s own)' if empty else 'nothing'))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
