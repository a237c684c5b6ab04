"""By hand, not in the suite: the real program switched between full screen
and a window many times (F1) and its window resized and moved many times,
on a screen of the given size, under openbox or with no window manager, the
way a user at a desktop might. Prints what happened and fails where the
program died, stopped answering a key, or did not end on Escape with the
Escape key's code (or by itself with 0, where the stress outlasted the
demo's 155 s, as it may in a sanitizer build).

    OSTRAVEN_RUNTIME_DIR=build/ostraven-halls \\
      tests/e2e/window_stress.py [--openbox] [--toggles 30] [--resizes 50] [--size 1920x1080]
"""
import argparse
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TITLE, Demo, Xvfb, press_until, set_auto_repeat  # noqa: E402

VK_ESCAPE = 27


def demo_windows(display):
    """The viewable windows titled as the demo's anywhere in the tree (a window
    manager reparents them into frames of its own): [(id, width, height)]."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"],
                          capture_output=True, text=True).stdout
    found = []
    for match in re.finditer(r'^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+', tree, re.M):
        if match.group(2) != TITLE:
            continue
        info = subprocess.run(["xwininfo", "-display", display, "-id", match.group(1)],
                              capture_output=True, text=True).stdout
        if "IsViewable" in info:
            found.append((int(match.group(1), 16), int(match.group(3)), int(match.group(4))))
    return found


def toggle(demo, display):
    """F1 once; whether a window came back (or the demo ended). F1 is let go as
    soon as the window it closes is gone: held into the new window, SDL would
    report it pressed there too."""
    before = {w[0] for w in demo_windows(display)}
    press_until(display, "F1", lambda: demo.has_ended() or not (before & {w[0] for w in demo_windows(display)}), 60)
    deadline = time.monotonic() + 60
    while not demo.has_ended() and not demo_windows(display) and time.monotonic() < deadline:
        time.sleep(0.05)
    return demo.has_ended() or bool(demo_windows(display))


def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return "RSS %.0f MB" % (int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) / 1024)
    except (OSError, AttributeError):
        return "ended"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--openbox", action="store_true")
    parser.add_argument("--toggles", type=int, default=30)
    parser.add_argument("--resizes", type=int, default=50)
    parser.add_argument("--size", default="1920x1080")
    options = parser.parse_args()
    width, height = (int(v) for v in options.size.split("x"))
    failures = []
    random.seed(1)
    with Xvfb(width, height) as xvfb:
        env = dict(os.environ, DISPLAY=xvfb.display)
        wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) if options.openbox else None
        time.sleep(1)
        set_auto_repeat(xvfb.display, False)
        with Demo(os.environ["OSTRAVEN_RUNTIME_DIR"], xvfb) as demo:
            deadline = time.monotonic() + 90
            while not demo_windows(xvfb.display) and time.monotonic() < deadline and not demo.has_ended():
                time.sleep(0.1)
            time.sleep(0.5)  # a few frames, so that it reads keys
            started = time.monotonic()
            print(f"start: {demo_windows(xvfb.display)}, {rss(demo.process.pid)}", flush=True)
            sizes = []
            for i in range(options.toggles):
                changed = toggle(demo, xvfb.display)
                time.sleep(random.uniform(0.1, 1.0))
                if demo.has_ended():
                    break
                if not changed:
                    failures.append(f"toggle {i + 1}: no window came back")
                sizes.append(tuple(w[1:] for w in demo_windows(xvfb.display)))
            flips = sum(a != b for a, b in zip(sizes, sizes[1:]))
            print(f"{options.toggles} toggles in {time.monotonic() - started:.0f} s; windows seen: "
                  f"{sorted(set(sizes))}, the size changed at {flips} of {len(sizes) - 1}; "
                  f"{rss(demo.process.pid)}", flush=True)
            if flips < len(sizes) - 1:
                failures.append("F1 did not always switch between full screen and the window")
            # Resizes and moves of the window (it is windowed after an odd number of toggles).
            if options.toggles % 2 == 0 and not demo.has_ended():
                toggle(demo, xvfb.display)
            for i in range(options.resizes):
                if demo.has_ended():
                    break
                found = demo_windows(xvfb.display)
                if not found:
                    failures.append(f"resize {i + 1}: no window")
                    time.sleep(0.5)
                    continue
                wid = found[0][0]
                w, h = random.randint(160, width - 100), random.randint(120, height - 100)
                subprocess.run(["xdotool", "windowsize", hex(wid), str(w), str(h)], env=env, capture_output=True)
                subprocess.run(["xdotool", "windowmove", hex(wid), str(random.randint(0, width - w)),
                                str(random.randint(0, height - h))], env=env, capture_output=True)
                time.sleep(random.uniform(0.05, 0.6))
            print(f"{options.resizes} resizes and moves; {rss(demo.process.pid)}" if not demo.has_ended()
                  else "ended during the resizes", flush=True)
            if not demo.has_ended():
                press_until(xvfb.display, "Escape", demo.has_ended, 60)
            status = demo.wait_exit(30) if demo.has_ended() else None
            if status != VK_ESCAPE:
                failures.append(f"exit status {status}, not {VK_ESCAPE}")
            complaints = demo.complaints()
            print(f"exit status {status}; standard error: {complaints[-2000:]!r}")
            if re.search(r"malloc|corrupt|Sanitizer|Aborted|Segmentation", complaints):
                failures.append("the heap or a sanitizer complained")
        if wm:
            wm.terminate()
            wm.wait()
    for line in failures:
        print("FAILED: " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
