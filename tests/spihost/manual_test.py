#!/usr/bin/env python3
"""The manual page and the shells' completions say what spihost's own help says: every option of
every command, every exit code; the page renders without a warning, and each completion reads
and offers the options.

usage: manual_test.py SPIHOST MANUAL COMPLETIONS_FOLDER
"""
import os
import re
import subprocess
import sys
import unittest

SPIHOST, MANUAL, COMPLETIONS = sys.argv[1:4]
COMMANDS = ['info', 'check', 'decode', 'encode', 'thumbnail']


def helped(*args):
    return subprocess.run([SPIHOST, *args], capture_output=True, text=True, check=True).stdout


def options(command):
    """Each option's names as the command's --help lists them: ['-o', '--output'], ..."""
    listed = []
    for line in helped(command, '--help').splitlines():
        match = re.match(r'^  (-[-\w,]+)', line)
        if match and match.group(1) != '-h,--help':
            listed.append(match.group(1).split(','))
    return listed


def completion(name):
    with open(os.path.join(COMPLETIONS, name)) as file:
        return file.read()


class Manual(unittest.TestCase):
    def test_the_page_renders_without_a_warning(self):
        result = subprocess.run(['groff', '-man', '-Tutf8', '-ww', '-z', MANUAL],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ''))

    def rendered(self):
        text = subprocess.run(['groff', '-man', '-Tutf8', '-P-c', '-P-b', '-P-u', MANUAL],
                              capture_output=True, text=True, check=True).stdout
        return re.sub(r'\u2010|\u2212', '-', text)

    def test_every_option_and_exit_code_of_the_help_is_in_the_page(self):
        text = self.rendered()
        for command in COMMANDS:
            for names in options(command):
                for name in names:
                    with self.subTest(command=command, option=name):
                        self.assertRegex(text, r'(?<![\w-])' + re.escape(name) + r'(?![\w-])')
        status = text[text.index('EXIT STATUS'):text.index('EXAMPLES')]
        for code in re.findall(r'^  (\d+) ', helped('--help'), re.M):
            self.assertRegex(status, r'\n\s+%s\s' % code)


class Completions(unittest.TestCase):
    def test_each_shell_offers_every_option(self):
        for name in ('spihost.bash', '_spihost', 'spihost.fish'):
            text = completion(name)
            for command in COMMANDS:
                for names in options(command):
                    long = names[-1]
                    with self.subTest(shell=name, option=long):
                        if name == 'spihost.fish':
                            self.assertIn(' -l ' + long[2:] + ' ', text)
                        else:
                            self.assertIn(long, text)

    def test_bash_completes_commands_and_options(self):
        cases = [(['spihost', 'de'], 'decode'), (['spihost', 'decode', '--no'], '--no-clobber'),
                 (['spihost', 'encode', '--back'], '--background'),
                 (['spihost', 'decode', '--format', 'p'], 'png ppm')]
        for words, want in cases:
            script = ('source "$1"; COMP_WORDS=(%s); COMP_CWORD=%d; _spihost; '
                      'echo "${COMPREPLY[*]}"' % (' '.join(words), len(words) - 1))
            result = subprocess.run(['bash', '-c', script, 'bash',
                                     os.path.join(COMPLETIONS, 'spihost.bash')],
                                    capture_output=True, text=True)
            self.assertEqual((result.stdout.strip(), result.stderr), (want, ''), words)

    def test_zsh_and_fish_read_theirs(self):
        for shell, name in (('zsh', '_spihost'), ('fish', 'spihost.fish')):
            with self.subTest(shell=shell):
                result = subprocess.run([shell, '-n', os.path.join(COMPLETIONS, name)],
                                        capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stderr), (0, ''))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=1)
