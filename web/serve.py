#!/usr/bin/env python3
"""Serves the browser page on a loopback address for a bounded time: each file as it is, or its
.gz copy with Content-Encoding gzip to a browser that accepts it (the page's download is then what
a compressing server would send). Counts the bytes it sent, for the figures.
Usage: serve.py PAGE_DIR [--port N (0: any free)] [--seconds S (default 3600)] [--port-file F]"""
import argparse
import functools
import http.server
import os
import sys
import threading

CONTENT_TYPES = {'.wasm': 'application/wasm', '.js': 'text/javascript', '.data': 'application/octet-stream',
                 '.html': 'text/html; charset=utf-8', '.json': 'application/json', '.css': 'text/css; charset=utf-8'}


class PageHandler(http.server.SimpleHTTPRequestHandler):
    sent = 0
    lock = threading.Lock()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path):
            self.send_error(404, 'not found')
            return None
        gz = path + '.gz'
        use_gz = 'gzip' in self.headers.get('Accept-Encoding', '') and os.path.isfile(gz)
        f = open(gz if use_gz else path, 'rb')
        size = os.fstat(f.fileno()).st_size
        self.send_response(200)
        self.send_header('Content-Type', CONTENT_TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        self.send_header('Content-Length', str(size))
        self.send_header('Cache-Control', 'no-cache')
        if use_gz:
            self.send_header('Content-Encoding', 'gzip')
        self.end_headers()
        with PageHandler.lock:
            PageHandler.sent += size
        return f

    def log_message(self, *args):
        pass


class PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A browser that drops a connection (a reload mid-download) is no fault of the server's.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('page')
    p.add_argument('--port', type=int, default=0)
    p.add_argument('--host', default='127.0.0.1', choices=['127.0.0.1', '::1', 'localhost'])
    p.add_argument('--seconds', type=float, default=3600)
    p.add_argument('--port-file')
    a = p.parse_args()
    handler = functools.partial(PageHandler, directory=a.page)
    server = PageServer((a.host, a.port), handler)
    port = server.server_address[1]
    if a.port_file:
        with open(a.port_file + '.part', 'w') as f:
            f.write(str(port))
        os.replace(a.port_file + '.part', a.port_file)
    print('serving %s on http://%s:%d/ for %.0f s' % (a.page, a.host, port, a.seconds), flush=True)
    threading.Timer(a.seconds, server.shutdown).start()
    server.serve_forever()
    print('served %d bytes' % PageHandler.sent)


if __name__ == '__main__':
    sys.exit(main())
