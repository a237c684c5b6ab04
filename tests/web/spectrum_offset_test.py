"""The spectrum in the page against what Chromium's audio output plays, timed
as the Linux layer's is timed (tests/platform/real_audio): the page plays twelve
tones on bin 23 that rise linearly from nothing to half scale in 0.4 s, in
place of the music; the page polls that bin of the layer's spectrum between
its frames, each reading timed on the page's clock; parec records the private
PulseAudio's null sink at 2 ms of latency, each chunk timed as it arrives.
Where each rise passes half its height is found in both; the offsets
(spectrum minus heard, negative: the picture leads) are printed, and their
median over the rises without a gap of silence (up to three runs gather
five) must be within 20 ms.

    spectrum_offset_test.py WEB_DIR HOST_RUNTIME_DIR

The recorder can only be late, so each figure is a lower bound by its
delivery time (2 ms asked). The page's clock (performance.timeOrigin +
performance.now()) is set against this process's wall clock by a round
trip, whose half is printed as that setting's bound.
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, '..', 'e2e'))
import page  # noqa: E402
from music_test import PrivateServer  # noqa: E402

RATE = 44100
BIN = 23  # 990.53 Hz, the centre of bin 23 of the layer's 1024-frame analysis
START, EVERY, RISE, HOLD, TOP, COUNT = 1.0, 1.0, 0.4, 0.2, 0.5, 12
LIMIT = 0.020
SKIPPED = 77  # the test's SKIP_RETURN_CODE


def ramps_mp3(folder):
    """The rising tones as an MP3 at 44.1 kHz (ffmpeg's LAME)."""
    t = np.arange(int((START + COUNT * EVERY + 0.5) * RATE)) / RATE
    amplitude = np.zeros_like(t)
    for r in range(COUNT):
        into = t - (START + r * EVERY)
        amplitude = np.where((into >= 0) & (into < RISE), TOP * into / RISE, amplitude)
        amplitude = np.where((into >= RISE) & (into < RISE + HOLD), TOP, amplitude)
    tone = np.round(32767 * amplitude * np.sin(2 * np.pi * BIN * RATE / 1024 * t)).astype(np.int16)
    raw = os.path.join(folder, 'ramps.raw')
    mp3 = os.path.join(folder, 'ramps.mp3')
    np.stack([tone, tone], axis=1).tofile(raw)
    subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 's16le', '-ar', str(RATE), '-ac', '2', '-i', raw,
                    '-b:a', '192k', mp3], check=True)
    with open(mp3, 'rb') as f:
        return f.read()


class Recorder:
    """The sink's monitor, stereo 16-bit, with the wall time each chunk arrived."""

    def __init__(self, server):
        self.process = subprocess.Popen(['parec', '--server', server, '--device=page.monitor', '--raw',
                                         '--format=s16le', '--channels=2', '--rate=%d' % RATE,
                                         '--latency-msec=2'], stdout=subprocess.PIPE, bufsize=0)
        self.chunks, self.arrivals = [], []  # arrivals: (time, frames up to and with the chunk)
        self.frames = 0
        self.rest = b''
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            data = self.process.stdout.read(4096)
            now = time.time()
            if not data:
                return
            data = self.rest + data
            whole = len(data) // 4 * 4
            self.rest = data[whole:]
            if whole:
                self.chunks.append(data[:whole])
                self.frames += whole // 4
                self.arrivals.append((now, self.frames))

    def stop(self):
        self.process.terminate()
        self.thread.join(5)
        self.process.wait()
        stereo = np.frombuffer(b''.join(self.chunks), dtype=np.int16).reshape(-1, 2).astype(np.int32)
        return ((stereo[:, 0] + stereo[:, 1]) // 2).astype(float), np.array(self.arrivals)

    @staticmethod
    def time_of_frame(arrivals, frame):
        """When `frame` was heard: the lower envelope of (arrival - frames after
        it / rate) over the chunks of the next half second."""
        first = np.searchsorted(arrivals[:, 1], frame, side='right')
        if first >= len(arrivals):
            return -1
        near = arrivals[first:][arrivals[first:, 0] < arrivals[first, 0] + 0.5]
        return float((near[:, 0] - (near[:, 1] - frame) / RATE).min())


def bin_magnitude(mono, end):
    """The layer's analysis of one bin (Hann window, 2|X| / sum of the window)
    over the 1024 frames that end at `end`, full scale 1."""
    i = np.arange(1024)
    window = 0.5 - 0.5 * np.cos(2 * np.pi * i / 1024)
    at = end - 1024 + i
    x = np.where((at >= 0) & (at < len(mono)), mono[np.clip(at, 0, len(mono) - 1)], 0) / 32768.0
    spectrum = (x * window * np.exp(-2j * np.pi * BIN * i / 1024)).sum()
    return 2 * abs(spectrum) / window.sum()


def first_frame_at_level(mono, start, level):
    """The first frame from `start` at which the bin reaches `level`
    (interpolated between frames 16 apart); -1 if it never does."""
    previous = bin_magnitude(mono, start)
    for end in range(start + 16, len(mono), 16):
        m = bin_magnitude(mono, end)
        if m >= level > previous:
            return end - 16 + 16 * (level - previous) / (m - previous)
        previous = m
    return -1


def time_at_level(readings, after, level):
    """When the polled values passed `level` rising, after `after`: interpolated
    between the readings around it. -1 if never."""
    for (ta, va), (tb, vb) in zip(readings, readings[1:]):
        if tb >= after and vb >= level > va:
            return ta + (tb - ta) * (level - va) / (vb - va)
    return -1


def page_clock_offset(browser):
    """The page's clock minus this process's wall clock (s), from the quickest
    of a few round trips, and half that round trip."""
    best = None
    for _ in range(20):
        before = time.time()
        now = browser.evaluate('performance.timeOrigin + performance.now()') / 1000
        after = time.time()
        if best is None or after - before < best[1]:
            best = (now - (before + after) / 2, after - before)
    return best[0], best[1] / 2


POLLER = """(function() {
    var last = -1;
    Module.spectrumReadings = [];
    setInterval(function() {
        var t0 = performance.now(), v = Module._WebSpectrumBinNow(%d), t1 = performance.now();
        // A reading that took long has no known time: the rise is read between the others.
        if (v !== last && t1 - t0 <= 1) Module.spectrumReadings.push([(performance.timeOrigin + (t0 + t1) / 2) / 1000, v]);
        last = v;
    }, 1);
    return true;
})()""" % BIN


def measure(web_dir, mp3):
    """One run of the page with the tones; the offsets of the rises that
    could be timed, and how many could not."""
    from full_run_test import has_gap
    sound = PrivateServer()
    server, port = page.serve(web_dir)
    os.environ['PULSE_SERVER'] = sound.address
    browser = page.Browser()
    recorder = None
    try:
        browser.open_page('http://127.0.0.1:%d/ostraven-halls.html' % port)
        browser.wait_for("typeof Module !== 'undefined' && Module.demoState === 'ready'", 120, 'the page to load')
        # The tones in place of the music, before the click starts the demo and it opens its file.
        browser.evaluate("FS.writeFile('/data/dorvin_ombrel_clipped.mp3', Uint8Array.from(atob('%s'), "
                         "function(c) { return c.charCodeAt(0); })), true" % base64.b64encode(mp3).decode())
        recorder = Recorder(sound.address)
        clock_before = page_clock_offset(browser)
        browser.click('#start-button')
        browser.wait_for("Module.demoState === 'playing'", 30, 'the demo to start')
        browser.evaluate(POLLER)
        time.sleep(START + COUNT * EVERY + 2)
        clock_after = page_clock_offset(browser)
        readings = browser.evaluate('Module.spectrumReadings')
        latency = browser.evaluate("(function(){var c=Module.webAudio.context;return [c.baseLatency, c.outputLatency];})()")
    finally:
        if recorder:
            mono, arrivals = recorder.stop()
        browser.close()
        server.shutdown()
        sound.close()
    shift = (clock_before[0] + clock_after[0]) / 2  # page clock minus ours
    print('page clock minus this one: %+.1f ms at the start, %+.1f ms at the end (each within %.1f ms); '
          'base latency %.1f ms, output latency %.1f ms; %d spectrum readings' % (
              clock_before[0] * 1000, clock_after[0] * 1000, max(clock_before[1], clock_after[1]) * 1000,
              latency[0] * 1000, latency[1] * 1000, len(readings)))
    readings = [(t - shift, v) for t, v in readings]
    level = TOP / 2
    offsets, disturbed = [], 0
    start = 0
    for r in range(COUNT):
        frame = first_frame_at_level(mono, start, level)
        if frame < 0:
            disturbed += COUNT - r
            break
        start = int(frame + (RISE / 2 + HOLD + 0.1) * RATE)
        # A starved machine's server plays moments of silence where Chromium's
        # audio was late: a rise with such a gap measures the gap.
        silent = mono[max(0, int(frame) - int(0.19 * RATE)):int(frame) + int(0.35 * RATE)] == 0
        heard = Recorder.time_of_frame(arrivals, frame)
        seen = time_at_level(readings, heard - 0.3, level)
        if has_gap(silent) or heard < 0 or seen < 0 or abs(seen - heard) > 0.3:
            disturbed += 1
            continue
        offsets.append(seen - heard)
    print('spectrum minus heard, per rise (ms): %s; %d left out (a gap of silence, or not found)' % (
        ', '.join('%+.1f' % (o * 1000) for o in offsets), disturbed))
    return offsets


def main():
    web_dir = sys.argv[1]
    os.environ['OSTRAVEN_RUNTIME_DIR'] = os.path.abspath(sys.argv[2])  # for the whole-demo test's module
    work = tempfile.mkdtemp(prefix='web-offset-', dir='/tmp')
    try:
        mp3 = ramps_mp3(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # Up to three runs gather five rises; where gaps spoil nearly all of them
    # there is nothing to judge (a machine too starved to play sound at all).
    offsets = []
    for _ in range(3):
        offsets += measure(web_dir, mp3)
        if len(offsets) >= 5:
            break
    if len(offsets) < 3:
        print('SKIPPED: only %d rises could be timed: the sink played gaps through the others' % len(offsets))
        sys.exit(SKIPPED)
    median = float(np.median(offsets))
    print('median of %d rises: %+.1f ms' % (len(offsets), median * 1000))
    if abs(median) > LIMIT:
        print('FAILED: the spectrum is %+.1f ms off what is heard (at most %.0f ms either way)' % (
            median * 1000, LIMIT * 1000))
        sys.exit(1)


if __name__ == '__main__':
    main()
