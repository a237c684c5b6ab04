"""The page in headless Chromium against the Linux build, picture by picture.

    scenes_test.py [--keep DIR] WEB_DIR CAPTURE_PROGRAM FPS SCENE:FRAME[:FLOOR|:black]...

The page plays on a frame clock of FPS frames a second and keeps the named
frames (the first drawn is 1); the Linux capture program draws the same frames
on the same clock on Mesa, all in one run. Each pair, made grey and scaled down
to 200 x 150, must correlate at least FLOOR (0.9 unless given), and each web
frame must be most like its own Linux frame among all those taken. A frame
marked black (a scene that draws nothing) must be black in both. Every figure
is printed. The pictures of
both sides are kept in DIR with --keep, and in /tmp/web-scenes-failed when the
test fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page  # noqa: E402
import pictures  # noqa: E402

FLOOR = 0.9
BLACK = 2  # the brightest a black frame's pixels may be, of 255


def linux_frames(capture, fps, frames, folder):
    """The capture program's frames, drawn in one run as the demo draws them."""
    subprocess.run([capture, '--frames', folder, '--fps', str(fps), '--only', ','.join(map(str, frames))],
                   cwd=os.path.dirname(capture), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=1200)
    return {f: os.path.join(folder, 'frame_%06d.png' % f) for f in frames}


def page_frames(web_dir, fps, frames, folder):
    """The page's frames as PNG files, and the exceptions it threw."""
    server, port = page.serve(web_dir)
    browser = page.Browser()
    try:
        started = time.monotonic()
        page.start_demo(browser, port, 'frameclock=%d&keep=%s' % (fps, ','.join(map(str, frames))))
        kept = page.kept_frames(browser, frames, 1800)
        print('page: %d frames in %.0f s' % (browser.evaluate('Module.framesShown') or 0,
                                              time.monotonic() - started))
        errors = [line for line in browser.console if line.startswith('exception')]
    finally:
        browser.close()
        server.shutdown()
    os.makedirs(folder, exist_ok=True)
    files = {}
    for frame, png in kept.items():
        files[frame] = os.path.join(folder, 'frame_%06d.png' % frame)
        with open(files[frame], 'wb') as f:
            f.write(png)
    return files, errors


def compare(wanted, linux_files, web_files):
    """Prints every figure; returns what failed."""
    frames = [frame for _, frame, _ in wanted]
    linux = {f: pictures.small_grey(path) for f, path in linux_files.items()}
    failed = []
    for scene, frame, floor in wanted:
        if frame not in web_files:
            failed.append('scene %d: frame %d never came' % (scene, frame))
            continue
        if floor == 'black':
            brightest = (pictures.brightest(web_files[frame]), pictures.brightest(linux_files[frame]))
            print('scene %2d, frame %5d: brightest pixel %d in the page, %d in the Linux frame' % (
                (scene, frame) + brightest))
            if max(brightest) > BLACK:
                failed.append('scene %d (frame %d): not black' % (scene, frame))
            continue
        web = pictures.small_grey(web_files[frame])
        scores = {other: pictures.correlation(web, linux[other]) for other in frames}
        best = max(scores, key=scores.get)
        print('scene %2d, frame %5d: correlation %.3f with the Linux frame%s' % (
            scene, frame, scores[frame], '' if best == frame else ' (more like frame %d: %.3f)'
            % (best, scores[best])))
        if scores[frame] < floor or best != frame:
            failed.append('scene %d (frame %d): %.3f (at least %.2f)' % (scene, frame, scores[frame], floor))
    return failed


def main():
    arguments = sys.argv[1:]
    keep = None
    if arguments[:1] == ['--keep']:
        keep, arguments = os.path.abspath(arguments[1]), arguments[2:]
    web_dir, capture, fps = arguments[0], os.path.abspath(arguments[1]), int(arguments[2])
    wanted = []
    for arg in arguments[3:]:
        scene, frame, floor = (arg + ':%g' % FLOOR).split(':')[:3]
        wanted.append((int(scene), int(frame), floor if floor == 'black' else float(floor)))
    frames = [frame for _, frame, _ in wanted]
    work = tempfile.mkdtemp(prefix='web-scenes-', dir='/tmp')
    try:
        started = time.monotonic()
        linux_files = linux_frames(capture, fps, frames, os.path.join(work, 'linux'))
        print('Linux frames drawn in %.0f s' % (time.monotonic() - started))
        web_files, errors = page_frames(web_dir, fps, frames, os.path.join(work, 'web'))

        failed = ['the page threw: %s' % errors[:3]] if errors else []
        failed += compare(wanted, linux_files, web_files)
        for folder in [keep] + ([os.path.join(tempfile.gettempdir(), 'web-scenes-failed')] if failed else []):
            if folder:
                shutil.rmtree(folder, ignore_errors=True)
                shutil.copytree(work, folder)
        if failed:
            print('FAILED: %s (pictures kept in %s)' % ('; '.join(failed),
                                                        os.path.join(tempfile.gettempdir(), 'web-scenes-failed')))
            return 1
        print('every frame as the Linux build draws it')
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
