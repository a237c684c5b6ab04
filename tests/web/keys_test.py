"""The page in headless Chromium on its real clock, driven with real key
events: click start, Up notes the scene time in sync.txt (offered on the end
page), F1 takes the demo out of full screen and back into a new window and
context, in which it draws on, and Escape ends it with the status the
Windows program has (the Escape key's code) and shows the end page.

    keys_test.py WEB_DIR
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page  # noqa: E402
import pictures  # noqa: E402

KEYS = {'Up': (38, 'ArrowUp', 'ArrowUp'), 'F1': (112, 'F1', 'F1'), 'Escape': (27, 'Escape', 'Escape')}
SYNC = "(function(){try{return FS.readFile('/sync.txt',{encoding:'utf8'});}catch(e){return '';}})()"


def key(browser, name, kind):
    code, key_name, dom_code = KEYS[name]
    browser.call('Input.dispatchKeyEvent', type=kind, windowsVirtualKeyCode=code,
                 nativeVirtualKeyCode=code, key=key_name, code=dom_code)


def press_until(browser, name, expression, timeout, what):
    """Holds the key until the demo has acted on it, as a user would."""
    key(browser, name, 'rawKeyDown')
    try:
        return browser.wait_for(expression, timeout, what)
    finally:
        key(browser, name, 'keyUp')


def frames(browser):
    return browser.evaluate('Module.framesShown || 0')


def main():
    server, port = page.serve(sys.argv[1])
    browser = page.Browser()
    failed = []
    try:
        page.start_demo(browser, port, '')
        browser.wait_for('Module.framesShown > 30', 120, 'thirty frames')

        sync = press_until(browser, 'Up', SYNC, 60, 'a line in sync.txt')
        print('sync.txt after Up: %r' % sync)
        if not sync.startswith('Synctime-') or sync.count('\n') != 1:
            failed.append('sync.txt holds %r' % sync)

        before = frames(browser)
        # The new window's set-up runs in the loop turn after F1: the frames
        # go on from there.
        press_until(browser, 'F1', 'Module.framesShown > %d' % (before + 2), 60, 'frames after F1')
        after = frames(browser)
        browser.evaluate('Module.keepFrames = [%d]' % (after + 20))
        browser.wait_for('Module.keptFrames && Module.keptFrames[%d]' % (after + 20), 120,
                         'a frame in the new window')
        png = browser.evaluate('Module.keptFrames[%d]' % (after + 20))
        import base64
        grey = pictures.small_grey(base64.b64decode(png.split(',', 1)[1]))
        print('after F1: frames %d -> %d; frame %d has mean %.1f, deviation %.1f' % (
            before, after, after + 20, grey.mean(), grey.std()))
        if grey.std() < 5:
            failed.append('the frame after F1 is flat (deviation %.1f)' % grey.std())

        press_until(browser, 'Escape', "Module.demoState === 'ended'", 60, 'the end after Escape')
        status = browser.evaluate('Module.exitStatus')
        shown = browser.evaluate("getComputedStyle(document.getElementById('end')).display")
        link = browser.evaluate("getComputedStyle(document.getElementById('sync-link')).display")
        print('after Escape: status %s, end page %s, sync.txt link %s' % (status, shown, link))
        if status != 27:
            failed.append('exit status %r, not 27' % status)
        if shown == 'none' or link == 'none':
            failed.append('the end page or its sync.txt link is not shown')
        errors = [line for line in browser.console if line.startswith('exception')]
        if errors:
            failed.append('the page threw: %s' % json.dumps(errors[:3]))
    finally:
        browser.close()
        server.shutdown()
    if failed:
        print('FAILED: ' + '; '.join(failed))
        return 1
    print('keys and end: as on Windows')
    return 0


if __name__ == '__main__':
    sys.exit(main())
