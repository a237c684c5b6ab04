"""End to end, the whole demo: left alone it plays every scene and ends itself
with status 0 about 154.6 s after start. Everything that needs a full run is
checked in this one run: a screenshot in the middle of each scene, and the
audio it played through a real sound server (the private PulseAudio of the
test command, PULSE_SERVER) as the server's monitor recorded it, against an
independent decoder."""

import os
import re
import subprocess
import sys
import threading
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TITLE, Demo, Xvfb  # noqa: E402
from heard_timing import has_gap  # noqa: E402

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


class PrivateSink:
    """A null sink of this test's own on the private PulseAudio, recorded from its
    monitor for as long as it is open; the demo plays into it (PULSE_SINK). When
    each block of the recording arrived is kept too: it tells when the sink
    played each recorded frame by the wall clock."""

    def __init__(self):
        if not os.environ.get("PULSE_SERVER"):
            raise unittest.SkipTest("no private PulseAudio (PULSE_SERVER): the test command starts one")
        self.name = f"full_run_{os.getpid()}"
        self.module = subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={self.name}"],
                                     check=True, capture_output=True, text=True).stdout.strip()
        self.blocks = []
        self.arrivals = []  # (monotonic seconds, frames recorded by then)
        self.recorder = subprocess.Popen(["parec", f"--device={self.name}.monitor", "--raw", "--format=s16le",
                                          "--channels=2", "--rate=44100", "--latency-msec=100"],
                                         stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        size = 0
        while True:
            block = os.read(self.recorder.stdout.fileno(), 1 << 16)
            if not block:
                return
            self.blocks.append(block)
            size += len(block)
            self.arrivals.append((time.monotonic(), size // 4))

    def recording(self):
        self.stop()
        data = b"".join(self.blocks)
        return np.frombuffer(data[:len(data) // 4 * 4], dtype=np.int16).reshape(-1, 2)

    def stop(self):
        if self.recorder.poll() is None:
            self.recorder.terminate()
            self.recorder.wait()
        self.reader.join()
        self.recorder.stdout.close()

    def close(self):
        self.stop()
        subprocess.run(["pactl", "unload-module", self.module], capture_output=True)


def decoded_music():
    """The whole track as ffmpeg decodes it: 16-bit stereo at 44.1 kHz."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", MUSIC, "-f", "s16le", "-ac", "2",
                          "-ar", "44100", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).reshape(-1, 2)


class FullRun(unittest.TestCase):
    def test_plays_to_the_end_and_exits_with_zero(self):
        try:
            sink = PrivateSink()
        except unittest.SkipTest:
            if os.environ.get("CI"):
                self.fail("no private PulseAudio (PULSE_SERVER): the test command starts one")
            raise
        self.addCleanup(sink.close)
        os.environ["PULSE_SINK"] = sink.name
        # The output the program picks itself, as on a user's desktop: its
        # own PulseAudio output (SDL_AUDIODRIVER empty).
        with Xvfb(1024, 768) as xvfb, \
                Demo(RUNTIME_DIR, xvfb, audio_driver="") as demo:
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
            report = demo.errors()
            if ARTIFACTS:
                with open(os.path.join(ARTIFACTS, "full_run_stderr.txt"), "w") as f:
                    f.write(report)
            # Set-up before the clock starts and one frame per scene change add a little.
            self.assertGreater(demo.run_time(), DEMO_SECONDS)
            self.assertLess(demo.run_time(), DEMO_SECONDS + 20)
        self.check_captures(captures)
        played = sink.recording()
        if ARTIFACTS:
            np.save(os.path.join(ARTIFACTS, "full_run_recording.npy"), played)
            np.save(os.path.join(ARTIFACTS, "full_run_arrivals.npy"), np.array(sink.arrivals))
        self.check_audio(played, sink.arrivals, report)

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

    def check_audio(self, played, arrivals, report):
        # Silence until the set-up starts the music, then the track as decoded
        # up to the moment the demo ended itself. A loaded machine makes the
        # server play moments of silence where the program was late (and the
        # music then skips ahead to keep time), so the recording is compared
        # piece by piece: every fifth of a second without such a gap must be the
        # decode of some place near where the music should be, read at the pace
        # of the decode or up to 0.5 % off it (a device that runs fast or slow
        # is followed so). The music skips what a gap cost once the output
        # reports it, which is heard up to a server buffer later: the 0.4 s
        # after a gap may hold that cut and are counted apart.
        audible = np.flatnonzero(np.abs(played).max(axis=1) > 64)
        self.assertGreater(len(audible), 0, "nothing was played")
        reference = decoded_music()
        correlation, compared, gaps, after_gaps, poor, compared_at = compare_with_decode(played, reference,
                                                                                         DEMO_SECONDS)
        print(f"[ figures  ] the sink's monitor against ffmpeg's decode: correlation {correlation:.5f} over "
              f"{compared} pieces of 0.2 s; {gaps} pieces held a gap of silence and {after_gaps} followed one; "
              f"poor pieces: {poor[:20]}")
        self.assertGreater(compared * PIECE / 44100, (DEMO_SECONDS - 5) / 2, "too little of the music was heard")
        self.assertGreaterEqual(correlation, 0.99)
        self.check_music_keeps_the_clock(played.astype(float), reference.astype(float), compared_at, arrivals)
        self.check_every_skip_has_its_cause(played, compared_at, report)

    def check_music_keeps_the_clock(self, heard, reference, compared_at, arrivals):
        # Music time is the picture's clock: each piece must be the music the
        # wall clock had reached when the sink played it. Cutting music the
        # output had not lost puts it ahead of the clock, and a loss not made
        # good leaves it behind. When the sink played each recorded frame
        # comes from when the recording's blocks arrived.
        lag = sink_lag(arrivals)
        # The reference frame at the clock's zero, from where the pieces were found.
        found = [at - start - lag(start) for start, at in compared_at if at is not None]
        self.assertGreater(len(found), 100, "too few pieces matched")
        start_of_music = np.median(found)
        piece, near = 8820, 4410  # 0.2 s pieces, looked for within 0.1 s of the clock's place
        # (seconds into the recording, ms the music was ahead of the clock, or
        # None where it was not within 0.1 s of it). The first seconds are
        # left out: the clock is taken once the output plays steadily, and a
        # new stream on a loaded server may start unevenly.
        off = []
        first = compared_at[0][0] + 5 * 44100
        for start, _ in compared_at:
            if start < first:
                continue
            due = int(start + lag(start) + start_of_music)
            low, high = max(0, due - near), min(len(reference) - piece, due + near)
            if high <= low:
                continue
            at, score, _ = best_match_at_any_pace(heard[start:start + piece], reference[low:high + piece])
            off.append((start / 44100, (low + at - due) / 44.1 if score > 0.9 else None))
        distance = np.array([abs(o) if o is not None else np.inf for _, o in off])
        last = [o for _, o in off[-25:] if o is not None]
        print(f"[ figures  ] the music against the wall clock when the sink played it: median "
              f"{np.median(distance):.1f} ms off; within 10 ms {np.mean(distance <= 10):.3f}, 20 ms "
              f"{np.mean(distance <= 20):.3f}, 30 ms {np.mean(distance <= 30):.3f} of {len(off)} pieces, "
              f"{np.mean([o is not None and o > 30 for _, o in off]):.3f} more than 30 ms ahead; "
              f"the last 5 s {np.median(last):+.1f} ms; more than 20 ms off (from s, to s, most ms): "
              f"{stretches_off(off, 20)}")
        # Ahead means music was cut that the output had not lost; behind, or
        # not found near the clock, a loss not yet made good. On a starved
        # machine the output's readings of its position still leave the music
        # off the clock by up to a seventh of a second for seconds at a time,
        # so only the end is held to the clock here; the rest is figures.
        self.assertLess(abs(np.median(last)), 30, "the music did not end on the clock")


    def check_every_skip_has_its_cause(self, played, compared_at, report):
        # The program reports on standard error where the output underran,
        # what of it the music skipped and where the decoder was late. In the
        # recording, a gap of silence is the server playing nothing of ours,
        # and a place where the music moved on more or less than the recording
        # did is a cut or something inserted. Every gap must be an underrun
        # the output reported (or silence where the decoder was late, which
        # only a starved machine makes: counted apart); the music may skip
        # only what an underrun before it cost; and a move away from any underrun must be what was reported
        # there (near an underrun the server itself may drop what came late:
        # those moves are the output's, and are counted).
        events = sound_events(report)
        underruns = [at for kind, at, _ in events if kind == "underran"]
        skips = [(at, ms) for kind, at, ms in events if kind == "skipped"]
        late = [(at, ms) for kind, at, ms in events if kind == "late"]
        found = [(rec, ref) for rec, ref in compared_at if ref is not None]
        gaps = [(music_time(found, rec), length / 44.1) for rec, length in
                silent_runs(played, found[0][0], found[-1][0] + PIECE)]
        unexplained, at_underruns = [], []
        for (rec0, ref0), (rec1, ref1) in zip(found, found[1:]):
            moved = ((ref1 - ref0) - (rec1 - rec0)) / 44.1  # ms the music moved on past the recording
            if abs(moved) <= 10:
                continue
            start, end = ref0 / 44100 - 0.5, ref1 / 44100 + 0.5
            if any(start - 0.5 <= at <= end + 0.5 for at in underruns):
                at_underruns.append(moved)
                continue
            reported = (sum(ms for at, ms in skips + late if start <= at <= end)
                        - sum(ms for at, ms in gaps if ref0 / 44100 <= at <= ref1 / 44100 + 0.2))
            if abs(moved - reported) > 10 + 0.005 * (rec1 - rec0) / 44.1:
                near = [(kind, at, ms) for kind, at, ms in events if start - 2 <= at <= end + 2]
                near += [("gap", round(at, 3), round(ms, 1)) for at, ms in gaps if start - 2 <= at <= end + 2]
                unexplained.append((round(ref0 / 44100, 2), round(ref1 / 44100, 2), round(moved, 1),
                                    round(reported, 1), sorted(near, key=lambda e: e[1])))
        # A gap is the output's underrun, or the mix's own silence where the
        # decoder was late (a starved machine's: reported, and counted apart).
        gaps_of_decoder = [(round(at, 2), round(ms, 1)) for at, ms in gaps
                           if not any(abs(u - at) <= 0.5 for u in underruns)
                           and any(abs(d - at) <= 0.5 for d, _ in late)]
        gaps_unreported = [(round(at, 2), round(ms, 1)) for at, ms in gaps
                           if not any(abs(u - at) <= 0.5 for u in underruns)
                           and (round(at, 2), round(ms, 1)) not in gaps_of_decoder]
        skips_uncaused = [(round(at, 2), round(ms, 1)) for at, ms in skips
                          if not any(at - 2 <= u <= at + 0.2 for u in underruns)]
        print(f"[ figures  ] the output reported {len(underruns)} underruns; the recording has {len(gaps)} gaps "
              f"of silence ({sum(ms for _, ms in gaps):.0f} ms); the music skipped {len(skips)} times "
              f"({sum(ms for _, ms in skips):.0f} ms); the decoder was late {len(late)} times "
              f"({sum(ms for _, ms in late):.0f} ms left out); moves at underruns (ms): "
              f"{[round(m, 1) for m in at_underruns]}; moves elsewhere not made up of what was reported "
              f"(from s, to s, ms moved, ms reported, what was near): {unexplained}; gaps where the decoder was late: "
              f"{gaps_of_decoder}; gaps with no reported cause: {gaps_unreported}; skips with no underrun before "
              f"them: {skips_uncaused}")
        self.assertEqual(gaps_unreported, [], "silence inserted where nothing was reported")
        self.assertEqual(unexplained, [], "the music moved on by other than what was reported")
        self.assertEqual(skips_uncaused, [], "music skipped that the output had not lost")


SOUND_EVENT = re.compile(r"^sound: (-?[\d.]+) s into the music (?:(the output underran)|([\d.]+) ms the output "
                         r"had lost were skipped|the decoder was late: ([\d.]+) ms left out)$", re.MULTILINE)


def sound_events(report):
    """The program's sound report as (kind, seconds into the music, ms)."""
    events = []
    for match in SOUND_EVENT.finditer(report):
        at = float(match.group(1))
        if match.group(2):
            events.append(("underran", at, 0.0))
        elif match.group(3):
            events.append(("skipped", at, float(match.group(3))))
        else:
            events.append(("late", at, float(match.group(4))))
    return events


def silent_runs(played, start, end):
    """Runs of at least 2 ms of exact zeros in the recording between the two
    frames, as (first frame, length)."""
    silent = np.concatenate([[False], (played[start:end] == 0).all(axis=1), [False]])
    edges = np.flatnonzero(np.diff(silent.astype(int)))
    return [(start + a, b - a) for a, b in zip(edges[::2], edges[1::2]) if b - a >= 88]


def music_time(found, rec):
    """Seconds into the music of a recording frame, from the nearest piece found before it."""
    i = max(0, int(np.searchsorted([r for r, _ in found], rec, side="right")) - 1)
    return (rec + found[i][1] - found[i][0]) / 44100


PIECE = 8820  # 0.2 s


def compare_with_decode(played, reference, seconds):
    """`seconds` of the recording `played` from its first sound, against the
    decode, piece by piece; the correlation of the pieces compared, how many
    were, how many held a gap and how many followed one, the poor ones, and
    for each piece compared, its recording frame with the reference frame
    found there (None where it was poor)."""
    audible = np.flatnonzero(np.abs(played).max(axis=1) > 64)
    reference = reference.astype(float)
    heard = played.astype(float)
    silent = np.abs(played).max(axis=1) == 0
    piece, reach = PIECE, 66150  # 0.2 s, searched within 1.5 s of where it should be
    offset = -audible[0]  # reference frame minus recording frame
    dot = heard_energy = reference_energy = 0.0
    compared = gaps = after_gaps = 0
    last_gap = -10 * piece
    poor = []
    compared_at = []
    for start in range(audible[0], min(len(heard), audible[0] + int(seconds * 44100)) - piece, piece):
        if has_gap(silent[start:start + piece]):
            gaps += 1
            last_gap = start
            continue
        if start - last_gap <= 2 * piece:
            after_gaps += 1
            continue
        segment = heard[start:start + piece]
        if np.abs(segment).max() < 64:
            continue  # the music is silent here too
        low = max(0, start + offset - reach)
        high = min(len(reference) - piece, start + offset + reach)
        if high <= low:
            break
        found, score, match = best_match_at_any_pace(segment, reference[low:high + piece])
        dot += (segment * match).sum()
        heard_energy += (segment * segment).sum()
        reference_energy += (match * match).sum()
        compared += 1
        if score > 0.9:
            offset = low + int(found) - start
            compared_at.append((start, start + offset))
        else:
            poor.append((round(start / 44100, 1), round(score, 3)))
            compared_at.append((start, None))
    correlation = dot / np.sqrt(heard_energy * reference_energy) if compared else 0.0
    return correlation, compared, gaps, after_gaps, poor, compared_at


def stretches_off(off, limit):
    """The stretches of (seconds, ms off) pieces more than `limit` off (or not
    found), each as (from, to, the most it was off, None where not found)."""
    found = []
    for at, ms in off:
        if ms is not None and abs(ms) <= limit:
            continue
        worst = None if ms is None else round(ms, 1)
        if found and at - found[-1][1] < 0.3:
            most = found[-1][2]
            if most is not None and (worst is None or abs(worst) > abs(most)):
                most = worst
            found[-1] = (found[-1][0], round(at, 1), most)
        else:
            found.append((round(at, 1), round(at, 1), worst))
    return found


def sink_lag(arrivals):
    """How far, in frames, the wall clock was ahead of the recording when the
    sink played a given recorded frame: a constant (the recorder's delay) plus
    whatever the sink fell behind. Taken as the median over about five seconds
    of arrivals, so that a block that arrived late (the recorder was not
    scheduled) or early (the server renders ahead) does not move it."""
    times = np.array([t for t, _ in arrivals])
    frames = np.array([f for _, f in arrivals], dtype=float)
    ahead = (times - times[0]) * 44100 - frames

    def lag(frame):
        i = int(np.searchsorted(frames, frame))
        return float(np.median(ahead[max(0, i - 40):i + 40]))
    return lag


def best_match_at_any_pace(segment, window):
    """best_match, where the music may also have been read up to 0.5 % faster or
    slower than decoded (the layer follows a device that runs fast or slow so):
    the window read at those paces too. Where it fits best, how well, and the
    reference frames that fit."""
    found, score = best_match(segment, window)
    best = (found, score, window[found:found + len(segment)])
    if score > 0.98:
        return best
    for pace in np.linspace(0.995, 1.005, 11):
        places = np.arange(0, len(window) - 1, pace)
        read = np.stack([np.interp(places, np.arange(len(window)), window[:, c]) for c in range(2)], axis=1)
        if len(read) < len(segment):
            continue
        found, score = best_match(segment, read)
        if score > best[1]:
            best = (found * pace, score, read[found:found + len(segment)])
    return best


def best_match(segment, window):
    """Where in `window` the stereo `segment` fits best, with the normalised correlation there."""
    size = 1 << int(np.ceil(np.log2(len(window) + len(segment))))
    a, b = segment[:, 0] + segment[:, 1], window[:, 0] + window[:, 1]
    scores = np.fft.irfft(np.conj(np.fft.rfft(a, size)) * np.fft.rfft(b, size), size)[:len(window) - len(segment) + 1]
    running = np.concatenate([[0.0], np.cumsum(b * b)])
    energy = running[len(a):] - running[:-len(a)]
    normalised = scores / np.sqrt(energy * (a * a).sum() + 1e-9)
    best = int(np.argmax(normalised))
    return best, float(normalised[best])


if __name__ == "__main__":
    unittest.main()
