"""End to end, the whole demo: left alone it plays every scene and ends itself
with status 0 about 154.6 s after start. Everything that needs a full run is
checked in this one run: a screenshot in the middle of each scene, and the
audio it played (through SDL's disk driver) against an independent decoder."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TITLE, Demo, Xvfb  # noqa: E402

RUNTIME_DIR = os.environ["OSTRAVEN_RUNTIME_DIR"]
ARTIFACTS = os.environ.get("OSTRAVEN_E2E_ARTIFACTS", "")
MUSIC = os.path.join(RUNTIME_DIR, "data", "dorvin_ombrel_clipped.mp3")

DEMO_SECONDS = 154.56  # scenes 0 to 10 plus half a second of scene 11

# Seconds after the window appeared, each well inside one scene, with what that
# scene's picture must look like (luminance mean range, and which colour leads).
CAPTURES = [
    (7, "logo letters on black", (0, 50), None),
    (20, "title over the dusk power lines", (50, 180), "red"),
    (33, "metaball tiles, flares and the ball", (10, 90), None),
    (47, "tunnel picture, harmonic surface, backdrop", (15, 120), None),
    (61, "corridor in white fog with the blob", (90, 220), None),
    (77, "Rust and Steam", (40, 160), "red"),
    (97, "butterflies, silhouette and overlay", (30, 160), None),
    (116, "corridor again", (90, 220), None),
    (130, "greetings, lit white over the farm at dusk", (35, 140), None),
    (145, "credits, factory and the wire knot", (15, 120), "red"),
]


def luminance(rgb):
    return rgb.astype(float).mean(axis=2)


def decoded_music():
    """The whole track as ffmpeg decodes it: 16-bit stereo at 44.1 kHz."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", MUSIC, "-f", "s16le", "-ac", "2",
                          "-ar", "44100", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).reshape(-1, 2)


class FullRun(unittest.TestCase):
    def test_plays_to_the_end_and_exits_with_zero(self):
        with tempfile.TemporaryDirectory() as scratch:
            played = os.path.join(scratch, "played.raw")
            with Xvfb(1024, 768) as xvfb, \
                    Demo(RUNTIME_DIR, xvfb, audio_driver="disk", audio_file=played) as demo:
                window = demo.wait_window()
                self.assertEqual(window.title, TITLE)
                shown = time.monotonic()
                captures = []
                for at, _, _, _ in CAPTURES:
                    time.sleep(max(0, shown + at - time.monotonic()))
                    captures.append(demo.screenshot_rgb())
                    if ARTIFACTS:
                        demo.save_screenshot(os.path.join(ARTIFACTS, f"full_run_{at:03d}.png"))
                status = demo.wait_exit(DEMO_SECONDS + 60)
                self.assertEqual(status, 0, demo.errors())
                # Set-up before the clock starts and one frame per scene change add a little.
                self.assertGreater(demo.run_time(), DEMO_SECONDS)
                self.assertLess(demo.run_time(), DEMO_SECONDS + 20)
            self.check_captures(captures)
            self.check_audio(np.fromfile(played, dtype=np.int16).reshape(-1, 2))

    def check_captures(self, captures):
        previous = None
        for (at, what, (low, high), lead), (width, height, data) in zip(CAPTURES, captures):
            rgb = np.frombuffer(data, dtype=np.uint8).reshape(height, width, 3)
            light = luminance(rgb)
            with self.subTest(at=at, scene=what):
                self.assertGreater(light.std(), 5, "a flat picture")
                self.assertTrue(low <= light.mean() <= high, f"mean luminance {light.mean():.1f}")
                if lead == "red":
                    means = rgb.reshape(-1, 3).astype(float).mean(axis=0)
                    self.assertGreater(means[0], means[2] + 10, f"colour means {means}")
                if previous is not None:
                    self.assertGreater(np.abs(light - previous).mean(), 5, "same as the last scene")
            previous = light

    def check_audio(self, played):
        # Silence until the set-up starts the music, then the track as decoded,
        # up to the moment the demo ended itself.
        audible = np.flatnonzero(np.abs(played).max(axis=1) > 0)
        self.assertGreater(len(audible), 0, "nothing was played")
        start = audible[0]
        reference = decoded_music()
        first = np.flatnonzero(np.abs(reference).max(axis=1) > 0)[0]
        music = played[start:]
        self.assertGreater(len(music) / 44100, DEMO_SECONDS - 5)
        length = min(len(music), len(reference) - first)
        difference = np.abs(music[:length].astype(int) - reference[first:first + length])
        self.assertLessEqual(difference.max(), 2, "the played samples differ from the decode")


if __name__ == "__main__":
    unittest.main()
