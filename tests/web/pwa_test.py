#!/usr/bin/env python3
"""The installable page in Debian's headless chromium, served on loopback by the game's own
brinehulk-server (--web-root) or, for a server without it, by web/serve.py; each test starts its
own server on a temporary folder and stops it. The tests:
- installable: the browser reads the manifest without a fault and finds the page installable once
  its service worker runs; the icons are the sizes the manifest names, the maskable and Apple ones
  opaque to their corners; nothing the page does breaks its content policy;
- offline start: after a first start the server stops; the next start comes from the service worker
  (every file of this build, nothing asked of the network), reaches the title and plays a battle
  offline; the server started again on the same port, the page goes online, signs in and joins
  its chat channel;
- new build: with the server restarted on a new build, the open session keeps its own build (page
  and code), the new one installs in the background, a torn set (a worker whose files do not match)
  is refused and kept nowhere, and the next start runs the new build whole, the old set gone;
- static files: paths out of the root (../, encoded, double-encoded, through a link, over-long)
  are refused, and the answers carry their types, the content policy, nosniff and revalidation.
Usage: pwa_test.py --page build/web/page [--server build/release/brinehulk-server] [--only NAME]"""
import argparse
import json
import os
import shutil
import socket
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402
import cdp  # noqa: E402
import pagehost  # noqa: E402

Failure, check, Game = browser_test.Failure, browser_test.check, browser_test.Game

# Every content-policy violation the page meets, kept where the test can read it.
WATCH_POLICY = ('window.brinehulkViolations = [];'
                'document.addEventListener("securitypolicyviolation", (e) => '
                'brinehulkViolations.push(e.violatedDirective + " " + e.blockedURI));')
WORKER_READY = ('navigator.serviceWorker.getRegistration().then((r) => !!(r && r.active && '
                'r.active.state === "activated"))')
CACHES = 'caches.keys()'


def open_game(browser, url):
    """A new tab on the game, watching the content policy from its first script on."""
    page = browser.new_page()
    page.call('Page.addScriptToEvaluateOnNewDocument', source=WATCH_POLICY)
    game = Game(page)
    page.navigate(url)
    return game


def wait_async(page, expression, timeout, what):
    """Evaluates a promise until it resolves truthy."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = page.evaluate(expression, await_promise=True)
        if last:
            return last
        time.sleep(0.2)
    raise Failure('timed out after %d s waiting for %s (last %r); console:\n%s'
                  % (timeout, what, last, '\n'.join(page.console[-20:])))


def first_start(browser, url):
    """A first start: the page from the network, the game loaded through the service worker that
    fetched the page's own build; the title shown. The tab closes."""
    game = open_game(browser, url)
    game.wait_playing()
    wait_async(game.page, WORKER_READY, 90, 'the service worker to take over the build')
    built, served = game.page.evaluate('[brinehulkPage.pageBuild, brinehulkPage.build]')
    check(built and built == served, 'a first start of build %s was served by the worker of %s' % (built, served))
    leave(game.page)


def leave(page):
    """Closes a tab of the game the way a player's leaving does, but in order: its document is
    unloaded first (the game's lock and the service worker's hold on it let go), then the tab goes."""
    page.navigate('about:blank')
    page.wait_for('location.href === "about:blank"', 30, 'the tab to leave the game')
    page.close()


def page_build(game):
    """The build the service worker says it served this tab from."""
    return game.page.wait_for('brinehulkPage.build', 10, 'the page to learn its build')


def text_of(page, name):
    return page.evaluate('fetch(%s).then((r) => r.text())' % json.dumps(name), await_promise=True)


def no_violations(game):
    seen = game.page.evaluate('window.brinehulkViolations')
    check(not seen, 'the page broke its content policy: %s' % seen)


def play_a_little(game, timeout=120):
    """Into the battle and past the story, then taps until the first army dies and pays gold."""
    game.start_game()
    page = game.page
    deadline = time.monotonic() + timeout
    while game.tutorial() == browser_test.START:
        check(time.monotonic() < deadline, 'the story did not end')
        at = game.where('TutorialContinueButton')
        if at:
            page.touch(*at)
        time.sleep(0.3)
    while game.gold() <= 0:
        check(time.monotonic() < deadline, 'no gold after %d s of taps' % timeout)
        box = page.evaluate('Module.ccall("WebGoldBox", "string", [], [])')
        page.touch(*((float(v) for v in box.split()) if box else (700.0, 260.0)), hold=0.02)
        time.sleep(0.05)
    game.no_exceptions()


class Suite:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix='brinehulk-pwa-test-')
        self.build = pagehost.build_of(args.page)

    def server(self, name):
        work = os.path.join(self.work, name)
        os.makedirs(work)
        return pagehost.PageServer(work, self.args.server)

    def test_installable(self):
        host = self.server('installable')
        url = host.start(self.args.page)
        browser = cdp.Browser()
        try:
            first_start(browser, url)
            game = open_game(browser, url)
            game.wait_playing()
            page = game.page
            manifest = page.call('Page.getAppManifest')
            check(not manifest.get('errors'), 'the manifest has faults: %s' % manifest.get('errors'))
            parsed = json.loads(manifest['data'])
            check(parsed['name'] == '브라인헐크' and parsed['lang'] == 'ko', 'the manifest names the game wrongly')
            check((parsed['display'], parsed['orientation']) == ('fullscreen', 'landscape'),
                  'the manifest asks for %s %s' % (parsed['display'], parsed['orientation']))
            colour = page.evaluate('document.querySelector("meta[name=theme-color]").content')
            check(parsed['theme_color'] == colour and colour.startswith('#') and colour != '#000000',
                  'the theme colour is %r (page) and %r (manifest)' % (colour, parsed['theme_color']))
            installable = page.call('Page.getInstallabilityErrors')['installabilityErrors']
            check(not installable, 'the browser does not find the page installable: %s' % installable)
            # Each icon as big as it says; the maskable and the touch icon opaque to the corners.
            icons = [(i['src'], i['sizes'], i.get('purpose', 'any')) for i in parsed['icons']]
            icons.append((page.evaluate('document.querySelector("link[rel=apple-touch-icon]").href'), '180x180',
                          'apple'))
            for src, sizes, purpose in icons:
                w, h, corner = page.evaluate(
                    'fetch(%s).then((r) => r.blob()).then(createImageBitmap).then((b) => {'
                    ' const c = new OffscreenCanvas(b.width, b.height).getContext("2d"); c.drawImage(b, 0, 0);'
                    ' return [b.width, b.height, c.getImageData(0, 0, 1, 1).data[3]]; })' % json.dumps(src),
                    await_promise=True)
                check('%dx%d' % (w, h) == sizes, '%s is %dx%d, not %s' % (src, w, h, sizes))
                check(purpose == 'any' or corner == 255, '%s (%s) is not opaque at its corner' % (src, purpose))
            no_violations(game)
            game.no_exceptions()
        finally:
            browser.close()
            host.stop()

    def test_offline_start(self):
        host = self.server('offline')
        url = host.start(self.args.page)
        browser = cdp.Browser()
        try:
            first_start(browser, url)
            kept = browser_cache_names(browser, url)
            check(kept == ['brinehulk-' + self.build], 'the kept sets are %s' % kept)
            host.stop()
            game = open_game(browser, url)
            game.wait_playing()
            check(page_build(game) == self.build, 'the offline start ran build %s, not %s'
                  % (game.page.evaluate('brinehulkPage.build'), self.build))
            play_a_little(game)
            check(game.page.evaluate('Module._WebOnline()') == 0, 'the page says it is online with the server down')
            no_violations(game)
            print('  offline start: the title and a battle with the server down, gold %d' % game.gold())

            # The server back on the same port: the page finds it, signs in, and joins its chat.
            reconnections = game.page.evaluate('Module._WebReconnections()')
            host.start(self.args.page)
            game.page.wait_for('Module._WebOnline() === 1 && Module._WebReconnections() > %d' % reconnections, 90,
                               'the page to find the server again')
            game.page.wait_for('Module._WebLoggedIn() === 1', 60, 'the page to sign in once the server is back')
            game.hook('WebOpenChat', None)
            game.page.wait_for('Module._WebChatJoined() === 1 && Module.ccall("WebChatLines", "string", [], [])'
                               '.includes("채널에 입장하였습니다")', 60, 'the page to join its chat channel')
            game.no_exceptions()
            print('  the server back: online again (%d reconnections), signed in, the chat joined'
                  % game.page.evaluate('Module._WebReconnections()'))
        finally:
            browser.close()
            host.stop()

    def test_new_build(self):
        host = self.server('update')
        url = host.start(self.args.page)
        next_page = os.path.join(self.work, 'page-next')
        next_build = pagehost.another_build(self.args.page, next_page, 'next')
        torn_page = os.path.join(self.work, 'page-torn')
        shutil.copytree(self.args.page, torn_page)
        shutil.copy(os.path.join(next_page, 'sw.js'), torn_page)  # the new worker over the old files
        for stale in ('sw.js.gz',):
            if os.path.exists(os.path.join(torn_page, stale)):
                os.remove(os.path.join(torn_page, stale))
        browser = cdp.Browser()
        try:
            first_start(browser, url)
            old = open_game(browser, url)
            old.wait_playing()
            check(page_build(old) == self.build, 'the session runs %s' % old.page.evaluate('brinehulkPage.build'))

            # A torn release: the new worker's list does not match the files. It is refused whole.
            host.stop()
            host.start(torn_page)
            check_update(old.page, expect='redundant')
            check(browser_cache_names_in(old.page) == ['brinehulk-' + self.build],
                  'a torn set was kept: %s' % browser_cache_names_in(old.page))

            # The whole new release: it installs in the background and waits; the session keeps its build.
            host.stop()
            host.start(next_page)
            frames = old.page.evaluate('Module._WebFrames()')
            check_update(old.page, expect='installed')
            check(sorted(browser_cache_names_in(old.page)) == sorted(['brinehulk-' + self.build,
                                                                     'brinehulk-' + next_build]),
                  'the sets kept while the new one waits: %s' % browser_cache_names_in(old.page))
            check('build next' not in text_of(old.page, 'page.js'), 'the open session was given the new code')
            check(old.page.evaluate('document.querySelector("meta[name=brinehulk-mark]")') is None,
                  'the open session shows the new page')
            old.page.wait_for('Module._WebFrames() > %d' % (frames + 20), 20, 'the session to play on')
            leave(old.page)
            # The session's tab gone, the waiting worker takes over (and drops the old set). A tab
            # opened before the browser has let the old one go would still be the old worker's.
            wait_waiting_worker_active(browser)

            # The next start: the new build whole, the old set gone.
            new = open_game(browser, url)
            new.wait_playing()
            check(page_build(new) == next_build, 'the next start ran %s, not the new %s'
                  % (new.page.evaluate('brinehulkPage.build'), next_build))
            check(new.page.evaluate('document.querySelector("meta[name=brinehulk-mark]").content') == 'next',
                  'the next start shows the old page')
            check('build next' in text_of(new.page, 'page.js'), 'the next start was given the old code')
            check(browser_cache_names_in(new.page) == ['brinehulk-' + next_build],
                  'after the switch the kept sets are %s' % browser_cache_names_in(new.page))
            no_violations(new)
            new.no_exceptions()
        finally:
            browser.close()
            host.stop()

    def test_static_files(self):
        # A copy of the page with a way out of it: a link to a file beside the folder.
        root = os.path.join(self.work, 'static-root')
        shutil.copytree(self.args.page, os.path.join(root, 'page'))
        secret = os.path.join(root, 'secret.txt')
        with open(secret, 'w') as f:
            f.write('not for the web\n')
        page_dir = os.path.join(root, 'page')
        os.symlink(secret, os.path.join(page_dir, 'secret.txt'))
        os.symlink(root, os.path.join(page_dir, 'up'))
        host = self.server('static')
        host.start(page_dir)
        try:
            for target in ['/../secret.txt', '/%2e%2e/secret.txt', '/%2E%2E/secret.txt', '/..%2fsecret.txt',
                           '/%252e%252e/secret.txt', '/secret.txt', '/up/secret.txt',
                           '/page/../../secret.txt', '/' + 'a' * 5000]:
                status, _, body = raw_get(host.port, target)
                check(status in (400, 403, 404, 414) and b'not for the web' not in body,
                      '%s answered %d%s' % (target, status, ' with the file outside' if b'not for' in body else ''))
            types = {'/': 'text/html', '/brinehulk.wasm': 'application/wasm', '/brinehulk.js': 'text/javascript',
                     '/page.css': 'text/css', '/icon-192.png': 'image/png', '/sw.js': 'text/javascript',
                     '/manifest.webmanifest': 'application/manifest+json'}
            for target, kind in types.items():
                status, fields, _ = raw_get(host.port, target, [('Accept-Encoding', 'gzip')])
                check(status == 200 and fields.get('content-type', '').split(';')[0] == kind,
                      '%s: %d %s, not %s' % (target, status, fields.get('content-type'), kind))
                check(fields.get('x-content-type-options') == 'nosniff', '%s: no nosniff' % target)
                policy = fields.get('content-security-policy', '')
                check("default-src 'self'" in policy and "'wasm-unsafe-eval'" in policy and 'unsafe-inline' not in
                      policy, '%s: the policy is %r' % (target, policy))
                if target in ('/', '/sw.js', '/manifest.webmanifest'):
                    check('no-cache' in fields.get('cache-control', ''), '%s is not revalidated: %r'
                          % (target, fields.get('cache-control')))
                check(fields.get('etag'), '%s has no ETag' % target)
            status, fields, _ = raw_get(host.port, '/brinehulk.wasm', [('Accept-Encoding', 'gzip')])
            check(fields.get('content-encoding') in ('gzip', 'br'), 'the code is sent uncompressed')
            status, _, _ = raw_get(host.port, '/index.html', [('If-None-Match', raw_get(host.port, '/index.html')[1]['etag'])])
            check(status == 304, 'a page the browser holds is sent again (%d)' % status)
        finally:
            host.stop()


def raw_get(port, target, headers=()):
    """One GET with the target sent as written (no client normalising it): status, headers, body."""
    with socket.create_connection(('127.0.0.1', port), timeout=10) as sock:
        sock.sendall(('GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n%s\r\n'
                      % (target, port, ''.join('%s: %s\r\n' % h for h in headers))).encode())
        data = b''
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(':')
        fields[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), fields, body


def browser_cache_names_in(page):
    return sorted(page.evaluate(CACHES, await_promise=True))


def browser_cache_names(browser, url):
    """The service worker's caches, read from a tab that is not the game (a plain file of the page)."""
    page = browser.new_page()
    try:
        page.navigate(url + 'manifest.webmanifest')
        page.wait_for('document.readyState === "complete"', 30, 'the manifest to load')
        return browser_cache_names_in(page)
    finally:
        page.close()


def wait_waiting_worker_active(browser, timeout=60):
    """Waits, from a tab outside the page's origin (the browser's own view of its service workers),
    until the waiting worker has taken over: none waits any more, one is active, the old one gone."""
    page = browser.new_page()
    try:
        page.call('ServiceWorker.enable')
        deadline = time.monotonic() + timeout
        while True:
            page.evaluate('1')  # lets the browser's reports in
            status = {}
            for e in page.events:
                if e.get('method') == 'ServiceWorker.workerVersionUpdated':
                    for v in e['params']['versions']:
                        status[v['versionId']] = v['status']
            states = sorted(status.values())
            if 'installed' not in states and states.count('activated') == 1 and 'redundant' in states:
                return
            if time.monotonic() > deadline:
                raise Failure('the waiting worker did not take over: %s' % status)
            time.sleep(0.1)
    finally:
        page.close()


def check_update(page, expect, timeout=120):
    """Lets the page look for a new build as it does when shown again, and waits for the new worker
    to end in `expect` ('installed': waiting; 'redundant': refused)."""
    page.evaluate('window.brinehulkUpdate = null; navigator.serviceWorker.getRegistration().then((r) => {'
                  ' r.addEventListener("updatefound", () => { const w = r.installing;'
                  ' w.addEventListener("statechange", () => { if (w.state === "installed" || w.state === "redundant")'
                  ' window.brinehulkUpdate = w.state; }); }); })', await_promise=True)
    page.evaluate('document.dispatchEvent(new Event("visibilitychange"))')
    state = page.wait_for('window.brinehulkUpdate', timeout, 'the new build\'s worker to be %s' % expect)
    check(state == expect, 'the new build\'s worker ended %s, not %s' % (state, expect))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--page', required=True)
    p.add_argument('--server', help='brinehulk-server; without --web-root in it, web/serve.py serves')
    p.add_argument('--only')
    a = p.parse_args()
    suite = Suite(a)
    kind = 'brinehulk-server' if pagehost.server_serves_pages(a.server) else 'web/serve.py'
    print('page build %s, served by %s' % (suite.build, kind), flush=True)
    failed = 0
    try:
        for name in ['test_installable', 'test_offline_start', 'test_new_build', 'test_static_files']:
            if a.only and a.only not in name:
                continue
            t = time.monotonic()
            try:
                getattr(suite, name)()
                print('ok   %s (%.0f s)' % (name, time.monotonic() - t), flush=True)
            except Exception:  # each test reports and the next runs
                failed += 1
                print('FAIL %s (%.0f s)\n%s' % (name, time.monotonic() - t, traceback.format_exc()), flush=True)
    finally:
        shutil.rmtree(suite.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
