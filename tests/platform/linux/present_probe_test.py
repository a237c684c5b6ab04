"""The software presenter under the heaviest traffic between its two threads:
ostraven-present-probe swaps thousands of trivial frames through the real
window layer in the virtual full screen of a private Xvfb. In the sanitizer
tree any heap damage on either thread is a report; in the Release tree it was
an abort (malloc_consolidate) in about one run in three.

    present_probe_test.py PROBE
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from harness import Xvfb  # noqa: E402

PROBE = None
REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer",
           "malloc_consolidate", "double free", "corrupted")


class PresentProbe(unittest.TestCase):
    def test_trivial_frames_as_fast_as_they_go_leave_the_heap_whole(self):
        cases = [
            # screen, frames, F1-like toggles on the way
            ((640, 480), 4000, 0),
            ((1024, 768), 1000, 4),
        ]
        for (width, height), frames, toggles in cases:
            with self.subTest(screen=f"{width}x{height}", toggles=toggles), \
                    Xvfb(width, height) as x:
                env = dict(os.environ, DISPLAY=x.display)
                run = subprocess.run(
                    [PROBE, "--frames", str(frames), "--toggles", str(toggles)],
                    env=env, capture_output=True, text=True, timeout=900)
                print(run.stdout, end="")
                reports = [line for line in run.stderr.splitlines()
                           if any(r in line for r in REPORTS)]
                self.assertEqual(reports, [], run.stderr[-4000:])
                self.assertEqual(run.returncode, 0, run.stderr[-4000:])
                # Otherwise the path under test was never taken.
                self.assertIn("in software by the reader thread", run.stdout)
                self.assertIn(f"{frames} frames", run.stdout)


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    unittest.main()
