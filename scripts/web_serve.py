#!/usr/bin/env python3
"""Serves the browser build's folder on this machine, with the headers its
threads need: the page shares its memory between threads, which a browser
allows only to a cross-origin isolated page (a plain static server, such as
`python3 -m http.server`, does not make one).

    scripts/web_serve.py [FOLDER] [PORT]     (default build-web/ and 8600)

The downloadable page carries it as serve.py, which serves its own folder.

then open http://127.0.0.1:PORT/ostraven-halls.html. The web tests serve
the page with the same handler (tests/web/page.py).
"""
import functools
import http.server
import os
import sys


class IsolatingHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.data': 'application/octet-stream'})

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.exists(os.path.join(here, 'ostraven-halls.html'))  # serve.py in the page's folder
    args = sys.argv[1:]
    port = int(args.pop()) if args and args[-1].isdigit() else 8600
    folder = args[0] if args else here if beside else os.path.join(here, '..', 'build-web')
    handler = functools.partial(IsolatingHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    print('serving %s at http://127.0.0.1:%d/ostraven-halls.html' % (os.path.abspath(folder), port))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
