"""The page in headless Chromium against the Linux build, picture by picture.

    scenes_test.py WEB_DIR CAPTURE_PROGRAM SCENE:FRAME...

The page plays on a 60 fps frame clock and keeps the named frames (the first
drawn is 1); the Linux capture program draws the same frames on Mesa. Each
pair, made grey and scaled down to 200 x 150, must correlate at least 0.9,
and each web frame must be most like its own Linux frame among all those
taken. Every figure is printed.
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

THRESHOLD = 0.9


def linux_frames(capture, frames, folder):
    """The capture program's frames, each drawn after all the frames before it."""
    os.makedirs(folder, exist_ok=True)
    for frame in frames:
        # Half a frame either side: the one frame, whatever the rounding.
        since, until = '%.6f' % ((frame - 0.5) / 60), '%.6f' % ((frame + 0.5) / 60)
        subprocess.run([capture, '--frames', folder, '--fps', '60', '--from', since, '--to', until],
                       cwd=os.path.dirname(capture), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900)
    return {f: pictures.small_grey(os.path.join(folder, 'frame_%06d.png' % f)) for f in frames}


def main():
    web_dir, capture = sys.argv[1], os.path.abspath(sys.argv[2])
    wanted = [tuple(int(x) for x in arg.split(':')) for arg in sys.argv[3:]]
    frames = [frame for _, frame in wanted]
    work = tempfile.mkdtemp(prefix='web-scenes-', dir='/tmp')
    try:
        started = time.monotonic()
        linux = linux_frames(capture, frames, os.path.join(work, 'linux'))
        print('Linux frames drawn in %.0f s' % (time.monotonic() - started))

        server, port = page.serve(web_dir)
        browser = page.Browser()
        try:
            started = time.monotonic()
            page.start_demo(browser, port, 'frameclock=60&keep=' + ','.join(map(str, frames)))
            kept = page.kept_frames(browser, frames, 1800)
            print('page: %d frames in %.0f s' % (browser.evaluate('Module.framesShown') or 0,
                                                  time.monotonic() - started))
            errors = [line for line in browser.console if line.startswith('exception')]
        finally:
            browser.close()
            server.shutdown()

        failed = []
        if errors:
            failed.append('the page threw: %s' % errors[:3])
        for scene, frame in wanted:
            if frame not in kept:
                failed.append('scene %d: frame %d never came' % (scene, frame))
                continue
            web = pictures.small_grey(kept[frame])
            with open(os.path.join(work, 'web_%d.png' % frame), 'wb') as f:
                f.write(kept[frame])
            scores = {other: pictures.correlation(web, linux[other]) for other in frames}
            best = max(scores, key=scores.get)
            print('scene %2d, frame %5d: correlation %.3f with the Linux frame%s' % (
                scene, frame, scores[frame], '' if best == frame else ' (more like frame %d: %.3f)'
                % (best, scores[best])))
            if scores[frame] < THRESHOLD or best != frame:
                failed.append('scene %d (frame %d): %.3f' % (scene, frame, scores[frame]))
        if failed:
            keep = os.path.join(tempfile.gettempdir(), 'web-scenes-failed')
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep)
            print('FAILED: %s (pictures kept in %s)' % ('; '.join(failed), keep))
            return 1
        print('all %d scenes alike' % len(wanted))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
