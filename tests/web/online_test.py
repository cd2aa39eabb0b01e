#!/usr/bin/env python3
"""The page online: a real brinehulk-server on 127.0.0.1 (a scratch data folder, a port of its
own) that serves the page itself on the same origin (--web-root), Debian's chromium headless driven over the DevTools protocol, and a second player that
speaks the server's protocol itself (POST /v1/call and the /v1/chat WebSocket). It checks that a
fresh browser profile opens an account by device login, keeps its device token across a reload
(the same account), that a nickname set in the page shows in the server's ranking, a chat line
each way between the page and the other player, and that the server stopped turns the page
offline and the server back turns it online with its chat channel joined again.
Usage: online_test.py --page build/web/page --server build/release/brinehulk-server"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from browser_test import Failure, Game, check  # noqa: E402

RANK_UUID = '8e2f3a1c-5b7d-4c19-9a60-0d4e7b2c1f58'  # the "Score" rank (platform/Backend.h)
PAGE_NAME, OTHER_NAME = '바다손님', '심해손님'


class Server:
    """brinehulk-server on 127.0.0.1 with a scratch store; started again on the same port and store."""

    def __init__(self, program, folder, page=None):
        self.program, self.folder, self.page, self.port, self.process = program, folder, page, 0, None
        os.makedirs(folder, exist_ok=True)
        self.log = open(os.path.join(folder, 'server.log'), 'ab')

    def start(self):
        command = ['timeout', '900', self.program, '--listen', '127.0.0.1:%d' % self.port, '--data-dir', self.folder,
                   '--admin-listen', 'none']
        if self.page:
            command += ['--web-root', self.page]
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while True:
            line = self.process.stderr.readline().decode(errors='replace')
            m = re.search(r'listening on http://127\.0\.0\.1:(\d+)', line)
            if m:
                self.port = int(m.group(1))
                break
            check(line or self.process.poll() is None, 'the server did not start')
            check(time.monotonic() < deadline, 'the server did not say where it listens')
        # Its later lines go to the log, never into a full pipe.
        subprocess.Popen(['cat'], stdin=self.process.stderr, stdout=self.log)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Player:
    """Another player, speaking the server's protocol as any client does: a device account, a
    nickname, the first public channel with room, and its chat socket."""

    def __init__(self, server):
        self.server, self.session, self.ws = server, '', None

    def call(self, op, args=None):
        body = {'op': op, 'args': args or {}}
        if self.session:
            body['session'] = self.session
        request = urllib.request.Request('http://127.0.0.1:%d/v1/call' % self.server.port,
                                         data=json.dumps(body).encode(), method='POST',
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=10) as r:
            return json.loads(r.read().decode())

    def sign_up(self, nickname):
        answer = self.call('login.device')
        check(answer['status'] == 201, 'the device login answered %s' % answer)
        self.session = answer['auth']['session']
        check(self.call('nickname.update', {'nickname': nickname})['status'] in (200, 204), 'no nickname')

    def join_chat(self):
        """The chat socket first (a membership lives as long as its socket), then the channel where the
        page is (the fullest)."""
        self.ws = cdp.WebSocket('ws://127.0.0.1:%d/v1/chat' % self.server.port, timeout=30)
        self.ws.send(json.dumps({'session': self.session}))
        check(json.loads(self.ws.receive()).get('type') == 'ready', 'the chat socket did not say ready')
        rows = self.call('chat.channels', {'type': 0})['body']['rows']
        row = max(rows, key=lambda r: r['joinedUserCount'])  # the page's channel
        joined = self.call('chat.join', {'type': 0, 'host': row['serverHostName'], 'port': int(row['serverPort']),
                                         'uuid': row['uuid']})
        check(joined['status'] in (200, 204), 'the other player could not join: %s' % joined)

    def send(self, text):
        check(self.call('chat.send', {'type': 0, 'text': text})['status'] in (200, 204), 'the line was not sent')

    def wait_line(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        self.ws.sock.settimeout(timeout)
        while time.monotonic() < deadline:
            message = json.loads(self.ws.receive())
            for event in message.get('events', []):
                if event.get('event') == 'chat' and event.get('text') == text:
                    return event
        raise Failure('the other player never saw "%s"' % text)

    def close(self):
        if self.ws:
            self.ws.close()
        self.ws = None


def reload(game, timeout=60):
    """A reload; asking the page while it navigates is answered with an error, so it asks again."""
    game.page.evaluate('window.brinehulkOld = true')
    game.page.reload()
    deadline = time.monotonic() + timeout
    while True:
        try:
            if game.page.evaluate('window.brinehulkOld === undefined'):
                return
        except cdp.CdpError:
            pass
        check(time.monotonic() < deadline, 'the page did not load anew')
        time.sleep(0.1)


def online_game(game, timeout=120):
    """From the title into the game scene, where the backend manager signs in."""
    game.start_game()
    game.page.wait_for('Module._WebLoggedIn() === 1 && Module.ccall("WebAccount", "string", [], []) !== ""',
                       timeout, 'the page to sign in and learn its account')
    return game.hook('WebAccount', 'string')


def run(args, work):
    server = Server(args.server, os.path.join(work, 'server'), args.page)
    server.start()
    browser = None
    game = None
    other = Player(server)
    try:
        url = 'http://127.0.0.1:%d/' % server.port
        browser = cdp.Browser(profile=os.path.join(work, 'profile'))
        game = Game(browser.new_page())
        game.page.navigate(url + '?log=debug')  # its debug lines on the console, shown on a failure

        # A fresh profile: a device account, opened at the first contact.
        account = online_game(game)
        check(game.page.evaluate('Module._WebOnline()') == 1, 'the page is not online')
        print('  signed in by device login as account %s' % account, flush=True)
        game.page.wait_for('Module.brinehulkSave && Module.brinehulkSave.completed > 0 && !Module.brinehulkSave.busy',
                           30, 'the device token to be kept in IndexedDB')
        reload(game)
        check(online_game(game) == account, 'after a reload the page signed in to another account')
        print('  reloaded: the same account', flush=True)

        # A nickname set in the page shows in the server's ranking.
        game.hook('WebSetNickname', None, PAGE_NAME)
        game.page.wait_for('Module.ccall("WebNickname", "string", [], []) === %s' % json.dumps(PAGE_NAME), 30,
                           'the nickname to be taken')
        other.sign_up(OTHER_NAME)
        deadline = time.monotonic() + 30
        while True:
            rows = other.call('rank.list', {'uuid': RANK_UUID, 'limit': 10})['body']['rows']
            names = [r.get('nickname', {}).get('S') for r in rows]
            if PAGE_NAME in names:
                break
            check(time.monotonic() < deadline, 'the page\'s nickname is not in the ranking: %s' % names)
            time.sleep(0.5)
        # And the page's own ranking window shows it, as the server ranks it.
        game.hook('WebShowRanking', None)
        game.page.wait_for('Module.ccall("WebRankLines", "string", [], []).includes(%s)' % json.dumps(PAGE_NAME), 30,
                           'the page\'s ranking to show its nickname')
        print('  the ranking shows the page\'s nickname', flush=True)

        # A chat line each way.
        game.hook('WebOpenChat', None)
        # Joined: the socket is ready and the channel's entry line is shown (the status comes before
        # the channel list and the join, each a call of its own).
        game.page.wait_for('Module._WebChatJoined() === 1 && '
                           'Module.ccall("WebChatLines", "string", [], []).includes("채널에 입장하였습니다")', 60,
                           'the page to join a chat channel')
        other.join_chat()
        game.hook('WebSendChat', None, '안녕 심해')
        event = other.wait_line('안녕 심해')
        check(event.get('nickname') == PAGE_NAME, 'the line came from %s' % event.get('nickname'))
        other.send('반가워 바다')
        game.page.wait_for('Module.ccall("WebChatLines", "string", [], []).includes("반가워 바다")', 30,
                           'the page to show the other player\'s line')
        print('  chat both ways', flush=True)

        # The server stopped: the page plays offline; back: online, its channel joined again.
        other.close()
        server.stop()
        game.page.wait_for('Module._WebOnline() === 0', 60, 'the page to notice the server is gone')
        frames = game.page.evaluate('Module._WebFrames()')
        game.page.wait_for('Module._WebFrames() > %d' % (frames + 20), 30, 'the page to play on offline')
        reconnections = game.page.evaluate('Module._WebReconnections()')
        server.start()
        game.page.wait_for('Module._WebOnline() === 1 && Module._WebReconnections() > %d' % reconnections, 60,
                           'the page to find the server again')
        game.page.wait_for('Module._WebChatJoined() === 1', 60, 'the page\'s chat socket to open again')
        other.join_chat()
        # The page joins its channel again on its own: a line sent there now reaches it.
        deadline = time.monotonic() + 60
        n = 0
        while True:
            n += 1
            line = '다시 왔어 %d' % n
            other.send(line)
            try:
                game.page.wait_for('Module.ccall("WebChatLines", "string", [], []).includes(%s)' % json.dumps(line),
                                   5, 'the line after the return')
                break
            except Exception:
                check(time.monotonic() < deadline, 'the page never joined its channel again')
        game.hook('WebSendChat', None, '돌아왔다')
        other.wait_line('돌아왔다')
        print('  offline while the server was stopped; online again with the chat joined', flush=True)
        game.no_exceptions()
    except Exception:
        if game:
            print('page console (last lines):\n' + '\n'.join(game.page.console[-30:]))
        raise
    finally:
        other.close()
        if browser:
            browser.close()
        server.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--page', required=True)
    p.add_argument('--server', required=True, help='the brinehulk-server program')
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix='brinehulk-online-test-')
    t = time.monotonic()
    try:
        run(a, work)
        print('ok   the page online (%.0f s)' % (time.monotonic() - t), flush=True)
        return 0
    except Exception:
        import traceback
        print('FAIL the page online (%.0f s)\n%s' % (time.monotonic() - t, traceback.format_exc()), flush=True)
        log = os.path.join(work, 'server', 'server.log')
        if os.path.exists(log):
            print('server log (last lines):\n' + ''.join(open(log, errors='replace').readlines()[-30:]))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
