"""Runs the Windows build of the demo under wine, on its own Xvfb, from its own
copy of a runnable tree, as tests/e2e/harness.py does for the Linux build.

All tests share one private wine prefix (WINEPREFIX, made once by wineboot)
and take turns on it; every test ends by stopping that prefix's wineserver, so
that no wine process of one test lives on into the next test's X server.

    with Xvfb(1024, 768) as x, WineDemo(runtime_dir, x) as demo:
        box = demo.wait_window("KaL")        # the question when the mode is refused
        demo.key("Return")                    # a real key press: Yes
        window = demo.wait_window(TITLE)
        status = demo.wait_exit(10)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import CONVERT, TITLE, Xvfb, press_until, set_auto_repeat, top_level_windows  # noqa: E402,F401

WINE = "/usr/bin/wine"
WINESERVER = "/usr/bin/wineserver"
PREFIX = os.environ.get("OSTRAVEN_WINEPREFIX", "")


def wine_environment(display=None):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all",
               # No offer to download Mono or Gecko: the demo needs neither.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    return env


def prepare_prefix():
    """Makes the shared prefix once; later calls find it ready."""
    if not PREFIX:
        raise RuntimeError("OSTRAVEN_WINEPREFIX is not set")
    if os.path.exists(os.path.join(PREFIX, "system.reg")):
        return
    subprocess.run([WINE, "wineboot", "-i"], env=wine_environment(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stop_wine()


def stop_wine():
    subprocess.run([WINESERVER, "-k"], env=wine_environment(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=wine_environment(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class WineDemo:
    """ostraven-halls.exe under wine, started from a private copy of a runnable tree
    (or from `folder` itself, e.g. an unpacked package)."""

    def __init__(self, runtime_dir, xvfb, audio_driver="dummy", audio_file=None, copy=True):
        prepare_prefix()
        self.xvfb = xvfb
        self.root = tempfile.mkdtemp(prefix="ostraven-wine-")
        self.dir = os.path.join(self.root, "ostraven-halls")
        if copy:
            shutil.copytree(runtime_dir, self.dir)
        else:
            self.dir = runtime_dir
        env = wine_environment(xvfb.display)
        env["SDL_AUDIODRIVER"] = audio_driver
        if audio_file:
            # Seen from the Windows side: a name relative to the working directory.
            env["SDL_DISKAUDIOFILE"] = audio_file
        self.stdout = open(os.path.join(self.root, "stdout.txt"), "w+")
        self.stderr = open(os.path.join(self.root, "stderr.txt"), "w+")
        self.started = time.monotonic()
        self.process = subprocess.Popen([WINE, "ostraven-halls.exe"], cwd=self.dir, env=env,
                                        stdout=self.stdout, stderr=self.stderr,
                                        start_new_session=True)

    def windows(self):
        return top_level_windows(self.xvfb.display)

    def wait_window(self, title, timeout=120):
        """The one mapped top-level window of that title, once it is there."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"the demo ended early with {self.process.returncode}: "
                                     f"{self.errors()}")
            found = [w for w in self.windows() if w.title == title]
            if len(found) == 1:
                time.sleep(0.5)  # a few frames, so that it reads keys before the test sends any
                return found[0]
            time.sleep(0.1)
        raise AssertionError(f"no window {title!r}: {self.windows()}")

    def wait_gone(self, window, timeout=30):
        deadline = time.monotonic() + timeout
        while any(w.id == window.id for w in self.windows()):
            if time.monotonic() > deadline:
                raise AssertionError(f"{window} is still there")
            time.sleep(0.1)

    def key(self, names, hold=0.2, settle=0.3):
        """Presses the keys (space-separated xdotool names) together, then lets go."""
        env = dict(os.environ, DISPLAY=self.xvfb.display)
        subprocess.run(["xdotool", "keydown", *names.split()], env=env, check=True)
        time.sleep(hold)
        subprocess.run(["xdotool", "keyup", *names.split()], env=env, check=True)
        time.sleep(settle)

    def press_until(self, names, done, timeout=60):
        """Holds the keys until done() (harness.press_until), auto-repeat off."""
        set_auto_repeat(self.xvfb.display, False)
        return press_until(self.xvfb.display, names, done, timeout)

    def has_ended(self):
        return self.process.poll() is not None

    def screenshot(self, window=None):
        """The screen, or the window's part of it, as an RGB array (rows top to bottom)."""
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.xvfb.display],
                             capture_output=True, check=True).stdout
        rgb = subprocess.run([CONVERT, "xwd:-", "-depth", "8", "rgb:-"], input=xwd,
                             capture_output=True, check=True).stdout
        image = np.frombuffer(rgb, dtype=np.uint8).reshape(self.xvfb.height, self.xvfb.width, 3)
        if window:
            image = image[window.y:window.y + window.height, window.x:window.x + window.width]
        return image

    def sync_lines(self):
        try:
            with open(os.path.join(self.dir, "sync.txt"), newline="") as f:
                return f.read().splitlines(keepends=True)
        except FileNotFoundError:
            return []

    def wait_exit(self, timeout):
        return self.process.wait(timeout)

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        stop_wine()
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
