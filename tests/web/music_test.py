"""The page's music as headless Chromium plays it into a real sound server,
against ffmpeg's decode of the same file.

    music_test.py WEB_DIR HOST_RUNTIME_DIR [SECONDS]

A private PulseAudio (a runtime folder of its own, so that it is the only
server Chromium finds) takes the browser's audio on a null sink whose
monitor parec records, while the page plays on its real clock. From the
first sound on, SECONDS (25) of the recording are compared with ffmpeg's
decode piece by piece, as the whole-demo test compares the Linux build's:
each fifth of a second without a gap of silence must be the decode of the
place near where the music should be; their correlation in all must be at
least 0.99, over at least a fifth of the stretch (a starved machine's server
plays gaps where Chromium's audio was late). The page's output latency and the heard clock's figures are
printed.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, '..', 'e2e'))
import page  # noqa: E402
from heard_timing import PrivateServer  # noqa: E402

THRESHOLD = 0.99
RATE = 44100


def main():
    web_dir, runtime = sys.argv[1], os.path.abspath(sys.argv[2])
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 25
    os.environ['OSTRAVEN_RUNTIME_DIR'] = runtime  # the whole-demo test's comparison reads the music there
    from full_run_test import compare_with_decode, decoded_music

    sound = PrivateServer()
    recording = tempfile.TemporaryFile()
    recorder = None
    server, port = page.serve(web_dir)
    os.environ['PULSE_SERVER'] = sound.address  # the browser's only server
    browser = page.Browser()
    try:
        recorder = subprocess.Popen(['parec', '--server', sound.address, '--device=page.monitor', '--raw',
                                     '--format=s16le', '--channels=2', '--rate=%d' % RATE],
                                    stdout=recording)
        page.start_demo(browser, port, '')
        browser.wait_for('!!(Module.webAudio && Module.webAudio.node)', 60, 'the worklet to play')
        started = time.monotonic()
        while time.monotonic() < started + seconds + 3:
            time.sleep(1)
        print('page: %s frames in %.0f s; the worklet lacked %s frames of the mix; the context: %s' % (
            browser.evaluate('Module.framesShown'), time.monotonic() - started,
            browser.evaluate('Module.webAudioMissing'), browser.evaluate(
                "(function(){var c=Module.webAudio.context,s=c.getOutputTimestamp();"
                "return 'base latency ' + (c.baseLatency*1000).toFixed(1) + ' ms, output latency ' +"
                "(c.outputLatency*1000).toFixed(1) + ' ms, at ' + s.contextTime.toFixed(2) + ' s of its time';})()")))
        errors = [line for line in browser.console if line.startswith('exception') or 'no sound' in line]
    finally:
        if recorder:
            recorder.terminate()
            recorder.wait()
        browser.close()
        server.shutdown()
        sound.close()
    recording.seek(0)
    played = np.frombuffer(recording.read(), dtype=np.int16).reshape(-1, 2)
    recording.close()

    if not np.abs(played).max(initial=0) > 64:
        print('FAILED: nothing was heard')
        sys.exit(1)
    correlation, compared, gaps, after_gaps, poor, _ = compare_with_decode(played, decoded_music(), seconds)
    print('recorded %.1f s; against ffmpeg\'s decode: correlation %.5f over %d pieces of 0.2 s '
          '(%d held a gap of silence, %d followed one); poor pieces: %s' % (
              len(played) / RATE, correlation, compared, gaps, after_gaps, poor[:20]))
    failed = []
    if errors:
        failed.append('the page reported: %s' % errors[:3])
    if compared < seconds:  # a fifth of the stretch
        failed.append('only %d pieces could be compared' % compared)
    if correlation < THRESHOLD:
        failed.append('correlation %.5f, less than %.2f' % (correlation, THRESHOLD))
    for line in failed:
        print('FAILED: ' + line)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
