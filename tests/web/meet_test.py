#!/usr/bin/env python3
"""Players meeting through one server: a real brinehulk-server on 127.0.0.1 (port 0, a scratch data
folder, no operators' console) serving the page itself (--web-root) and trusting one games-service
key; two browser profiles of Debian's headless chromium and one desktop game (the native program
with that key in its data folder). It checks that
- each browser opens its own account by device login and takes a Korean nickname;
- the desktop game signs in with its games account and takes its nickname (its scripted chat run),
  then plays on through the server (its headless run, signed in by the device token it kept) far
  enough to clear stages the browsers have not;
- all three are in one ranking, in stage order (the desktop game first);
- chat lines go both ways between the two browsers, and the desktop game's line reaches them.
Usage: meet_test.py --page build/web/page --server build/release/brinehulk-server
                    --game build/release/brinehulk"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from browser_test import Failure, Game, check  # noqa: E402
from online_test import RANK_UUID, Player, online_game  # noqa: E402

NAMES = ('파도손님', '물결손님')
DESKTOP_NAME = '심해대왕'
DESKTOP_LINE = '안녕하세요!'  # what the desktop game's scripted chat run sends
JOINED = '채널에 입장하였습니다'


class Server:
    """brinehulk-server serving the page and the API on one loopback port, stopped by the test (and
    by `timeout` at the latest)."""

    def __init__(self, program, page, folder, public_key):
        self.folder = folder
        self.log = open(os.path.join(folder, 'server.log'), 'ab')
        self.process = subprocess.Popen(
            ['timeout', '900', program, '--listen', '127.0.0.1:0', '--data-dir', os.path.join(folder, 'store'),
             '--web-root', page, '--id-token-public-key', public_key, '--admin-listen', 'none'],
            stdout=self.log, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while True:
            line = self.process.stderr.readline().decode(errors='replace')
            m = re.search(r'listening on http://127\.0\.0\.1:(\d+)', line)
            if m:
                self.port = int(m.group(1))
                break
            check(line or self.process.poll() is None, 'the server did not start')
            check(time.monotonic() < deadline, 'the server did not say where it listens')
        subprocess.Popen(['cat'], stdin=self.process.stderr, stdout=self.log)
        self.url = 'http://127.0.0.1:%d' % self.port

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def desktop(game, args, folder, env_extra, timeout=300):
    """Runs the desktop program to its end; its output."""
    env = dict(os.environ, **env_extra)
    run = subprocess.run(['timeout', str(timeout), game] + args + ['--data-dir', folder], env=env,
                         capture_output=True, text=True, timeout=timeout + 30)
    check(run.returncode == 0, 'the desktop game %s ended %d:\n%s%s' % (args, run.returncode, run.stdout, run.stderr))
    return run.stdout + run.stderr


def chat_lines(game):
    return game.hook('WebChatLines', 'string')


def wait_line(game, text, timeout=60):
    game.page.wait_for('Module.ccall("WebChatLines", "string", [], []).includes(%s)' % json.dumps(text), timeout,
                       'the line "%s" to show' % text)


def ranking(server):
    """The ranking's (nickname, score) rows as the server ranks them."""
    reader = Player(server)
    reader.sign_up('순위보기')
    rows = reader.call('rank.list', {'uuid': RANK_UUID, 'limit': 20})['body']['rows']
    return [(r.get('nickname', {}).get('S'), int(r.get('score', {}).get('N', 0))) for r in rows], rows


def run(args, work):
    key = os.path.join(work, 'idtoken.pem')
    public = os.path.join(work, 'idtoken.pub.pem')
    subprocess.run(['openssl', 'genpkey', '-algorithm', 'ed25519', '-out', key], check=True, capture_output=True)
    subprocess.run(['openssl', 'pkey', '-in', key, '-pubout', '-out', public], check=True, capture_output=True)
    game_dir = os.path.join(work, 'desktop')
    os.makedirs(game_dir, mode=0o700)
    shutil.copy(key, os.path.join(game_dir, 'games_id_token_key.pem'))
    os.chmod(os.path.join(game_dir, 'games_id_token_key.pem'), 0o600)

    server = Server(args.server, args.page, work, public)
    browsers, games = [], []
    try:
        # Two browser profiles on the page the server serves: two device accounts, two nicknames.
        for n, name in enumerate(NAMES):
            browser = cdp.Browser(profile=os.path.join(work, 'profile-%d' % n))
            browsers.append(browser)
            game = Game(browser.new_page())
            games.append(game)
            game.page.navigate(server.url + '/?log=debug')
        accounts = [online_game(game) for game in games]
        check(accounts[0] != accounts[1], 'two profiles signed in to one account %s' % accounts[0])
        for game, name in zip(games, NAMES):
            game.hook('WebSetNickname', None, name)
        for game, name in zip(games, NAMES):
            game.page.wait_for('Module.ccall("WebNickname", "string", [], []) === %s' % json.dumps(name), 30,
                               'the nickname %s to be taken' % name)
        print('  two browsers signed in (%s) and named' % ', '.join(accounts), flush=True)

        # Both in the public chat: a line each way between them.
        for game in games:
            game.hook('WebOpenChat', None)
        for game in games:
            game.page.wait_for('Module._WebChatJoined() === 1 && Module.ccall("WebChatLines", "string", [], [])'
                               '.includes(%s)' % json.dumps(JOINED), 60, 'the page to join a chat channel')
        for sender, receiver, line in ((0, 1, '첫째가 보냄'), (1, 0, '둘째가 답함')):
            games[sender].hook('WebSendChat', None, line)
            wait_line(games[receiver], line)
        print('  chat both ways between the browsers', flush=True)

        # The desktop game: its games-account login, its nickname, its line in the public channel.
        out = desktop(args.game, ['--screenshot', os.path.join(work, 'desktop.png'), '--script', 'chat',
                                  '--server', server.url, '--seconds', '25'], game_dir,
                      {'BRINEHULK_SCRIPT_NICKNAME': DESKTOP_NAME})
        for game in games:
            wait_line(game, DESKTOP_LINE, 30)
        check(DESKTOP_NAME in chat_lines(games[0]), 'the desktop line came without its nickname: %s'
              % chat_lines(games[0]))
        print('  the desktop game signed in, took its nickname, and its line reached both browsers', flush=True)

        # It plays on through the server with the device token it kept, past stages the browsers
        # have not reached.
        out = desktop(args.game, ['--headless', '--seconds', '900', '--server', server.url], game_dir, {})
        check('reached, logged in' in out, 'the desktop game did not sign in again:\n%s' % out)
        wave = re.search(r'battle: wave (\d+) - (\d+)', out)
        check(wave and int(wave.group(1)) > 1, 'the desktop game cleared no stage:\n%s' % out)

        # One ranking with all three, in stage order: the desktop game ahead of both browsers.
        deadline = time.monotonic() + 60
        while True:
            ranked, rows = ranking(server)
            names = [n for n, _ in ranked]
            if all(n in names for n in NAMES + (DESKTOP_NAME,)) and ranked[0] == (DESKTOP_NAME, ranked[0][1]) \
                    and ranked[0][1] > 0:
                break
            check(time.monotonic() < deadline, 'the ranking is %s' % rows)
            time.sleep(1)
        scores = [s for _, s in ranked]
        check(scores == sorted(scores, reverse=True), 'the ranking is not in stage order: %s' % ranked)
        for game in games:
            game.hook('WebShowRanking', None)
        for game in games:
            game.page.wait_for('Module.ccall("WebRankLines", "string", [], []).includes(%s)'
                               % json.dumps(DESKTOP_NAME), 30, 'the page\'s ranking to show the desktop game')
        lines = games[0].hook('WebRankLines', 'string')
        at = [lines.find(n) for n in (DESKTOP_NAME,) + NAMES]
        check(-1 not in at and at[0] < min(at[1:]), 'the page ranks them as:\n%s' % lines)
        print('  one ranking: %s' % ', '.join('%s %d' % r for r in ranked), flush=True)
        for game in games:
            game.no_exceptions()
    except Exception:
        for game in games:
            print('page console (last lines):\n' + '\n'.join(game.page.console[-20:]))
        raise
    finally:
        for browser in browsers:
            browser.close()
        server.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--page', required=True)
    p.add_argument('--server', required=True, help='the brinehulk-server program')
    p.add_argument('--game', required=True, help='the desktop brinehulk program')
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix='brinehulk-meet-test-')
    t = time.monotonic()
    try:
        run(a, work)
        print('ok   three players meet (%.0f s)' % (time.monotonic() - t), flush=True)
        return 0
    except Exception:
        print('FAIL three players meet (%.0f s)\n%s' % (time.monotonic() - t, traceback.format_exc()), flush=True)
        log = os.path.join(work, 'server.log')
        if os.path.exists(log):
            print('server log (last lines):\n' + ''.join(open(log, errors='replace').readlines()[-30:]))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
