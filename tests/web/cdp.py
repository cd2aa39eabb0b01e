"""A small client of the Chrome DevTools protocol for the browser tests: starts Debian's chromium
headless on a profile folder of its own with the DevTools port on loopback, speaks the protocol over
a WebSocket of its own (the standard library has none), and offers what the tests need: pages
(tabs), evaluating script, touch and mouse input at page points, reloads, screenshots, downloads
and file uploads. Everything waits with a deadline; the browser is stopped when the client closes."""
import base64
import hashlib
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import urllib.request


class CdpError(Exception):
    pass


class WebSocket:
    """A client WebSocket: text frames out (masked), text frames in, enough for DevTools."""

    def __init__(self, url, timeout):
        m = re.match(r'ws://([^/:]+):(\d+)(/.*)', url)
        if not m:
            raise CdpError('not a DevTools address: ' + url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(('GET %s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                           'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
                           % (m.group(3), m.group(1), m.group(2), key)).encode())
        head = b''
        while b'\r\n\r\n' not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise CdpError('DevTools closed the connection during the handshake')
            head += chunk
        head, self.buffer = head.split(b'\r\n\r\n', 1)
        accept = base64.b64encode(hashlib.sha1((key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').encode()).digest())
        if b' 101 ' not in head.split(b'\r\n')[0] or accept not in head:
            raise CdpError('DevTools refused the WebSocket: ' + head.decode(errors='replace'))

    def send(self, text):
        data = text.encode()
        header = bytearray([0x81])
        if len(data) < 126:
            header.append(0x80 | len(data))
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack('>H', len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack('>Q', len(data))
        mask = os.urandom(4)
        self.sock.sendall(bytes(header) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise CdpError('DevTools closed the connection')
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        message = b''
        while True:
            b0, b1 = self._read(2)
            size = b1 & 0x7F
            if size == 126:
                size = struct.unpack('>H', self._read(2))[0]
            elif size == 127:
                size = struct.unpack('>Q', self._read(8))[0]
            mask = self._read(4) if b1 & 0x80 else None
            payload = self._read(size)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = b0 & 0x0F
            if opcode == 8:
                raise CdpError('DevTools closed the WebSocket')
            if opcode == 9:  # ping
                continue
            message += payload
            if b0 & 0x80:
                return message.decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Page:
    """One tab, reached over its own WebSocket."""

    def __init__(self, browser, target_id, ws_url):
        self.browser, self.target_id = browser, target_id
        self.ws = WebSocket(ws_url, timeout=browser.timeout)
        self.next_id = 0
        self.events = []
        self.console = []
        self.call('Page.enable')
        self.call('Runtime.enable')

    def call(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({'id': mine, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get('id') == mine:
                if 'error' in message:
                    raise CdpError('%s: %s' % (method, message['error']))
                return message.get('result', {})
            self._event(message)

    def _event(self, message):
        if message.get('method') == 'Runtime.consoleAPICalled':
            args = message['params'].get('args', [])
            self.console.append(' '.join(str(a.get('value', a.get('description', ''))) for a in args))
        elif message.get('method') == 'Runtime.exceptionThrown':
            d = message['params']['exceptionDetails']
            self.console.append('exception: ' + d.get('exception', {}).get('description', d.get('text', '')))
        elif 'method' in message:
            self.events.append(message)

    def evaluate(self, expression, await_promise=False):
        r = self.call('Runtime.evaluate', expression=expression, returnByValue=True, awaitPromise=await_promise)
        if 'exceptionDetails' in r:
            raise CdpError('script failed: %s: %s' % (expression, r['exceptionDetails']))
        return r['result'].get('value')

    def wait_for(self, expression, timeout=60, what=None, poll=0.1):
        """Evaluates `expression` until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.evaluate(expression)
            except CdpError as e:
                # A navigation that commits while the expression runs: ask the new document.
                if 'navigated or closed' not in str(e) and 'Cannot find context' not in str(e):
                    raise
                last = None
            if last:
                return last
            time.sleep(poll)
        raise CdpError('timed out after %.0f s waiting for %s (last value %r); console:\n%s'
                       % (timeout, what or expression, last, '\n'.join(self.console[-30:])))

    def navigate(self, url):
        self.call('Page.navigate', url=url)

    def reload(self):
        self.call('Page.reload', ignoreCache=False)

    def touch(self, x, y, hold=0.05):
        """One finger down and up at page point (x, y)."""
        point = [{'x': x, 'y': y, 'id': 1}]
        self.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=point)
        time.sleep(hold)
        self.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def touches(self, points, hold=0.05):
        """Several fingers down at once, then all up."""
        tps = [{'x': x, 'y': y, 'id': i + 1} for i, (x, y) in enumerate(points)]
        self.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=tps)
        time.sleep(hold)
        self.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def click(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def key(self, key, code, keycode):
        for kind in ('keyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', type=kind, key=key, code=code, windowsVirtualKeyCode=keycode)

    def screenshot(self, path, clip=None):
        params = {'format': 'png'}
        if clip:
            params['clip'] = dict(clip, scale=1)
        data = self.call('Page.captureScreenshot', **params)['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def set_files(self, selector, files):
        root = self.call('DOM.getDocument')['root']['nodeId']
        node = self.call('DOM.querySelector', nodeId=root, selector=selector)['nodeId']
        self.call('DOM.setFileInputFiles', nodeId=node, files=files)

    def close(self):
        self.ws.close()
        try:
            self.browser.http('/json/close/' + self.target_id)
        except (OSError, CdpError):
            pass


class Browser:
    """Debian's chromium, headless, on a fresh profile folder, its DevTools on loopback."""

    def __init__(self, profile=None, width=1280, height=720, timeout=60, extra_args=()):
        self.timeout = timeout
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix='brinehulk-chromium-')
        exe = shutil.which('chromium') or shutil.which('chromium-browser')
        if not exe:
            raise CdpError('chromium not found (Debian package chromium)')
        args = [exe, '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
                '--user-data-dir=' + self.profile, '--window-size=%d,%d' % (width, height),
                '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                '--disable-component-update', '--autoplay-policy=user-gesture-required',
                '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
                '--disable-backgrounding-occluded-windows', 'about:blank']
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')  # chromium's sandbox cannot run as root
        args[1:1] = list(extra_args)
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + timeout
        while not (os.path.exists(port_file) and open(port_file).read().count('\n') >= 1):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise CdpError('chromium did not open its DevTools port')
            time.sleep(0.05)
        self.port = int(open(port_file).read().split('\n')[0])
        version = json.loads(self.http('/json/version'))
        self.ws = WebSocket(version['webSocketDebuggerUrl'], timeout=timeout)
        self.next_id = 0

    def http(self, path, method='GET'):
        req = urllib.request.Request('http://127.0.0.1:%d%s' % (self.port, path), method=method)
        with urllib.request.urlopen(req, timeout=self.timeout) as r:
            return r.read().decode()

    def call(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({'id': mine, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get('id') == mine:
                if 'error' in message:
                    raise CdpError('%s: %s' % (method, message['error']))
                return message.get('result', {})

    def new_page(self, url='about:blank'):
        target = json.loads(self.http('/json/new?' + urllib.request.quote(url, safe=':/?&='), method='PUT'))
        return Page(self, target['id'], target['webSocketDebuggerUrl'])

    def allow_downloads(self, folder):
        self.call('Browser.setDownloadBehavior', behavior='allow', downloadPath=folder, eventsEnabled=True)

    def close(self):
        try:
            self.ws.close()
        except AttributeError:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)
