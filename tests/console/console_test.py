#!/usr/bin/env python3
"""The operators' console in a real browser: Debian's chromium headless, driven over the DevTools
protocol (tests/web/cdp.py), on the console page a real brinehulk-server serves on loopback. A game
client makes a player through the game's API first (a federated login with the test's own ID-token
key, a Korean nickname, a chat line); an operator made with `brinehulk-server admin add` then logs in
through the page as a person does (typing and clicking), finds the player, mutes them (their next
chat line is refused), creates a serial coupon, and sees the figures: a chart with data drawn on its
canvas and the process column naming the server. The page must raise no script error and no
Content-Security-Policy violation. Everything runs under one deadline; the server and the browser
are stopped however the test ends.
Usage: console_test.py --server build/release/brinehulk-server"""
import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'web'))
import cdp  # noqa: E402

OPERATOR, PASSWORD = 'ops.kim', 'a long test passphrase 7'
NICKNAME = '바다왕테스트'
DEADLINE_SECONDS = 240


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b'=').decode()


class Identity:
    """The games service's stand-in: an Ed25519 pair made with openssl, ID tokens signed with it."""

    def __init__(self, folder):
        self.key = os.path.join(folder, 'id_token_private.pem')
        self.public = os.path.join(folder, 'id_token_key.pem')
        subprocess.run(['openssl', 'genpkey', '-algorithm', 'ed25519', '-out', self.key], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(['openssl', 'pkey', '-in', self.key, '-pubout', '-out', self.public], check=True)
        self.folder = folder

    def token(self, subject):
        now = int(time.time())
        head = b64url(json.dumps({'alg': 'EdDSA', 'typ': 'JWT'}, separators=(',', ':')).encode())
        claims = b64url(json.dumps({'iss': 'brinehulk-games', 'aud': 'brinehulk-backend', 'sub': subject,
                                    'name': subject, 'iat': now, 'exp': now + 3600}, separators=(',', ':')).encode())
        message = os.path.join(self.folder, 'message')
        with open(message, 'wb') as f:
            f.write(('%s.%s' % (head, claims)).encode())
        signature = subprocess.run(['openssl', 'pkeyutl', '-sign', '-rawin', '-inkey', self.key, '-in', message],
                                   check=True, stdout=subprocess.PIPE).stdout
        return '%s.%s.%s' % (head, claims, b64url(signature))


class Server:
    """brinehulk-server on loopback: any free ports for the game and the admin listener, a temporary
    data directory, stopped by SIGTERM (killed if it will not stop)."""

    def __init__(self, binary, data, identity):
        self.log_path = os.path.join(data, '..', 'server.log')
        self.log = open(self.log_path, 'w+')
        self.process = subprocess.Popen([binary, '--listen', '127.0.0.1:0', '--admin-listen', '127.0.0.1:0',
                                         '--data-dir', data, '--id-token-public-key', identity.public],
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + 30
        self.game = self.admin = None
        while not (self.game and self.admin):
            check(self.process.poll() is None and time.monotonic() < deadline, 'the server did not start:\n' + self.text())
            text = self.text()
            game = re.search(r'listening on (http://127\.0\.0\.1:\d+)', text)
            admin = re.search(r"console and admin API at (http://127\.0\.0\.1:\d+)/?", text)
            self.game = game and game.group(1)
            self.admin = admin and admin.group(1)
            time.sleep(0.05)

    def text(self):
        self.log.flush()
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class GameClient:
    """What the game sends over its API: JSON calls to POST /v1/call."""

    def __init__(self, url):
        self.url = url
        self.session = ''

    def call(self, op, args=None):
        body = {'op': op, 'args': args or {}}
        if self.session:
            body['session'] = self.session
        request = urllib.request.Request(self.url + '/v1/call', data=json.dumps(body).encode(), method='POST',
                                         headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return json.loads(r.read().decode())
        except urllib.error.HTTPError as e:
            return json.loads(e.read().decode() or '{}')

    def sign_in(self, identity, subject):
        answer = self.call('login.federation', {'idToken': identity.token(subject), 'federation': 'google',
                                                'extra': 'gpgs'})
        check('auth' in answer, 'the game client could not sign in: %s' % answer)
        self.session = answer['auth']['session']
        answer = self.call('nickname.update', {'nickname': NICKNAME})
        check(answer.get('status') == 204, 'the nickname was refused: %s' % answer)

    def join_chat(self):
        channel = self.call('chat.channels', {'type': 0})['body']['rows'][0]
        answer = self.call('chat.join', {'type': 0, 'host': channel['serverHostName'],
                                         'port': int(channel['serverPort']), 'uuid': channel['uuid']})
        check(answer.get('status') == 204, 'the chat join was refused: %s' % answer)

    def say(self, text):
        return self.call('chat.send', {'type': 0, 'text': text})


class Console:
    """The page in one tab, used as an operator uses it: typing into fields, clicking buttons."""

    def __init__(self, page):
        self.page = page

    def centre(self, selector):
        box = self.page.evaluate('(() => { const e = document.querySelector(%s); if (!e || e.offsetParent === null) '
                                 'return null; e.scrollIntoView({block: "center"}); const r = e.getBoundingClientRect();'
                                 ' return [r.x + r.width / 2, r.y + r.height / 2]; })()' % json.dumps(selector))
        check(box, '%s is not on the screen' % selector)
        return box

    def click(self, selector):
        self.page.click(*self.centre(selector))

    def type(self, selector, text):
        """Focuses the field by a click, clears it and types `text` as keyboard input."""
        self.click(selector)
        self.page.evaluate('document.querySelector(%s).select && document.querySelector(%s).select()'
                           % (json.dumps(selector), json.dumps(selector)))
        self.page.call('Input.insertText', text=text)

    def text(self, selector):
        return self.page.evaluate('(() => { const e = document.querySelector(%s); return e ? e.textContent : ""; })()'
                                  % json.dumps(selector))

    def wait_status(self, what, timeout=20):
        """The status line says `what` is done; fails at once when it says it failed."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.text('#status')
            if what + ': done.' in status:
                return
            check(what + ' failed' not in status, 'the page says: %s' % status)
            time.sleep(0.1)
        raise Failure('%s never finished; the status line says %r; console:\n%s'
                      % (what, self.text('#status'), '\n'.join(self.page.console[-20:])))

    def problems(self):
        thrown = [line for line in self.page.console if line.startswith('exception:')]
        thrown += ['CSP: ' + v for v in (self.page.evaluate('window.cspViolations || []') or [])]
        return thrown


def find_and_mute(page, console, player):
    """Finds the player by nickname (the Korean nickname shows as typed), mutes them for ten
    minutes through the page; their next chat line is refused."""
    console.click('a[href="#players"]')
    page.wait_for('!document.getElementById("players-screen").hidden', 10, 'the players screen')
    console.type('#player-q', NICKNAME)
    console.click('#player-find button')
    page.wait_for('[...document.querySelectorAll("#player-results td")].some((td) => td.textContent === %s)'
                  % json.dumps(NICKNAME), 20, 'the player in the results')
    console.click('#player-results tbody tr')
    page.wait_for('!document.getElementById("player-detail").hidden', 20, 'the player detail')
    check(NICKNAME in console.text('#player-title'), 'the detail names %r' % console.text('#player-title'))
    console.type('#mute-minutes', '10')
    console.type('#mute-reason', '테스트 욕설')
    console.click('#player-mute button')
    console.wait_status('Muting the player')
    # The chat refuses a muted player's line as the chat refuses lines: the send is taken, the line
    # reaches nobody, and the player's next poll brings the refusal with the time left.
    player.call('chat.poll', {'type': 0})
    player.say('이 줄은 막혀야 합니다')
    events = player.call('chat.poll', {'type': 0}).get('body', {}).get('events', [])
    refusals = [e for e in events if e.get('category') == 12 and '채팅이 제한되었습니다' in e.get('reason', '')]
    check(refusals, 'a muted player sent a line: the poll after it brought %s' % events)
    check(not any(e.get('text') == '이 줄은 막혀야 합니다' for e in events), 'the muted line was heard: %s' % events)
    return True


def create_coupon(page, console):
    """A serial coupon batch of five codes, listed with its title."""
    console.click('a[href="#coupons"]')
    page.wait_for('!document.getElementById("coupons-screen").hidden', 10, 'the coupons screen')
    page.evaluate('(() => { const s = document.getElementById("coupon-kind"); s.value = "serial";'
                  ' s.dispatchEvent(new Event("change")); })()')
    console.type('#coupon-title', '바다 선물 테스트')
    console.type('#coupon-count', '5')
    console.click('#coupon-form button[type=submit]')
    console.wait_status('Creating the coupon')
    page.wait_for('document.getElementById("coupon-list").textContent.includes("바다 선물 테스트")', 20,
                  'the new coupon in the list')
    return True


def audit_log(page, console, changes):
    """The audit log holds a row, naming the operator, for each change made through the page."""
    check(changes, 'no change was made to be audited')
    console.click('a[href="#audit"]')
    page.wait_for('document.getElementById("audit-list").querySelectorAll("tbody tr").length >= %d' % len(changes),
                  20, 'a row for each change in the audit log')
    check(OPERATOR in console.text('#audit-list'), 'the audit rows name the operator')


def figures(page, console, player, server):
    """A chart of the calls with data, drawn on its canvas; the process column names this server."""
    player.call('rank.list', {'uuid': '8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58', 'limit': 10})
    console.click('a[href="#figures"]')
    calls = page.wait_for(
        '(() => { const c = window.brinehulkConsole.charts.calls; if (!c) return null;'
        ' const values = c.data.slice(1).flat().filter((v) => v !== null);'
        ' return values.some((v) => v > 0) ? {labels: c.labels, points: c.data[0].length} : null; })()',
        45, 'a calls chart with data (a sample comes every 10 s)')
    check(calls['points'] >= 1 and calls['labels'], 'the calls chart: %s' % calls)
    painted = page.evaluate(
        '(() => { const canvas = document.querySelector("#chart-calls canvas"); if (!canvas) return -1;'
        ' const d = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data; let n = 0;'
        ' for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n; })()')
    check(painted > 100, 'the calls chart drew %s pixels' % painted)
    page.wait_for('document.getElementById("figures-processes").textContent.includes(":%d")'
                  % server.process.pid, 10, 'the process column naming the server')
    print('  calls chart: series %s over %d samples, %d pixels drawn' % (calls['labels'], calls['points'], painted))


def run(args):
    work = tempfile.mkdtemp(prefix='brinehulk-console-test-')
    server = browser = None
    started = time.monotonic()
    try:
        identity = Identity(work)
        data = os.path.join(work, 'data')
        os.makedirs(data)
        made = subprocess.run([args.server, '--data-dir', data, 'admin', 'add', OPERATOR, '--role', 'admin'],
                              input=PASSWORD + '\n', text=True, capture_output=True, timeout=60)
        check(made.returncode == 0, 'admin add failed: %s %s' % (made.stdout, made.stderr))
        server = Server(args.server, data, identity)
        print('  server: game %s, console %s' % (server.game, server.admin))

        # A player, made by a game client through the game's API, with a line in the chat.
        player = GameClient(server.game)
        player.sign_in(identity, 'console-test-player')
        player.join_chat()
        first = player.say('안녕하세요 운영자님')
        check(first.get('status') in (200, 204), 'the first chat line was refused: %s' % first)

        browser = cdp.Browser(width=1400, height=1000)
        page = browser.new_page()
        page.call('Page.addScriptToEvaluateOnNewDocument', source=(
            'window.cspViolations = []; document.addEventListener("securitypolicyviolation", '
            '(e) => window.cspViolations.push(e.violatedDirective + " " + e.blockedURI));'))
        console = Console(page)
        page.navigate(server.admin + '/')
        page.wait_for('document.readyState === "complete" && !document.getElementById("login-screen").hidden', 30,
                      'the login form')

        # A wrong password is refused with a message; the right one opens the console.
        console.type('#login-name', OPERATOR)
        console.type('#login-password', 'not the password')
        console.click('#login-submit')
        page.wait_for('document.getElementById("status").textContent.includes("wrong")', 20, 'the refusal')
        console.type('#login-password', PASSWORD)
        console.click('#login-submit')
        page.wait_for('!document.getElementById("nav").hidden', 20, 'the console after the login')
        check(console.text('#who-name') == OPERATOR, 'the page names %r' % console.text('#who-name'))
        check(page.evaluate('document.getElementById("login-password").value') == '', 'the password stays in the form')

        steps = [('find and mute a player', lambda: find_and_mute(page, console, player)),
                 ('create a serial coupon', lambda: create_coupon(page, console)),
                 ('the audit log', lambda: audit_log(page, console, changes)),
                 ('the figures', lambda: figures(page, console, player, server))]
        changes = []
        failed = []
        for name, step in steps:
            t = time.monotonic()
            try:
                if step():
                    changes.append(name)
                print('  ok   %s (%.0f s)' % (name, time.monotonic() - t), flush=True)
            except Exception:  # each step reports, and the next one runs
                failed.append(name)
                print('  FAIL %s (%.0f s)\n%s' % (name, time.monotonic() - t, traceback.format_exc()), flush=True)
        check(not failed, 'failed: ' + ', '.join(failed))
        problems = console.problems()
        check(not problems, 'the page reported:\n' + '\n'.join(problems[:10]))
        check(time.monotonic() - started < DEADLINE_SECONDS, 'the test took longer than its deadline')
    finally:
        if browser:
            browser.close()
        if server:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--server', required=True, help='the brinehulk-server program')
    a = p.parse_args()
    t = time.monotonic()
    try:
        run(a)
        print('ok   console_test (%.0f s)' % (time.monotonic() - t), flush=True)
        return 0
    except Exception:  # the failure and its trace are the test's report
        print('FAIL console_test (%.0f s)\n%s' % (time.monotonic() - t, traceback.format_exc()), flush=True)
        return 1


if __name__ == '__main__':
    sys.exit(main())
