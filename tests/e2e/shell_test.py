"""End to end: the real program's window, keys, toggles and ways of ending,
each case on its own Xvfb with its own copy of the runnable tree."""

import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TITLE, Demo, Xvfb  # noqa: E402

RUNTIME_DIR = os.environ["OSTRAVEN_RUNTIME_DIR"]
VK_ESCAPE = 27
SYNC_LINE = re.compile(r"^Synctime-(\d+\.\d{6})$")
# Keys that should do nothing are held this long (seconds), longer than a slow
# frame; keys that do something are held until they have (Demo.press_until).
HOLD = 0.5


def sync_times(demo):
    times = []
    for line in demo.sync_lines():
        match = SYNC_LINE.match(line)
        assert match, f"malformed sync line {line!r}"
        times.append(float(match.group(1)))
    return times


def wait_channel(pid):
    """Where in the kernel the process sleeps (wait_for_partner: opening a FIFO)."""
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read()
    except OSError:
        return ""


def dark_fraction(rgb, x0, y0, x1, y1, width):
    """Share of pixels in the rectangle whose channels are all below 8."""
    dark = total = 0
    for y in range(y0, y1, 4):
        row = rgb[(y * width + x0) * 3:(y * width + x1) * 3]
        for i in range(0, len(row), 12):
            total += 1
            dark += row[i] < 8 and row[i + 1] < 8 and row[i + 2] < 8
    return dark / total


class Shell(unittest.TestCase):
    def start(self, width, height):
        xvfb = Xvfb(width, height)
        self.addCleanup(xvfb.stop)
        demo = Demo(RUNTIME_DIR, xvfb)
        self.addCleanup(demo.stop)
        return demo

    def test_full_screen_on_a_4_3_screen_and_escape(self):
        demo = self.start(1024, 768)
        window = demo.wait_window()
        self.assertEqual(window.title, TITLE)
        self.assertEqual((window.width, window.height, window.x, window.y), (1024, 768, 0, 0))
        self.assertTrue(demo.press_until("Escape", demo.has_ended))
        # Escape's own key-down is the last message retrieved: its wParam is the status.
        self.assertEqual(demo.wait_exit(10), VK_ESCAPE, demo.errors())
        self.assertEqual(demo.complaints(), "")

    def test_full_screen_on_a_16_9_screen_has_bars_and_the_close_box_ends_with_zero(self):
        demo = self.start(1280, 720)
        window = demo.wait_window()
        self.assertEqual((window.width, window.height, window.x, window.y), (1280, 720, 0, 0))
        # The 800 x 600 surface lands at 960 x 720 in the middle; the 160-pixel bars
        # at the sides are cleared, whatever was on the screen before.
        width, height, rgb = demo.screenshot_rgb()
        self.assertEqual(dark_fraction(rgb, 0, 0, 160, height, width), 1.0)
        self.assertEqual(dark_fraction(rgb, 1120, 0, 1280, height, width), 1.0)
        demo.close_window()
        self.assertEqual(demo.wait_exit(10), 0, demo.errors())
        self.assertEqual(demo.complaints(), "")

    def test_up_appends_one_sync_line_per_key_down(self):
        demo = self.start(1024, 768)
        demo.wait_window()
        demo.repeat(False)
        pressed, seen = [], []
        for count in range(1, 4):
            time.sleep(HOLD)
            pressed.append(demo.elapsed())
            self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) >= count),
                            f"key {count} never counted")
            seen.append(demo.elapsed())
        time.sleep(HOLD)
        times = sync_times(demo)
        self.assertEqual(len(times), 3)
        # Each line holds the scene time of the frame that saw the key: the clock
        # started after the program did, and runs on with the wall clock between
        # the keys (a frame's time is taken at its start: a frame of slack).
        for written, time_written in zip(seen, times):
            self.assertGreater(time_written, 0)
            self.assertLess(time_written, written)
        for i in range(2):
            self.assertGreater(times[i + 1] - times[i], pressed[i + 1] - seen[i] - 0.1)

        # Held down, the key repeats (X's auto-repeat: 660 ms delay, then 25 per second),
        # and each repeated key-down adds a line.
        demo.repeat(True)
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) >= 3 + 6),
                        "a held key did not repeat")
        repeated = sync_times(demo)[3:]
        self.assertEqual(repeated, sorted(repeated))

        self.assertTrue(demo.press_until("Escape", demo.has_ended))
        self.assertEqual(demo.wait_exit(10), VK_ESCAPE, demo.errors())

    def test_f1_switches_modes_and_the_scene_clock_continues(self):
        demo = self.start(1024, 768)
        demo.wait_window(width=1024, height=768)
        demo.repeat(False)
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 1))
        # F1 is let go as soon as the window it closes is gone: a new window
        # that takes the focus gets from SDL a key-down for a key still held,
        # which would switch back at once (Windows sends none).
        self.assertTrue(demo.press_until("F1", lambda: not demo.has_window(1024, 768)))
        window = demo.wait_window(width=800, height=600)
        self.assertEqual(window.title, TITLE)
        time.sleep(1.0)
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 2))
        self.assertTrue(demo.press_until("F1", lambda: not demo.has_window(800, 600)))
        demo.wait_window(width=1024, height=768)
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 3))
        before, windowed, after = sync_times(demo)
        self.assertGreater(windowed - before, 1.0, "the clock was reset by the toggle")
        self.assertGreater(after, windowed)
        self.assertLess(after, demo.elapsed())

        # Windowed again, then closed with the close box.
        self.assertTrue(demo.press_until("F1", lambda: not demo.has_window(1024, 768)))
        demo.wait_window(width=800, height=600)
        demo.close_window()
        self.assertEqual(demo.wait_exit(10), 0, demo.errors())
        self.assertEqual(demo.complaints(), "")

    def test_termination_signal_ends_it_by_that_signal(self):
        demo = self.start(1024, 768)
        demo.wait_window()
        demo.process.send_signal(signal.SIGTERM)
        self.assertEqual(demo.wait_exit(10), -signal.SIGTERM)
        self.assertEqual([w for w in demo.windows() if w.title == TITLE], [])

    def test_termination_signal_before_the_first_window_ends_it(self):
        # SDL's disk audio driver opens its file when the music player starts the
        # sound during static construction; a FIFO nobody reads holds the program
        # right there, before main.
        xvfb = Xvfb(1024, 768)
        self.addCleanup(xvfb.stop)
        fifo = os.path.join(tempfile.mkdtemp(prefix="ostraven-fifo-"), "audio")
        self.addCleanup(shutil.rmtree, os.path.dirname(fifo), True)
        os.mkfifo(fifo)
        demo = Demo(RUNTIME_DIR, xvfb, audio_driver="disk", audio_file=fifo)
        self.addCleanup(demo.stop)
        deadline = time.monotonic() + 20
        while wait_channel(demo.process.pid) != "wait_for_partner":
            self.assertIsNone(demo.process.poll(), demo.errors())
            self.assertLess(time.monotonic(), deadline, "never reached the sound's start")
            time.sleep(0.05)
        demo.process.send_signal(signal.SIGTERM)
        self.assertEqual(demo.wait_exit(10), -signal.SIGTERM, demo.errors())

    def test_alt_keys_and_f10_do_nothing_and_alt_f4_closes_with_zero(self):
        demo = self.start(1024, 768)
        demo.wait_window()
        demo.repeat(False)
        # Frames are being drawn (the key counts) before the system keys go in.
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 1))
        # System keys: the demo's procedure passes them on, so none reaches its keys.
        demo.key("Alt_L F1", hold=HOLD)
        demo.key("Alt_L Up", hold=HOLD)
        demo.key("Alt_L Escape", hold=HOLD)
        demo.key("F10", hold=HOLD)
        demo.key("Alt_L", hold=HOLD)
        time.sleep(1.0)
        self.assertIsNone(demo.process.poll(), "a system key ended the demo")
        self.assertEqual([(w.width, w.height) for w in demo.windows() if w.title == TITLE],
                         [(1024, 768)], "a system key switched the mode")
        self.assertEqual(len(demo.sync_lines()), 1)
        # Plain keys still act once Alt is up again.
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 2))

        self.assertTrue(demo.press_until("Alt_L F4", demo.has_ended))
        self.assertEqual(demo.wait_exit(10), 0, demo.errors())
        self.assertEqual(demo.complaints(), "")

    def test_keypad_eight_is_the_up_arrow_while_numlock_is_off(self):
        demo = self.start(1024, 768)
        demo.wait_window()
        demo.repeat(False)
        # The key by its keycode (80, keypad 8): by name xdotool would toggle NumLock
        # itself to reach the name's level.
        self.assertTrue(demo.press_until("80", lambda: len(demo.sync_lines()) == 1))
        # NumLock's state travels with each key event, so the digit needs no wait.
        demo.key("Num_Lock", hold=HOLD)
        demo.key("80", hold=HOLD)
        time.sleep(HOLD)
        self.assertEqual(len(sync_times(demo)), 1, "keypad 8 with NumLock on is a digit")
        demo.key("Num_Lock", hold=HOLD)
        self.assertTrue(demo.press_until("80", lambda: len(demo.sync_lines()) == 2))
        self.assertTrue(demo.press_until("Escape", demo.has_ended))
        self.assertEqual(demo.wait_exit(10), VK_ESCAPE, demo.errors())


if __name__ == "__main__":
    unittest.main()
