#!/usr/bin/env python3
"""test.sh's stages and its closing count, run through scripts/stages.sh as test.sh runs them:
the count is the stages' own, and a failing stage still ends the run with it.

usage: stages_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import unittest

STAGES = os.path.join(sys.argv[1], 'scripts', 'stages.sh')


def run(script):
    return subprocess.run(['bash', '-c', 'set -uo pipefail; source "$0"; ' + script, STAGES],
                          capture_output=True, text=True, timeout=60)


class Stages(unittest.TestCase):
    def test_all_passing(self):
        result = run('stage one true; stage two true; stages_summary')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith('\nstages: 2 passed, 0 failed\n'), result.stdout)

    def test_a_failing_stage_is_counted_named_and_stops_the_rest(self):
        result = run('stage one true; stage two false; stage three echo ran-three; stages_summary')
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('=== two FAILED', result.stdout)
        self.assertNotIn('ran-three', result.stdout)
        self.assertTrue(result.stdout.endswith(
            '\nstages: 1 passed, 1 failed (two), 1 not run\n'), result.stdout)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=1)
