#!/usr/bin/python3
"""Onset strength of an audio file around given times, independent of our code.

usage: music_onsets.py FILE T1 [T2 ...]

Decodes FILE with ffmpeg, computes the spectral flux (sum over bins of the rise
in log magnitude, 512-sample Hann frames every 128 samples, mono) and prints,
for each time T, one line "T PEAK_TIME PEAK_FLUX" where PEAK_TIME is where the
flux is largest within 0.2 s of T.
"""
import subprocess
import sys

import numpy as np

RATE = 44100
WINDOW = 512
HOP = 128
SEARCH = 0.2


def decode(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "1",
                          "-ar", str(RATE), "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4")


def flux(samples):
    frames = 1 + (len(samples) - WINDOW) // HOP
    index = np.arange(WINDOW)[None, :] + HOP * np.arange(frames)[:, None]
    spectrum = np.abs(np.fft.rfft(samples[index] * np.hanning(WINDOW), axis=1))
    level = np.log1p(1000.0 * spectrum)
    rise = np.maximum(level[1:] - level[:-1], 0.0).sum(axis=1)
    # rise[i] compares frame i + 1 with frame i: time it at frame i + 1's centre
    times = (np.arange(1, frames) * HOP + WINDOW / 2) / RATE
    return times, rise


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    times, rise = flux(decode(sys.argv[1]))
    for arg in sys.argv[2:]:
        t = float(arg)
        near = (times >= t - SEARCH) & (times <= t + SEARCH)
        best = np.argmax(np.where(near, rise, -1.0))
        print(f"{t:.6f} {times[best]:.6f} {rise[best]:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
