"""When the spectrum shows a sound against when a sound server plays it, for
the builds whose sound layer the C++ tests cannot drive themselves (the page
in Chromium, the Windows build under wine); the same method as the Linux
layer's own test (tests/platform/real_audio).

A private PulseAudio plays into a null sink whose monitor parec records at
2 ms of latency, each chunk timed as it arrives. The player plays tones on
bin 23 that rise linearly from nothing to half scale in 0.4 s, in place of
the music, and polls that bin of its spectrum, each reading timed on a clock
set against this process's. Where each rise passes half its height is found
in both: the offset is spectrum minus heard (negative: the picture leads).
The recorder can only be late, so each figure is a lower bound by its
delivery time.
"""
import os
import shutil
import subprocess
import tempfile
import threading
import time

import numpy as np

RATE = 44100
BIN = 23  # 990.53 Hz, the centre of bin 23 of the layer's 1024-frame analysis
START, EVERY, RISE, HOLD, TOP = 1.0, 1.0, 0.4, 0.2, 0.5
SINK = 'page'


class PrivateServer:
    """pulseaudio with one null sink, in a runtime folder of its own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='heard-pulse-', dir='/tmp')
        os.chmod(self.folder, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.folder)
        env.pop('PULSE_SERVER', None)
        self.process = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit',
             '--use-pid-file=no', '--load=module-null-sink sink_name=%s' % SINK,
             '--load=module-native-protocol-unix auth-anonymous=1'],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.address = 'unix:%s/pulse/native' % self.folder
        for _ in range(100):
            if subprocess.run(['pactl', '--server', self.address, 'info'],
                              capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        self.close()
        raise RuntimeError('the private PulseAudio did not start')

    def close(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def ramps_mp3(count):
    """`count` rising tones as an MP3 at 44.1 kHz (ffmpeg's LAME), as bytes."""
    t = np.arange(int((START + count * EVERY + 0.5) * RATE)) / RATE
    amplitude = np.zeros_like(t)
    for r in range(count):
        into = t - (START + r * EVERY)
        amplitude = np.where((into >= 0) & (into < RISE), TOP * into / RISE, amplitude)
        amplitude = np.where((into >= RISE) & (into < RISE + HOLD), TOP, amplitude)
    tone = np.round(32767 * amplitude * np.sin(2 * np.pi * BIN * RATE / 1024 * t)).astype(np.int16)
    folder = tempfile.mkdtemp(prefix='ramps-', dir='/tmp')
    try:
        raw, mp3 = os.path.join(folder, 'ramps.raw'), os.path.join(folder, 'ramps.mp3')
        np.stack([tone, tone], axis=1).tofile(raw)
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 's16le', '-ar', str(RATE), '-ac', '2', '-i', raw,
                        '-b:a', '192k', mp3], check=True)
        with open(mp3, 'rb') as f:
            return f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Recorder:
    """The sink's monitor, stereo 16-bit, with the wall time each chunk arrived."""

    def __init__(self, server):
        self.process = subprocess.Popen(['parec', '--server', server, '--device=%s.monitor' % SINK, '--raw',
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
        """The recording mixed to mono as the layer mixes, and the arrivals."""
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


def has_gap(silent):
    """A run of at least 2 ms of exact zeros: the server had nothing to play."""
    run = np.convolve(silent.astype(int), np.ones(88, dtype=int), mode="valid")
    return bool((run == 88).any())


def offsets_of_rises(mono, arrivals, readings, count):
    """Spectrum minus heard for each of the `count` rises, from the recording
    and the timed readings [(time, value)]; and how many rises were left out
    (a gap of silence around them, where a starved server had nothing to
    play, or not found in both)."""
    level = TOP / 2
    offsets, disturbed = [], 0
    start = 0
    for r in range(count):
        frame = first_frame_at_level(mono, start, level)
        if frame < 0:
            disturbed += count - r
            break
        start = int(frame + (RISE / 2 + HOLD + 0.1) * RATE)
        silent = mono[max(0, int(frame) - int(0.19 * RATE)):int(frame) + int(0.35 * RATE)] == 0
        heard = Recorder.time_of_frame(arrivals, frame)
        seen = time_at_level(readings, heard - 0.3, level)
        if has_gap(silent) or heard < 0 or seen < 0 or abs(seen - heard) > 0.3:
            disturbed += 1
            continue
        offsets.append(seen - heard)
    return offsets, disturbed
