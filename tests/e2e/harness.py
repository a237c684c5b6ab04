"""Runs the real demo for end-to-end tests.

Each test gets its own X server (Xvfb -displayfd, any screen size) and its own
copy of the runnable tree, so tests can run in parallel without sharing keys or
sync.txt. Keys go in through xdotool, held down until the demo has acted on
them (it acts on a key only in a loop turn that finds the queue empty, and a
loaded machine makes turns long); the close box is a
WM_DELETE_WINDOW client message sent with Xlib, as a window manager would.

    with Xvfb(1280, 720) as x, Demo(runtime_dir, x) as demo:
        window = demo.wait_window()
        demo.press_until("Up", lambda: len(demo.sync_lines()) == 1)
        demo.screenshot_rgb()         # (width, height, bytes) of the whole screen
        status = demo.wait_exit(10)
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

TITLE = "real men wears womens troushes('couse it's confortable)"
CONVERT = "/usr/bin/convert"  # ImageMagick's, not whatever comes first on PATH


class Xvfb:
    def __init__(self, width=1024, height=768):
        self.width, self.height = width, height
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            # -noreset: when the demo, its last client, ends, the server would
            # start over and refuse the test's next connection (a key release).
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                self.stop()
                raise RuntimeError("Xvfb did not report its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                self.stop()
                raise RuntimeError("Xvfb ended before reporting its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        while subprocess.run(["xdpyinfo", "-display", self.display],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("Xvfb does not answer")
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Window:
    def __init__(self, wid, title, width, height, x, y):
        self.id, self.title = wid, title
        self.width, self.height, self.x, self.y = width, height, x, y

    def __repr__(self):
        return f"Window({self.id:#x} {self.title!r} {self.width}x{self.height}+{self.x}+{self.y})"


def top_level_windows(display):
    """Mapped top-level windows with their titles and geometry."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"],
                          capture_output=True, text=True).stdout
    windows = []
    for match in re.finditer(r'^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)',
                             tree, re.M):
        wid = int(match.group(1), 16)
        info = subprocess.run(["xwininfo", "-display", display, "-id", hex(wid)],
                              capture_output=True, text=True).stdout
        if "IsViewable" in info:
            windows.append(Window(wid, match.group(2), *(int(g) for g in match.groups()[2:])))
    return windows


def send_close_request(display, wid):
    """WM_DELETE_WINDOW, sent as a window manager does when the close box is clicked."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = wid
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(connection, wid, 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def set_auto_repeat(display, on):
    """Switches the X server's key auto-repeat (as xset r on/off does)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for call in (x11.XAutoRepeatOn, x11.XAutoRepeatOff, x11.XSync, x11.XCloseDisplay):
        call.argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if call is x11.XSync else [])
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    (x11.XAutoRepeatOn if on else x11.XAutoRepeatOff)(connection)
    x11.XSync(connection, 0)
    x11.XCloseDisplay(connection)


def press_until(display, names, done, timeout=30):
    """Holds the keys (space-separated xdotool names) down until done() says the
    program acted on them, then lets go; returns done(). On a loaded machine a
    frame may take longer than any fixed hold, and a key released in the frame
    it was pressed is never seen (as on Windows): held until it counts, each
    press counts once. Switch the X server's auto-repeat off (set_auto_repeat)
    where a repeat would count twice."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "keydown", *names.split()], env=env, check=True)
    deadline = time.monotonic() + timeout
    try:
        while not done() and time.monotonic() < deadline:
            time.sleep(0.02)
    finally:
        subprocess.run(["xdotool", "keyup", *names.split()], env=env, check=False)
    return done()


class Demo:
    """The program started from a private copy of the runnable tree."""

    def __init__(self, runtime_dir, xvfb, audio_driver="dummy", audio_file=None):
        self.xvfb = xvfb
        self.root = tempfile.mkdtemp(prefix="ostraven-e2e-")
        self.dir = os.path.join(self.root, "ostraven-halls")
        shutil.copytree(runtime_dir, self.dir)
        env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER=audio_driver)
        if audio_file:
            env["SDL_DISKAUDIOFILE"] = audio_file
        self.stdout = open(os.path.join(self.root, "stdout.txt"), "w+")
        self.stderr = open(os.path.join(self.root, "stderr.txt"), "w+")
        self.started = time.monotonic()
        # Its own process group: a message box SDL forks goes with it.
        self.process = subprocess.Popen(["./ostraven-halls"], cwd=self.dir, env=env,
                                        stdout=self.stdout, stderr=self.stderr,
                                        start_new_session=True)
        self.ended = None

    def elapsed(self):
        return time.monotonic() - self.started

    def windows(self):
        return top_level_windows(self.xvfb.display)

    def wait_window(self, timeout=90, width=None, height=None):
        """The demo's one mapped window, once it is there (and of the given size)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"the demo ended early with {self.process.returncode}: "
                                     f"{self.errors()}")
            found = [w for w in self.windows() if w.title == TITLE]
            if len(found) == 1 and (width is None or found[0].width == width) \
                    and (height is None or found[0].height == height):
                # A few frames so that it reads keys before the test sends any.
                time.sleep(0.3)
                return found[0]
            time.sleep(0.05)
        raise AssertionError(f"no window {width}x{height}: {self.windows()}")

    def has_window(self, width, height):
        """The demo shows exactly one window, of this size."""
        return [(w.width, w.height) for w in self.windows() if w.title == TITLE] == [(width, height)]

    def key(self, names, hold=0.2, settle=0.3):
        """Presses the keys (space-separated xdotool names) together, then lets go.
        For keys that should have no effect; a key with an effect goes through
        press_until, which does not depend on how fast the demo runs."""
        env = dict(os.environ, DISPLAY=self.xvfb.display)
        subprocess.run(["xdotool", "keydown", *names.split()], env=env, check=True)
        time.sleep(hold)
        subprocess.run(["xdotool", "keyup", *names.split()], env=env, check=True)
        time.sleep(settle)

    def press_until(self, names, done, timeout=30):
        return press_until(self.xvfb.display, names, done, timeout)

    def repeat(self, on):
        """Switches the X server's key auto-repeat."""
        set_auto_repeat(self.xvfb.display, on)

    def has_ended(self):
        return self.process.poll() is not None

    def close_window(self):
        (window,) = [w for w in self.windows() if w.title == TITLE]
        send_close_request(self.xvfb.display, window.id)

    def screenshot_rgb(self):
        """The whole screen as (width, height, RGB bytes, rows top to bottom)."""
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.xvfb.display],
                             capture_output=True, check=True).stdout
        rgb = subprocess.run([CONVERT, "xwd:-", "-depth", "8", "rgb:-"], input=xwd,
                             capture_output=True, check=True).stdout
        return self.xvfb.width, self.xvfb.height, rgb

    def save_screenshot(self, path):
        xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.xvfb.display],
                             capture_output=True, check=True).stdout
        subprocess.run([CONVERT, "xwd:-", path], input=xwd, check=True)

    def sync_lines(self):
        try:
            with open(os.path.join(self.dir, "sync.txt")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_exit(self, timeout):
        status = self.process.wait(timeout)
        self.ended = time.monotonic()
        return status

    def run_time(self):
        return self.ended - self.started

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def complaints(self):
        """Standard error without the sound report's lines ("sound: ..."): a
        starved machine may make the decoder late, which the report tells."""
        return "".join(line for line in self.errors().splitlines(keepends=True) if not line.startswith("sound: "))

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
