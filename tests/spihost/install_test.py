#!/usr/bin/env python3
"""cmake --install makes a tree that works anywhere: after its build folder is gone, moved,
through PATH and through symbolic links; and libqlm in it serves a program of a library user's,
built outside the project through pkg-config and through CMake's find_package.

usage: install_test.py SOURCE_DIR CMAKE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, CMAKE = sys.argv[1], sys.argv[2]


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.root = cls.scratch.name
        build = os.path.join(cls.root, 'build')
        cls.prefix = os.path.join(cls.root, 'prefix')
        for step in ([CMAKE, '-S', SOURCE, '-B', build, '-DSPIQLM_TESTS=OFF',
                      '-DCMAKE_BUILD_TYPE=Release', '-DSPIQLM_DESKTOP=OFF'],
                     [CMAKE, '--build', build, '-j2', '--target', 'spihost', 'spiQLM', 'qlm',
                      'qlm_static'],
                     [CMAKE, '--install', build, '--prefix', cls.prefix, '--strip']):
            result = subprocess.run(step, capture_output=True, text=True, timeout=900)
            if result.returncode != 0:
                raise AssertionError('%s failed:\n%s%s' % (step, result.stdout, result.stderr))
        shutil.rmtree(build)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_in(self, cwd, program, *args, env=None):
        return subprocess.run([program, *args], cwd=cwd, capture_output=True, text=True,
                              env=env, timeout=60)

    def work_folder(self, name):
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def test_the_tree_holds_the_program_the_module_the_library_and_the_sample(self):
        files = sorted(os.path.relpath(os.path.join(top, name), self.prefix)
                       for top, _, names in os.walk(self.prefix) for name in names)
        self.assertEqual(files, [
            'bin/spihost', 'include/qlm.h', 'lib/cmake/qlm/qlmConfig.cmake',
            'lib/cmake/qlm/qlmConfigVersion.cmake', 'lib/cmake/qlm/qlmTargets-release.cmake',
            'lib/cmake/qlm/qlmTargets.cmake', 'lib/libqlm.a', 'lib/libqlm.so', 'lib/libqlm.so.1',
            'lib/libqlm.so.1.0.0', 'lib/pkgconfig/qlm.pc', 'lib/spiqlm/libspiwinapi.so',
            'lib/spiqlm/spiQLM.so', 'share/bash-completion/completions/spihost',
            'share/fish/vendor_completions.d/spihost.fish', 'share/man/man1/spihost.1',
            'share/spiqlm/logo.qlm', 'share/zsh/site-functions/_spihost'])
        self.assertEqual(os.readlink(os.path.join(self.prefix, 'lib', 'libqlm.so.1')),
                         'libqlm.so.1.0.0')

    def test_the_programs_and_libraries_are_stripped_and_man_finds_the_page(self):
        for name in ('bin/spihost', 'lib/libqlm.so.1.0.0', 'lib/spiqlm/spiQLM.so'):
            sections = subprocess.run(['readelf', '-S', '-W', os.path.join(self.prefix, name)],
                                      capture_output=True, text=True, check=True).stdout
            self.assertNotIn('.symtab', sections, name)
            self.assertNotIn('.debug_', sections, name)
        page = subprocess.run(['man', '-M', os.path.join(self.prefix, 'share', 'man'), '-P',
                               'cat', 'spihost'], capture_output=True, text=True,
                              env={**os.environ, 'MANWIDTH': '80'})
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertIn('spihost thumbnail', page.stdout)

    def test_it_runs_from_anywhere_by_path_through_path_and_through_links(self):
        program = os.path.join(self.prefix, 'bin', 'spihost')
        links = self.work_folder('links')
        link = os.path.join(links, 'spihost')
        if not os.path.lexists(link):
            os.symlink(program, link)
        chained = os.path.join(links, 'again')
        if not os.path.lexists(chained):
            os.symlink('spihost', chained)
        path_env = {**os.environ, 'PATH': os.path.join(self.prefix, 'bin') + os.pathsep +
                    os.environ.get('PATH', '')}
        ways = [('by path', program, None), ('through PATH', 'spihost', path_env),
                ('through a link', link, None), ('through two links', chained, None)]
        for what, command, env in ways:
            with self.subTest(way=what):
                here = self.work_folder('run-' + what.replace(' ', '-'))
                result = self.run_in(here, command, 'info', env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('plug-in: %s/lib/spiqlm/spiQLM.so' % self.prefix, result.stdout)
                result = self.run_in(here, command, 'decode', '--sample', env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('%s/share/spiqlm/logo.qlm: wrote logo.bmp' % self.prefix,
                              result.stdout)
                self.assertEqual(os.path.getsize(os.path.join(here, 'logo.bmp')), 589878)

    def test_the_tree_still_works_when_moved(self):
        moved = os.path.join(self.root, 'moved')
        shutil.copytree(self.prefix, moved, symlinks=True)
        result = self.run_in(self.work_folder('after-move'), os.path.join(moved, 'bin', 'spihost'),
                             'check', os.path.join(moved, 'share', 'spiqlm', 'logo.qlm'))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('logo.qlm: QLM 512 x 384, 393,220 bytes', result.stdout)


    def decoded_by_spihost(self):
        folder = self.work_folder('by-spihost')
        result = self.run_in(folder, os.path.join(self.prefix, 'bin', 'spihost'), 'decode', '-f',
                             '-o', 'logo.ppm', self.sample())
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(folder, 'logo.ppm'), 'rb') as file:
            return file.read()

    def sample(self):
        return os.path.join(self.prefix, 'share', 'spiqlm', 'logo.qlm')

    def check_decodes_the_sample(self, program, what):
        folder = self.work_folder('downstream-' + what)
        result = self.run_in(folder, program, self.sample(), 'logo.ppm')
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(folder, 'logo.ppm'), 'rb') as file:
            self.assertEqual(file.read(), self.decoded_by_spihost(), what)

    def test_a_library_user_builds_against_it_through_pkg_config(self):
        env = {**os.environ, 'PKG_CONFIG_PATH': os.path.join(self.prefix, 'lib', 'pkgconfig')}
        flags = subprocess.run(['pkg-config', '--cflags', '--libs', 'qlm'], env=env,
                               capture_output=True, text=True, check=True).stdout.split()
        self.assertIn('-I%s/include' % self.prefix, [os.path.normpath(f) if f.startswith('-I')
                                                     else f for f in flags])
        program = os.path.join(self.work_folder('pkg-config'), 'qlm_to_ppm')
        # Plain C, strictly: the header is a C header.
        compile = ['cc', '-std=c99', '-pedantic', '-Wall', '-Wextra', '-Werror',
                   os.path.join(SOURCE, 'tests', 'downstream', 'qlm_to_ppm.c'), '-o', program,
                   *flags, '-Wl,-rpath,' + os.path.join(self.prefix, 'lib')]
        result = subprocess.run(compile, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.check_decodes_the_sample(program, 'pkg-config')

    def test_a_library_user_builds_against_it_through_find_package(self):
        build = os.path.join(self.root, 'downstream-build')
        for step in ([CMAKE, '-S', os.path.join(SOURCE, 'tests', 'downstream'), '-B', build,
                      '-DCMAKE_PREFIX_PATH=' + self.prefix],
                     [CMAKE, '--build', build]):
            result = subprocess.run(step, capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for linked in ('shared', 'static'):
            with self.subTest(linked=linked):
                self.check_decodes_the_sample(os.path.join(build, 'qlm_to_ppm_' + linked),
                                              'find_package, ' + linked)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=1)
