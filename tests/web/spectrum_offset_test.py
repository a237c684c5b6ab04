"""The spectrum in the page against what Chromium's audio output plays, timed
as the Linux layer's is timed (tests/platform/real_audio): the page plays twelve
tones on bin 23 that rise linearly from nothing to half scale in 0.4 s, in
place of the music; the page polls that bin of the layer's spectrum between
its frames, each reading timed on the page's clock; parec records the private
PulseAudio's null sink at 2 ms of latency, each chunk timed as it arrives.
Where each rise passes half its height is found in both; the offsets
(spectrum minus heard, negative: the picture leads) are printed, and their
median over the rises without a gap of silence (up to three runs gather
five) must be within 20 ms.

    spectrum_offset_test.py WEB_DIR HOST_RUNTIME_DIR

The recorder can only be late, so each figure is a lower bound by its
delivery time (2 ms asked). The page's clock (performance.timeOrigin +
performance.now()) is set against this process's wall clock by a round
trip, whose half is printed as that setting's bound.
"""
import base64
import os
import sys
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, '..', 'e2e'))
import page  # noqa: E402
from heard_timing import BIN, EVERY, START, PrivateServer, Recorder, offsets_of_rises, ramps_mp3  # noqa: E402

COUNT = 12
LIMIT = 0.020
SKIPPED = 77  # the test's SKIP_RETURN_CODE


def page_clock_offset(browser):
    """The page's clock minus this process's wall clock (s), from the quickest
    of a few round trips, and half that round trip."""
    best = None
    for _ in range(20):
        before = time.time()
        now = browser.evaluate('performance.timeOrigin + performance.now()') / 1000
        after = time.time()
        if best is None or after - before < best[1]:
            best = (now - (before + after) / 2, after - before)
    return best[0], best[1] / 2


POLLER = """(function() {
    var last = -1;
    Module.spectrumReadings = [];
    setInterval(function() {
        var t0 = performance.now(), v = Module._WebSpectrumBinNow(%d), t1 = performance.now();
        // A reading that took long has no known time: the rise is read between the others.
        if (v !== last && t1 - t0 <= 1) Module.spectrumReadings.push([(performance.timeOrigin + (t0 + t1) / 2) / 1000, v]);
        last = v;
    }, 1);
    return true;
})()""" % BIN


def measure(web_dir, mp3):
    """One run of the page with the tones; the offsets of the rises that
    could be timed, and how many could not."""
    sound = PrivateServer()
    server, port = page.serve(web_dir)
    os.environ['PULSE_SERVER'] = sound.address
    browser = page.Browser()
    recorder = None
    try:
        browser.open_page('http://127.0.0.1:%d/ostraven-halls.html' % port)
        browser.wait_for("typeof Module !== 'undefined' && Module.demoState === 'ready'", 120, 'the page to load')
        # The tones in place of the music, before the click starts the demo and it opens its file.
        browser.evaluate("FS.writeFile('/data/dorvin_ombrel_clipped.mp3', Uint8Array.from(atob('%s'), "
                         "function(c) { return c.charCodeAt(0); })), true" % base64.b64encode(mp3).decode())
        recorder = Recorder(sound.address)
        clock_before = page_clock_offset(browser)
        browser.click('#start-button')
        browser.wait_for("Module.demoState === 'playing'", 30, 'the demo to start')
        browser.evaluate(POLLER)
        time.sleep(START + COUNT * EVERY + 2)
        clock_after = page_clock_offset(browser)
        readings = browser.evaluate('Module.spectrumReadings')
        latency = browser.evaluate("(function(){var c=Module.webAudio.context;return [c.baseLatency, c.outputLatency];})()")
    finally:
        if recorder:
            mono, arrivals = recorder.stop()
        browser.close()
        server.shutdown()
        sound.close()
    shift = (clock_before[0] + clock_after[0]) / 2  # page clock minus ours
    print('page clock minus this one: %+.1f ms at the start, %+.1f ms at the end (each within %.1f ms); '
          'base latency %.1f ms, output latency %.1f ms; %d spectrum readings' % (
              clock_before[0] * 1000, clock_after[0] * 1000, max(clock_before[1], clock_after[1]) * 1000,
              latency[0] * 1000, latency[1] * 1000, len(readings)))
    readings = [(t - shift, v) for t, v in readings]
    offsets, disturbed = offsets_of_rises(mono, arrivals, readings, COUNT)
    print('spectrum minus heard, per rise (ms): %s; %d left out (a gap of silence, or not found)' % (
        ', '.join('%+.1f' % (o * 1000) for o in offsets), disturbed))
    return offsets


def main():
    web_dir = sys.argv[1]
    os.environ['OSTRAVEN_RUNTIME_DIR'] = os.path.abspath(sys.argv[2])  # for the whole-demo test's module
    mp3 = ramps_mp3(COUNT)
    # Up to three runs gather five rises; where gaps spoil nearly all of them
    # there is nothing to judge (a machine too starved to play sound at all).
    offsets = []
    for _ in range(3):
        offsets += measure(web_dir, mp3)
        if len(offsets) >= 5:
            break
    if len(offsets) < 3:
        print('SKIPPED: only %d rises could be timed: the sink played gaps through the others' % len(offsets))
        sys.exit(SKIPPED)
    median = float(np.median(offsets))
    print('median of %d rises: %+.1f ms' % (len(offsets), median * 1000))
    if abs(median) > LIMIT:
        print('FAILED: the spectrum is %+.1f ms off what is heard (at most %.0f ms either way)' % (
            median * 1000, LIMIT * 1000))
        sys.exit(1)


if __name__ == '__main__':
    main()
