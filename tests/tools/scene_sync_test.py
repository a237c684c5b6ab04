#!/usr/bin/python3
"""The music against the picture, on the demo as the capture renders it.

usage: scene_sync_test.py CAPTURE_PROGRAM [--keep FILE]
       scene_sync_test.py --video FILE --first-frame N

The first form renders the demo at 60 fps to a small MP4 (160 x 120) with
ostraven-halls-capture, from shortly before the first scene change to shortly
after the last (the frames before are still drawn, as in a whole run), and
measures that file; --keep leaves the MP4 at FILE. The second measures an MP4
already made whose first frame is demo frame N (1 for a whole run).

At each of the ten scene changes it finds the first frame of the new scene in
the pictures and the music's onset there in the sound, both as ffmpeg decodes
the file, and prints picture minus onset. It fails unless every change is
within 10 ms. Scene 8 is a single black frame, so the changes into and out of
it are both measured against the one onset there.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

FPS = 60
RATE = 44100
TOLERANCE = 0.010

# The scenes' durations, only to know where to look: a change comes at the sum
# of the durations before it plus up to a frame for every change so far.
DURATIONS = [14.460175, 11.9, 14.5, 14.2, 13.0, 19.0, 21.0, 17.0, 0.0, 10.0]
LOOK_BEFORE, LOOK_AFTER = 0.1, 0.4

# The capture's range: all ten changes with room for the onset search.
CAPTURE_FROM, CAPTURE_TO = 14.0, 136.0

# A small grey copy of each frame is enough to see a cut. The capture writes a
# small video too: the demo still draws at 800 x 600, and encoding and decoding
# full-size frames took a third of the test's time.
THUMB_WIDTH, THUMB_HEIGHT = 80, 60
CAPTURE_SIZE = "160x120"


def run(command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def decode_frames(video):
    raw = run(["ffmpeg", "-v", "error", "-i", video, "-map", "0:v:0", "-vsync", "passthrough",
               "-vf", f"scale={THUMB_WIDTH}:{THUMB_HEIGHT}:flags=area", "-f", "rawvideo",
               "-pix_fmt", "gray", "-"])
    return np.frombuffer(raw, dtype=np.uint8).reshape(-1, THUMB_HEIGHT, THUMB_WIDTH).astype(float)


def decode_sound(video):
    raw = run(["ffmpeg", "-v", "error", "-i", video, "-map", "0:a:0", "-f", "f32le", "-ac", "1",
               "-ar", str(RATE), "-"])
    return np.frombuffer(raw, dtype="<f4")


def expected_changes():
    """Rough demo time of the change into each scene 1 to 10."""
    return list(np.cumsum(DURATIONS))


def first_frames(frames, start_time):
    """Video frame index of the first frame of scenes 1 to 10.

    Near where a change is due, the new scene's first frame is the first that
    steps away from its predecessor by a cut's measure: at least a quarter of
    the largest step there and four times the typical step (the scenes move
    on their own; a first frame may still resemble the last scene, as an unlit
    one does). Scene 8 is the black frame there, and scene 9 follows it.
    """
    steps = np.zeros(len(frames))
    steps[1:] = np.abs(frames[1:] - frames[:-1]).mean(axis=(1, 2))
    found = {}
    for scene, due in enumerate(expected_changes(), start=1):
        if scene == 9:
            continue
        low = max(1, int((due - LOOK_BEFORE - start_time) * FPS))
        high = min(len(frames), int((due + LOOK_AFTER - start_time) * FPS) + 1)
        if low >= high:
            raise AssertionError(f"the capture does not reach the change into scene {scene}")
        if scene == 8:
            black = [i for i in range(low, high) if frames[i].max() <= 8]
            if not black:
                raise AssertionError("no black frame where scene 8 is due")
            found[8] = black[0]
            found[9] = black[0] + 1
            if frames[found[9]].max() <= 8:
                raise AssertionError("scene 8 lasts more than one frame")
        else:
            near = steps[low:high]
            cut = max(0.25 * near.max(), 4 * np.median(near))
            found[scene] = low + int(np.flatnonzero(near >= cut)[0])
    return [found[scene] for scene in range(1, 11)]


def onset_near(sound, at, before=0.2, after=0.1):
    """The strongest onset in the sound around a time: where the log energy
    (128-sample Hann windows, 8 samples apart) rises most steeply."""
    window, hop = 128, 8
    a = max(0, int((at - before) * RATE) - window)
    b = min(len(sound), int((at + after) * RATE) + window)
    part = sound[a:b]
    count = 1 + (len(part) - window) // hop
    index = np.arange(window)[None, :] + hop * np.arange(count)[:, None]
    energy = np.log10(1e-12 + (part[index] ** 2 * np.hanning(window)).sum(axis=1))
    rise = energy[1:] - energy[:-1]
    best = int(np.argmax(rise))
    return (a + (best + 1) * hop + window / 2) / RATE


def measure(video, first_frame):
    """(scene, picture time, onset time) for every change, in the file's own time."""
    frames = decode_frames(video)
    sound = decode_sound(video)
    start_time = first_frame / FPS  # demo time of the file's first frame
    results = []
    for scene, index in enumerate(first_frames(frames, start_time), start=1):
        picture = index / FPS
        results.append((scene, picture, onset_near(sound, picture)))
    return start_time, results


def report(start_time, results):
    print("change   picture (demo s)   onset (demo s)   picture - onset")
    worst = 0.0
    for scene, picture, onset in results:
        offset = picture - onset
        worst = max(worst, abs(offset))
        print(f"{scene - 1:>2} > {scene:<2} {start_time + picture:14.4f} {start_time + onset:16.4f}"
              f" {1000 * offset:+14.1f} ms")
    print(f"worst {1000 * worst:.1f} ms (at most {1000 * TOLERANCE:.0f} ms)")
    return worst <= TOLERANCE


def capture(program, video):
    run([program, "--video", video, "--fps", str(FPS), "--from", str(CAPTURE_FROM),
         "--to", str(CAPTURE_TO), "--size", CAPTURE_SIZE])
    return int(np.ceil(CAPTURE_FROM * FPS - 1e-6))  # the capture's first frame


def main(argv):
    if len(argv) == 4 and argv[0] == "--video" and argv[2] == "--first-frame":
        return 0 if report(*measure(argv[1], int(argv[3]))) else 1
    if len(argv) in (1, 3) and not argv[0].startswith("-") and argv[1:2] in ([], ["--keep"]):
        with tempfile.TemporaryDirectory() as scratch:
            video = argv[2] if len(argv) == 3 else os.path.join(scratch, "sync.mp4")
            first_frame = capture(argv[0], video)
            return 0 if report(*measure(video, first_frame)) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
