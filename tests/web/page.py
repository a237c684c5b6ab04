"""The demo's page in a real headless Chromium, driven over the DevTools
protocol on a pipe (--remote-debugging-pipe: no port, no extra packages),
served from a private local http server. Used by the web tests and by hand:

    /usr/bin/python3 tests/web/page.py BUILD_WEB_DIR OUT_DIR [frame ...]

plays the page with a 60 fps frame clock to its end, writes the named frames
(the first drawn is 1, as the Linux capture numbers them) to
OUT_DIR/frame_N.png and prints the mean frame time of each scene (the page's
clock between SwapBuffers: what drawing a frame costs in this browser, with
nothing waiting for the display).
"""
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
import web_serve  # noqa: E402

PORTS = range(8600, 8700)  # the local ports these tests may use


class QuietHandler(web_serve.IsolatingHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """A local http server of `folder` on the first free port of PORTS."""
    handler = functools.partial(QuietHandler, directory=folder)
    for port in PORTS:
        try:
            server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
        except OSError:
            continue
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server, port
    raise RuntimeError('no free port in 8600-8699')


class Browser:
    """Headless Chromium with the DevTools protocol on fds 3 (in) and 4 (out)."""

    def __init__(self, width=1024, height=768):
        self.profile = tempfile.mkdtemp(prefix='web-chromium-', dir='/tmp')
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The child sees the pipes as fds 3 and 4.
        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        self.process = subprocess.Popen(
            ['chromium', '--headless=new', '--no-sandbox', '--use-angle=swiftshader',
             '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required',
             '--remote-debugging-pipe', '--user-data-dir=' + self.profile,
             '--no-first-run', '--no-default-browser-check', '--disable-extensions',
             # A page that runs for minutes must not be slowed as a tab in
             # the background would be (timers once a minute after 5 minutes).
             '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
             '--disable-backgrounding-occluded-windows',
             '--window-size=%d,%d' % (width, height), 'about:blank'],
            preexec_fn=child_fds, close_fds=False,
            stdout=subprocess.DEVNULL, stderr=open("/tmp/web-chromium.log", "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b''
        self.events = []
        self.session = None
        self.console = []

    def close(self):
        try:
            self.call('Browser.close', browser_level=True, timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b'\0' not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError('no answer from the browser')
            import select
            ready, _, _ = select.select([self.from_browser], [], [], 1.0)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise RuntimeError('the browser closed its pipe')
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, browser_level=False, timeout=60, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if self.session and not browser_level:
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError('%s: %s' % (method, answer['error']))
                return answer.get('result', {})
            self._event(answer)

    def _event(self, event):
        method = event.get('method')
        if method == 'Page.javascriptDialogOpening':
            self.events.append(event)
            # Answered as a user would, off the reading path: accept.
            self.pending_dialog = True
        elif method == 'Runtime.consoleAPICalled':
            args = event['params'].get('args', [])
            self.console.append(' '.join(str(a.get('value', a.get('description', ''))) for a in args))
        elif method == 'Runtime.exceptionThrown':
            self.console.append('exception: ' + json.dumps(event['params']['exceptionDetails'])[:500])

    def open_page(self, url):
        # The browser's own first tab: the one in front.
        targets = self.call('Target.getTargets', browser_level=True)['targetInfos']
        target = [t for t in targets if t['type'] == 'page'][0]['targetId']
        self.call('Target.activateTarget', browser_level=True, targetId=target)
        self.session = self.call('Target.attachToTarget', browser_level=True, targetId=target,
                                 flatten=True)['sessionId']
        self.call('Page.enable')
        self.call('Runtime.enable')
        self.call('Page.navigate', url=url)

    def evaluate(self, expression, timeout=60):
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True,
                           timeout=timeout)
        if 'exceptionDetails' in result:
            raise RuntimeError('%s: %s' % (expression, result['exceptionDetails']))
        return result['result'].get('value')

    def wait_for(self, expression, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.25)
        raise TimeoutError('waited %d s for %s; console: %s' % (timeout, what, self.console[-10:]))

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        box = self.evaluate('(function(){var r=document.querySelector(%s).getBoundingClientRect();'
                            'return [r.left + r.width / 2, r.top + r.height / 2];})()' % json.dumps(selector))
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=box[0], y=box[1], button='left',
                      clickCount=1)


def start_demo(browser, port, query, timeout=120):
    """Opens the page with `query`, waits until it can start and clicks start."""
    browser.open_page('http://127.0.0.1:%d/ostraven-halls.html?%s' % (port, query))
    browser.wait_for("typeof Module !== 'undefined' && Module.demoState === 'ready'", timeout,
                     'the page to load')
    browser.click('#start-button')
    browser.wait_for("Module.demoState === 'playing' || Module.demoState === 'ended'", 30,
                     'the demo to start')


def kept_frames(browser, frames, timeout):
    """Waits for the frames the page was asked to keep; {frame: PNG bytes}."""
    browser.wait_for("(function(){var k=Module.keptFrames||{};return %s.every(function(f){return f in k;})"
                     "||Module.demoState==='ended';})()" % json.dumps(frames), timeout,
                     'frames %s' % frames)
    kept = {}
    for frame in frames:
        url = browser.evaluate('(Module.keptFrames||{})[%d]||""' % frame)
        if url:
            kept[frame] = base64.b64decode(url.split(',', 1)[1])
    return kept


# The first frame of each scene at 60 fps (tools/assetgen's scene-starts
# writes them into generated/scene_starts.cpp of a Linux tree).
SCENE_STARTS_60 = [1, 868, 1583, 2454, 3307, 4088, 5229, 6490, 7511, 7512, 8112, 9253]


def frame_times_by_scene(frame_ends):
    """{scene: (frames, mean ms)} from the page's clock at each frame's end."""
    times = {}
    bounds = SCENE_STARTS_60 + [len(frame_ends) + 1]
    for scene in range(len(SCENE_STARTS_60)):
        first, last = bounds[scene], min(bounds[scene + 1], len(frame_ends))
        # Frame n (from 1) took frame_ends[n-1] - frame_ends[n-2].
        spans = [frame_ends[n - 1] - frame_ends[n - 2] for n in range(max(first, 2), last)]
        if spans:
            times[scene] = (len(spans), sum(spans) / len(spans))
    return times


def main():
    folder, out = sys.argv[1], sys.argv[2]
    frames = [int(f) for f in sys.argv[3:]]
    os.makedirs(out, exist_ok=True)
    server, port = serve(folder)
    browser = Browser()
    try:
        start = time.monotonic()
        start_demo(browser, port, 'frameclock=60&keep=' + ','.join(map(str, frames)))
        for frame, png in kept_frames(browser, frames, 3600).items():
            with open(os.path.join(out, 'frame_%d.png' % frame), 'wb') as f:
                f.write(png)
        browser.wait_for("Module.demoState === 'ended'", 3600, 'the end')
        print('%d frames in %.1f s, exit status %s; exceptions: %s' % (
            browser.evaluate('Module.framesShown') or 0, time.monotonic() - start,
            browser.evaluate('Module.exitStatus'),
            [line for line in browser.console if line.startswith('exception')][:3]))
        for scene, (count, mean) in frame_times_by_scene(browser.evaluate('Module.frameEnds')).items():
            print('scene %2d: %5d frames, %6.1f ms a frame' % (scene, count, mean))
    finally:
        browser.close()
        server.shutdown()


if __name__ == '__main__':
    main()
