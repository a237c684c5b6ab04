"""The Windows build's spectrum against what is heard, under wine: the sound
layer (ostraven-spectrum-probe.exe, the layer on its own) plays rising tones
through WASAPI, which wine plays into a private PulseAudio (winepulse); the
spectrum's readings are set against the sink's monitor as the Linux layer's
are (tests/e2e/heard_timing.py).

Wine's IAudioClock is not what the server plays: its position is a timer
that advances one period per tick, locked to the server's clock only after
its own start-up, so it is off by an amount that differs from run to run
(−60 to −215 ms and +3 to +300 ms measured, by buffer length). The test
therefore asks what the layer answers for: WASAPI chosen where a server
answers, and a heard clock that holds steady through a run. By hand, the
figures for either output at any buffer length:

    spectrum_offset_test.py BUFFER_MS [wasapi]   (wasapi: SDL's WASAPI driver
                                                  with the layer's model)

The probe prints its performance counter now and then; the quickest of those
lines to arrive sets its clock against this process's.
"""
import functools
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from heard_timing import BIN, EVERY, START, PrivateServer, Recorder, offsets_of_rises, ramps_mp3  # noqa: E402
from wine import WINE, prepare_prefix, stop_wine, wine_environment  # noqa: E402

PROBE = os.environ.get("OSTRAVEN_SPECTRUM_PROBE", "")
COUNT = 6
# How far the rises of one run may stray from each other: wine re-locks its
# timer to the server by up to half a period a tick, which on a loaded machine
# moved them 15 ms in a run; a clock read 1 % off moves them 50 ms.
SPREAD = 0.030


class Probe:
    """The probe under wine, its lines timed as they arrive."""

    def __init__(self, folder, buffer_ms, server, sdl_driver=None):
        env = wine_environment()
        env["PULSE_SERVER"] = server
        # The layer's own choice of output, unless SDL's driver is asked for
        # (the test command asks every program for SDL's dummy driver).
        env.pop("SDL_AUDIODRIVER", None)
        if sdl_driver:
            env["SDL_AUDIODRIVER"] = sdl_driver
        self.lines = []  # (arrival, words)
        self.process = subprocess.Popen([WINE, PROBE, "ramps.mp3", str(buffer_ms),
                                         str(START + COUNT * EVERY + 1.5), str(BIN)],
                                        cwd=folder, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, bufsize=0)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append((time.time(), line.decode().split()))

    def wait(self, timeout):
        self.process.wait(timeout)
        self.thread.join(5)
        errors = self.process.stderr.read().decode()
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode, errors

    def output(self):
        return next((words[1] for _, words in self.lines if words[0] == "output"), None)

    def readings(self):
        """The spectrum's readings [(time on this clock, value)], and how closely
        the probe's clock was set (the quickest line's delivery bounds it)."""
        shift = min(arrival - float(words[1]) for arrival, words in self.lines if words[0] == "c")
        return [(float(words[1]) + shift, float(words[2])) for _, words in self.lines if words[0] == "r"]


@functools.lru_cache(maxsize=None)
def rising_tones():
    return ramps_mp3(COUNT)


def measure(buffer_ms, sdl_driver=None):
    """One run: the offsets of the rises that could be timed, the output the
    layer chose, and how many rises were left out."""
    prepare_prefix()
    sound = PrivateServer()
    recorder = None
    with tempfile.TemporaryDirectory(prefix="wine-offset-") as folder:
        with open(os.path.join(folder, "ramps.mp3"), "wb") as f:
            f.write(rising_tones())
        try:
            recorder = Recorder(sound.address)
            probe = Probe(folder, buffer_ms, sound.address, sdl_driver)
            status, errors = probe.wait(120)
        finally:
            if recorder:
                mono, arrivals = recorder.stop()
            stop_wine()
            sound.close()
    if status != 0:
        raise AssertionError(f"the probe ended with {status}: {errors}")
    offsets, disturbed = offsets_of_rises(mono, arrivals, probe.readings(), COUNT)
    print(f"{probe.output()}, {buffer_ms:4d} ms buffer: spectrum minus heard "
          f"{' '.join(f'{o * 1000:+.1f}' for o in offsets)} ms ({disturbed} left out)", flush=True)
    return offsets, probe.output()


class WasapiTiming(unittest.TestCase):
    def test_wasapi_is_chosen_and_its_clock_moves_the_spectrum_steadily(self):
        # Up to three runs gather five rises (a starved server plays gaps
        # where a client was late; those rises are left out).
        offsets = []
        for _ in range(3):
            found, output = measure(200)
            self.assertEqual(output, "wasapi")
            offsets += [found]
            if sum(map(len, offsets)) >= 5:
                break
        if sum(map(len, offsets)) < 3:
            self.skipTest("the server played gaps through nearly every rise")
        # Wine's clock is a timer that starts off what the server plays by
        # an amount of its own in every run (the README's table), so only
        # the steadiness within a run is the layer's to answer for.
        for run in offsets:
            if run:
                self.assertLessEqual(max(run) - min(run), SPREAD, f"the rises moved: {run}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].isdigit():
        measure(int(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else None)
    else:
        unittest.main()
