"""The Windows build under wine on Xvfb: the window and its question, keys, the
pictures against the Linux build's, the music it plays, the executables' form
and the zip that users download."""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import TITLE, WineDemo, Xvfb  # noqa: E402

RUNTIME_DIR = os.environ["OSTRAVEN_RUNTIME_DIR"]
SOURCE_DIR = os.environ["OSTRAVEN_SOURCE_DIR"]
ARCH = os.environ["OSTRAVEN_ARCH"]  # x86_64 or i686
ARTIFACTS = os.environ.get("OSTRAVEN_E2E_ARTIFACTS", "")  # where to keep the screenshots, if anywhere
MUSIC = os.path.join(RUNTIME_DIR, "data", "dorvin_ombrel_clipped.mp3")
VK_ESCAPE = 27
QUESTION = ("KaL", "The Requested Fullscreen Mode Is Not Supported By\n"
                   "Your Video Card. Use Windowed Mode Instead?")
SYNC_LINE = re.compile(r"^Synctime-\d+\.\d{6}\r\n$")  # a text-mode file on Windows

# Seconds after the window appeared, as the Linux screenshots in docs/ were
# taken by the whole-demo test on Linux.
SCENES = [(7, "scene-00-logo.png"), (20, "scene-01-title.png"),
          (33, "scene-02-metaball-tiles.png")]
# Windows draws the captions from its own GDI outlines and the frame clock
# differs a little, so the pictures match in layout, not pixel for pixel.
LEAST_SIMILARITY = 0.5

# What Windows itself provides (lower case); anything else must ship in the zip.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "opengl32.dll", "glu32.dll",
               "advapi32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "winmm.dll",
               "imm32.dll", "version.dll", "setupapi.dll", "shlwapi.dll", "msvcrt.dll"}
SYSTEM_DLL_PATTERN = re.compile(r"^api-ms-win-[a-z0-9-]+\.dll$")


def layout(rgb):
    """Luminance at 1/8 of the size: where things are, not glyph shapes or grain."""
    image = Image.fromarray(rgb).convert("L").resize((100, 75), Image.BOX)
    return np.asarray(image, dtype=float)


def similarity(a, b):
    """Pearson correlation of the two pictures' layouts, -1 to 1."""
    return float(np.corrcoef(layout(a).ravel(), layout(b).ravel())[0, 1])


def linux_screenshot(name):
    return np.asarray(Image.open(os.path.join(SOURCE_DIR, "docs", "screenshots", name))
                      .convert("RGB"))


def decoded_music():
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", MUSIC, "-f", "s16le", "-ac", "2",
                          "-ar", "44100", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).reshape(-1, 2)


def check_licences(test, names, folder):
    """Every DLL in the zip has its licence folder, its line in THIRD-PARTY.txt
    and its exact source beside it (all it ships are LGPL); the executable's
    static parts have their licences too."""
    licences = {n.split("/")[2] for n in names if n.startswith("ostraven-halls/licences/")} - {""}
    with open(os.path.join(folder, "ostraven-halls", "THIRD-PARTY.txt")) as f:
        third_party = f.read()
    sources = [n for n in names if n.startswith("ostraven-halls/sources/")]
    dlls = [n.split("/")[1] for n in names if n.count("/") == 1 and n.endswith(".dll")]
    test.assertTrue(dlls)
    for dll in dlls:
        stem = dll[:-len(".dll")].removeprefix("lib")
        with test.subTest(dll=dll):
            test.assertTrue(any(name.removeprefix("lib") == stem for name in licences),
                            f"no licence folder for {dll} in {sorted(licences)}")
            test.assertIn(dll, third_party)
            for kind in (".dsc", ".orig.tar.", ".debian.tar."):
                test.assertTrue(any(stem in n and kind in n for n in sources),
                                f"no {kind} source of {dll} in {sources}")
    for name in ("libsdl2", "kissfft", "zlib", "mingw-w64-runtime", "gcc-runtime", "fonts-dejavu"):
        test.assertIn(name, licences)
    for name in licences:
        test.assertIn(f"licences/{name}", third_party)


class Wine(unittest.TestCase):
    def start(self, width=1024, height=768, **options):
        xvfb = Xvfb(width, height)
        self.addCleanup(xvfb.stop)
        demo = WineDemo(options.pop("runtime_dir", RUNTIME_DIR), xvfb, **options)
        self.addCleanup(demo.stop)
        return demo

    def answer_question(self, demo, key):
        """The mode switch is refused on this screen: the question comes, a key answers it."""
        box = demo.wait_window(QUESTION[0])
        demo.press_until(key, lambda: all(w.id != box.id for w in demo.windows()))
        demo.wait_gone(box)

    def play_windowed(self, demo):
        self.answer_question(demo, "Return")  # Yes
        window = demo.wait_window(TITLE)
        self.assertEqual((window.width, window.height), (800, 600))
        return window

    def check_music(self, played, least_seconds):
        audible = np.flatnonzero(np.abs(played).max(axis=1) > 0)
        self.assertGreater(len(audible), 0, "nothing was played")
        reference = decoded_music()
        first = np.flatnonzero(np.abs(reference).max(axis=1) > 0)[0]
        music = played[audible[0]:]
        length = min(len(music), len(reference) - first)
        self.assertGreater(length / 44100, least_seconds)
        correlation = np.corrcoef(music[:length].ravel().astype(float),
                                  reference[first:first + length].ravel().astype(float))[0, 1]
        print(f"music: {length / 44100:.1f} s played, correlation with ffmpeg's decode "
              f"{correlation:.5f}")
        self.assertGreaterEqual(correlation, 0.99)

    def test_asks_for_a_window_then_plays_like_the_linux_build(self):
        demo = self.start(audio_driver="disk", audio_file="played.raw")
        window = self.play_windowed(demo)
        self.assertEqual(window.title, TITLE)
        shown = time.monotonic()
        shots = []
        for at, _ in SCENES:
            time.sleep(max(0, shown + at - time.monotonic()))
            shots.append(demo.screenshot(window))
        self.assertTrue(demo.press_until("Escape", demo.has_ended))
        self.assertEqual(demo.wait_exit(20), VK_ESCAPE, demo.errors())
        played = np.fromfile(os.path.join(demo.dir, "played.raw"), dtype=np.int16)

        linux = [linux_screenshot(name) for _, name in SCENES]
        for i, ((at, name), shot) in enumerate(zip(SCENES, shots)):
            if ARTIFACTS:
                Image.fromarray(shot).save(os.path.join(ARTIFACTS, f"wine_{at:03d}.png"))
            figures = [similarity(shot, other) for other in linux]
            print(f"{name}: similarity {figures[i]:.3f} "
                  f"(to the other scenes' {', '.join(f'{f:.3f}' for j, f in enumerate(figures) if j != i)})")
            with self.subTest(scene=name):
                self.assertGreaterEqual(figures[i], LEAST_SIMILARITY)
                self.assertEqual(max(range(len(figures)), key=figures.__getitem__), i,
                                 "more like another scene")
        self.check_music(played.reshape(-1, 2), 30)

    def test_up_appends_sync_lines_and_f1_rebuilds_while_the_demo_goes_on(self):
        demo = self.start()
        window = self.play_windowed(demo)
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 1))

        # F1 asks for full screen again, which is refused again: the question
        # comes back, and Yes gives a new window in which the demo goes on.
        self.assertTrue(demo.press_until("F1", lambda: any(w.title == QUESTION[0] for w in demo.windows())))
        self.answer_question(demo, "Return")
        window = demo.wait_window(TITLE)
        # The logo's tiles flip to and fro, so a single later shot can catch
        # them where an earlier one did: the picture moves if some shot of the
        # next seconds differs from the new window's first.
        first = demo.screenshot(window)
        deadline = time.monotonic() + 10
        moved = 0
        while moved <= 3 and time.monotonic() < deadline:
            time.sleep(0.25)
            moved = max(moved, np.abs(demo.screenshot(window).astype(int) - first).mean())
        self.assertGreater(moved, 3, "the picture stands still")
        self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 2))
        lines = demo.sync_lines()
        self.assertEqual(len(lines), 2)
        for line in lines:
            self.assertRegex(line, SYNC_LINE)

        self.assertTrue(demo.press_until("Escape", demo.has_ended))
        self.assertEqual(demo.wait_exit(20), VK_ESCAPE, demo.errors())

    def test_no_to_the_question_closes_the_program(self):
        demo = self.start()
        self.answer_question(demo, "n")  # the No button's mnemonic
        demo.wait_window("ERROR")  # "Program Will Now Close."
        self.assertTrue(demo.press_until("Return", demo.has_ended))
        self.assertEqual(demo.wait_exit(20), 0, demo.errors())
        self.assertFalse(any(w.title == TITLE for w in demo.windows()))

    def test_full_screen_where_the_screen_has_the_mode(self):
        demo = self.start(800, 600)
        window = demo.wait_window(TITLE)
        self.assertEqual((window.width, window.height, window.x, window.y), (800, 600, 0, 0))
        self.assertFalse(any(w.title == QUESTION[0] for w in demo.windows()))
        self.assertTrue(demo.press_until("Escape", demo.has_ended))
        self.assertEqual(demo.wait_exit(20), VK_ESCAPE, demo.errors())

    def test_the_zip_unpacked_into_an_empty_folder_runs_as_the_build_tree_does(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([os.path.join(SOURCE_DIR, "scripts", "package.sh"),  # as the README says
                            "--windows", os.path.dirname(RUNTIME_DIR), "--out", scratch],
                           check=True, capture_output=True)
            folder = os.path.join(scratch, "unpacked")
            with zipfile.ZipFile(os.path.join(scratch, "ostraven-halls-windows-x64.zip")) as z:
                names = sorted(z.namelist())
                z.extractall(folder)
            tree = sorted(os.path.relpath(os.path.join(d, f), RUNTIME_DIR)
                          for d, _, files in os.walk(RUNTIME_DIR) for f in files
                          if f.endswith((".exe", ".dll", ".tga", ".dat", ".mp3")))
            self.assertEqual([n for n in names if not n.endswith("/") and not n.startswith(
                                  ("ostraven-halls/licences/", "ostraven-halls/sources/"))
                              and n not in ("ostraven-halls/README.txt", "ostraven-halls/THIRD-PARTY.txt")],
                             ["ostraven-halls/" + n for n in tree])
            self.assertIn("ostraven-halls/README.txt", names)
            check_licences(self, names, folder)

            demo = self.start(runtime_dir=os.path.join(folder, "ostraven-halls"), copy=False,
                              audio_driver="disk", audio_file="played.raw")
            window = self.play_windowed(demo)
            time.sleep(8)
            self.assertGreater(demo.screenshot(window).astype(float).std(), 5, "a flat picture")
            self.assertTrue(demo.press_until("Up", lambda: len(demo.sync_lines()) == 1))
            self.assertTrue(demo.press_until("Escape", demo.has_ended))
            self.assertEqual(demo.wait_exit(20), VK_ESCAPE, demo.errors())
            played = np.fromfile(os.path.join(demo.dir, "played.raw"), dtype=np.int16)
            self.check_music(played.reshape(-1, 2), 5)

    def test_executables_are_pe_and_import_only_system_and_shipped_dlls(self):
        # file's words for each architecture's executables and DLLs.
        kinds = {"x86_64": ("PE32+ executable (GUI) x86-64", "PE32+ executable (DLL) (console) x86-64"),
                 "i686": ("PE32 executable (GUI) Intel 80386", "PE32 executable (DLL) (console) Intel 80386")}
        shipped = sorted(f.lower() for f in os.listdir(RUNTIME_DIR) if f.endswith(".dll"))
        self.assertEqual(shipped, ["libmpg123.dll", "libsoxr.dll"])
        cases = [("ostraven-halls.exe", kinds[ARCH][0])] + [(dll, kinds[ARCH][1]) for dll in shipped]
        for name, kind in cases:
            path = os.path.join(RUNTIME_DIR, name)
            with self.subTest(name=name):
                description = subprocess.run(["file", "-b", path], capture_output=True,
                                             text=True, check=True).stdout
                self.assertTrue(description.startswith(kind), description)
                dump = subprocess.run([f"{ARCH}-w64-mingw32-objdump", "-p", path],
                                      capture_output=True, text=True, check=True).stdout
                imported = sorted({m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)})
                self.assertTrue(imported)
                for dll in imported:
                    self.assertTrue(dll in SYSTEM_DLLS or SYSTEM_DLL_PATTERN.match(dll)
                                    or dll in shipped, f"{name} imports {dll}")
                print(f"{name}: {description.strip()}; imports {', '.join(imported)}")

if __name__ == "__main__":
    unittest.main()
