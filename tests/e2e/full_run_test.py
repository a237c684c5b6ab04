"""End to end, the whole demo: left alone it plays every scene and ends itself
with status 0 about 154.6 s after start. Everything that needs a full run is
checked in this one run: add screenshot times to CAPTURES (seconds after the
window appeared) and checks of what was captured to check_captures()."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TITLE, Demo, Xvfb  # noqa: E402

RUNTIME_DIR = os.environ["OSTRAVEN_RUNTIME_DIR"]
ARTIFACTS = os.environ.get("OSTRAVEN_E2E_ARTIFACTS", "")

DEMO_SECONDS = 154.56  # scenes 0 to 10 plus half a second of scene 11
CAPTURES = []          # e.g. [2.0, 20.0]: seconds after the window appeared


class FullRun(unittest.TestCase):
    def test_plays_to_the_end_and_exits_with_zero(self):
        with Xvfb(1280, 720) as xvfb, Demo(RUNTIME_DIR, xvfb) as demo:
            window = demo.wait_window()
            self.assertEqual(window.title, TITLE)
            shown = time.monotonic()
            captures = []
            for at in CAPTURES:
                time.sleep(max(0, shown + at - time.monotonic()))
                captures.append((at, demo.screenshot_rgb()))
                if ARTIFACTS:
                    demo.save_screenshot(os.path.join(ARTIFACTS, f"full_run_{at:06.1f}.png"))
            status = demo.wait_exit(DEMO_SECONDS + 60)
            self.assertEqual(status, 0, demo.errors())
            # Set-up time before the clock starts and one frame per scene change add a little.
            self.assertGreater(demo.run_time(), DEMO_SECONDS)
            self.assertLess(demo.run_time(), DEMO_SECONDS + 20)
            self.check_captures(captures)

    def check_captures(self, captures):
        pass


if __name__ == "__main__":
    unittest.main()
