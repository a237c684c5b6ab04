"""The download for the browser, as a user gets it: scripts/package.sh packs
the built page into ostraven-halls-web.zip, which is unpacked into an empty
folder; its own serve.py serves that folder as its README says, and headless
Chromium plays the page from there. The zip must hold the page, the server,
the README, every licence THIRD-PARTY.txt names and the sources it promises.

    package_test.py WEB_DIR SOURCE_DIR
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page  # noqa: E402

PAGE_FILES = ['ostraven-halls.html', 'ostraven-halls.js', 'ostraven-halls.wasm', 'ostraven-halls.worker.js',
              'ostraven-halls.data', 'serve.py', 'README.txt', 'THIRD-PARTY.txt']


def free_port():
    for port in page.PORTS:
        with socket.socket() as s:
            try:
                s.bind(('127.0.0.1', port))
            except OSError:
                continue
            return port
    raise RuntimeError('no free port in 8600-8699')


def check_contents(folder, names):
    """What is missing from the unpacked zip, as sentences."""
    missing = ['ostraven-halls/' + f for f in PAGE_FILES if 'ostraven-halls/' + f not in names]
    with open(os.path.join(folder, 'ostraven-halls', 'THIRD-PARTY.txt')) as f:
        third_party = f.read()
    named = set(re.findall(r'licences/([a-z0-9-]+)', third_party))
    if not named:
        missing.append('any licence named in THIRD-PARTY.txt')
    for name in sorted(named):
        if not any(n.startswith('ostraven-halls/licences/%s/' % name) and not n.endswith('/') for n in names):
            missing.append('licences/%s' % name)
    sources = [n for n in names if n.startswith('ostraven-halls/sources/')]
    for kind in ('.dsc', '.orig.tar.', '.debian.tar.', 'ostraven-halls-source.tar.gz'):
        if not any(kind in n for n in sources):
            missing.append('sources/*%s' % kind)
    source = os.path.join(folder, 'ostraven-halls', 'sources', 'ostraven-halls-source.tar.gz')
    if os.path.exists(source):
        listed = subprocess.run(['tar', 'tzf', source], capture_output=True, text=True, check=True).stdout
        for needed in ('scripts/web.sh', 'scripts/web-deps.sh', 'src/platform/web/'):
            if 'ostraven-halls-source/' + needed not in listed:
                missing.append('%s in the demo\'s source' % needed)
    return missing


def main():
    web_dir, source_dir = sys.argv[1], sys.argv[2]
    failed = []
    with tempfile.TemporaryDirectory(prefix='web-package-') as scratch:
        subprocess.run([os.path.join(source_dir, 'scripts', 'package.sh'), '--web', web_dir, '--out', scratch],
                       check=True, capture_output=True)
        folder = os.path.join(scratch, 'unpacked')
        with zipfile.ZipFile(os.path.join(scratch, 'ostraven-halls-web.zip')) as z:
            names = z.namelist()
            z.extractall(folder)
        failed += ['the zip lacks %s' % m for m in check_contents(folder, names)]

        # As the README says, from anywhere: serve.py serves its own folder.
        port = free_port()
        server = subprocess.Popen(['/usr/bin/python3', os.path.join(folder, 'ostraven-halls', 'serve.py'), str(port)],
                                  cwd=scratch, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        browser = None
        try:
            url = 'http://127.0.0.1:%d/ostraven-halls.html' % port
            for _ in range(100):
                try:
                    with urllib.request.urlopen(url) as answer:
                        isolated = answer.headers.get('Cross-Origin-Embedder-Policy') == 'require-corp'
                    break
                except OSError:
                    time.sleep(0.1)
            else:
                raise RuntimeError('serve.py did not answer')
            if not isolated:
                failed.append('serve.py does not send the cross-origin isolation headers')
            browser = page.Browser()
            page.start_demo(browser, port, '')
            browser.wait_for('Module.framesShown > 60', 120, 'sixty frames')
            errors = [line for line in browser.console if line.startswith('exception')]
            if errors:
                failed.append('the page threw: %s' % json.dumps(errors[:3]))
            print('unpacked page: %d files, %s frames shown, state %s' % (
                len([n for n in names if not n.endswith('/')]), browser.evaluate('Module.framesShown'),
                browser.evaluate('Module.demoState')))
        finally:
            if browser:
                browser.close()
            server.terminate()
            server.wait()
    if failed:
        print('FAILED: ' + '; '.join(failed))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
