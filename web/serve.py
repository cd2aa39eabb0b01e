#!/usr/bin/env python3
"""Serves the browser page on a loopback address for a bounded time: each file as it is, or its
.gz copy with Content-Encoding gzip to a browser that accepts it (the page's download is then what
a compressing server would send), with an ETag answered by 304, the headers the game's own server
sends (a Content-Security-Policy of the page's origin alone, nosniff, revalidation), and refuses
paths out of its folder (steps up, links out, over-long). Counts the
bytes of the bodies it sent, for the figures: in all at the end, and per answer in --log FILE.
With --backend, the page's online paths (POST /v1/call, GET /healthz and the /v1/chat WebSocket) are
passed on to a brinehulk-server on this machine, so the page talks to its own origin as it does when
the server serves it; a server that cannot be reached drops the page's connection, as it would.
Usage: serve.py PAGE_DIR [--port N (0: any free)] [--seconds S (default 3600)] [--port-file F] [--log F]
                [--backend 127.0.0.1:PORT]"""
import argparse
import functools
import http.client
import http.server
import os
import select
import socket
import sys
import threading
import urllib.parse

CONTENT_TYPES = {'.wasm': 'application/wasm', '.js': 'text/javascript', '.data': 'application/octet-stream',
                 '.html': 'text/html; charset=utf-8', '.json': 'application/json', '.css': 'text/css',
                 '.png': 'image/png', '.webmanifest': 'application/manifest+json'}
# The page runs under this policy on the game's server: its own scripts, styles and connections,
# and the WebAssembly compile; nothing inline, no eval.
POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; connect-src 'self'; "
          "img-src 'self' data: blob:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'")
# The paths a --backend server answers.
ONLINE_PATHS = ('/v1/call', '/healthz', '/v1/chat')


class PageHandler(http.server.SimpleHTTPRequestHandler):
    sent = 0
    lock = threading.Lock()
    log = None  # the access log: one line "STATUS BODY_BYTES PATH" per answer

    def answered(self, status, size):
        with PageHandler.lock:
            PageHandler.sent += size
            if PageHandler.log:
                PageHandler.log.write('%d %d %s\n' % (status, size, self.path))
                PageHandler.log.flush()

    backend = None  # (host, port) of the brinehulk-server the online paths go to

    def _online(self):
        return self.backend and self.path.split('?')[0] in ONLINE_PATHS

    def _drop(self):
        """The server cannot be reached: the page's connection ends without an answer."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _pass_on(self, method):
        body = None
        if method == 'POST':
            body = self.rfile.read(int(self.headers.get('Content-Length', '0') or '0'))
        try:
            link = http.client.HTTPConnection(*self.backend, timeout=30)
            link.request(method, self.path, body=body,
                         headers={'Content-Type': self.headers.get('Content-Type', 'application/json')})
            answer = link.getresponse()
            data = answer.read()
            link.close()
        except OSError:
            self._drop()
            return
        self.send_response(answer.status)
        self.send_header('Content-Type', answer.getheader('Content-Type', 'application/json'))
        self.send_header('Content-Length', str(len(data)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        self.wfile.write(data)

    def _tunnel(self):
        """The chat's WebSocket: the upgrade request as it came, then bytes both ways until one side ends."""
        try:
            link = socket.create_connection(self.backend, timeout=10)
        except OSError:
            self._drop()
            return
        head = self.requestline + '\r\n' + ''.join('%s: %s\r\n' % (k, v) for k, v in self.headers.items()) + '\r\n'
        link.sendall(head.encode('latin-1'))
        link.settimeout(None)
        page = self.connection
        self.close_connection = True
        ends = [page, link]
        try:
            while True:
                ready, _, _ = select.select(ends, [], [], 60)
                if not ready:
                    continue
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (link if end is page else page).sendall(data)
        except OSError:
            return
        finally:
            link.close()

    def do_POST(self):
        if self._online():
            self._pass_on('POST')
        else:
            self.send_error(405, 'the page takes no posts')

    def do_GET(self):
        if self._online():
            if self.path.split('?')[0] == '/v1/chat':
                self._tunnel()
            else:
                self._pass_on('GET')
            return
        super().do_GET()

    def send_head(self):
        # Refused as the game's server refuses them: an over-long path, a step up (after one
        # decoding), and anything whose real place (links followed) is outside the root.
        if len(self.path) > 2048:
            self.send_error(414, 'path too long')
            self.answered(414, 0)
            return None
        steps = urllib.parse.unquote(self.path.split('?', 1)[0].split('#', 1)[0]).split('/')
        if '..' in steps or any('\\' in step or '\0' in step for step in steps):
            self.send_error(400, 'bad path')
            self.answered(400, 0)
            return None
        path = self.translate_path(self.path)
        root = os.path.realpath(self.directory)
        if os.path.commonpath([root, os.path.realpath(path)]) != root:
            self.send_error(404, 'not found')
            self.answered(404, 0)
            return None
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path):
            self.send_error(404, 'not found')
            self.answered(404, 0)
            return None
        gz = path + '.gz'
        use_gz = 'gzip' in self.headers.get('Accept-Encoding', '') and os.path.isfile(gz)
        f = open(gz if use_gz else path, 'rb')
        st = os.fstat(f.fileno())
        tag = '"%x-%x%s"' % (st.st_mtime_ns, st.st_size, '-gz' if use_gz else '')
        fresh = tag in [t.strip() for t in self.headers.get('If-None-Match', '').split(',')]
        self.send_response(304 if fresh else 200)
        self.send_header('Content-Type', CONTENT_TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('ETag', tag)
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('X-Content-Type-Options', 'nosniff')
        self.send_header('Content-Security-Policy', POLICY)
        if use_gz:
            self.send_header('Content-Encoding', 'gzip')
        if fresh:
            f.close()
            self.send_header('Content-Length', '0')
            self.end_headers()
            self.answered(304, 0)
            return None
        self.send_header('Content-Length', str(st.st_size))
        self.end_headers()
        self.answered(200, st.st_size)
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
    p.add_argument('--log')
    p.add_argument('--backend', help='HOST:PORT of a brinehulk-server on this machine for the online paths')
    a = p.parse_args()
    if a.backend:
        host, _, port = a.backend.rpartition(':')
        if host not in ('127.0.0.1', '::1', '[::1]', 'localhost') or not port.isdigit():
            p.error('--backend must be a loopback HOST:PORT')
        PageHandler.backend = (host.strip('[]'), int(port))
    if a.log:
        PageHandler.log = open(a.log, 'a', encoding='utf-8')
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
