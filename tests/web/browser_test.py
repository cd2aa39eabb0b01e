#!/usr/bin/env python3
"""The game in a real browser: Debian's chromium headless, driven over the DevTools protocol,
playing the page the web preset built, served on loopback by web/serve.py. It plays as a player
does, by touches at the points where the buttons are drawn (read from the page's test hooks):
the title and its start button, the tutorial's story and its first steps through the first boss,
gold rising; the page hidden and reloaded keeps the gold; a second tab of the game is refused and
touches nothing; the save exported as a download imports into a fresh profile, and a damaged file
is refused. Last, a scripted battle picture drawn in the browser matches the native offscreen
picture of the same seed and frame.
Usage: browser_test.py --page build/web/page --native build/debug/brinehulk [--only NAME]"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVE = os.path.join(HERE, '..', '..', 'web', 'serve.py')
WIDTH, HEIGHT = 1280, 720

# Tutorial steps (the game's TutorialState values).
START, ARMY_KILL, CATCH_GOLD, KILL_BOSS, POWER_UP = 0, 1, 2, 3, 4


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Game:
    """One tab of the game, with the hooks the page's code exposes."""

    def __init__(self, page):
        self.page = page
        page.call('Emulation.setDeviceMetricsOverride', width=WIDTH, height=HEIGHT, deviceScaleFactor=1,
                  mobile=False)
        page.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)

    def hook(self, name, kind='number', *args):
        types = json.dumps(['string'] * len(args))
        return self.page.evaluate('Module.ccall(%s, %s, %s, %s)' % (json.dumps(name), json.dumps(kind), types,
                                                                    json.dumps(list(args))))

    def wait_playing(self, timeout=90):
        self.page.wait_for('window.brinehulkPage && window.brinehulkPage.phase === "playing" && '
                           'typeof Module !== "undefined" && !!Module._WebGold', timeout, 'the game to start')

    def where(self, name):
        text = self.hook('WebWhere', 'string', name)
        return tuple(float(v) for v in text.split()) if text else None

    def press(self, name, timeout=30):
        """Touches the button `name` once a finger can reach it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            at = self.where(name)
            if at:
                self.page.touch(*at)
                return
            time.sleep(0.1)
        raise Failure('%s never became touchable within %d s; console:\n%s'
                      % (name, timeout, '\n'.join(self.page.console[-20:])))

    def gold(self):
        return self.page.evaluate('Module._WebGold()')

    def tutorial(self):
        return self.page.evaluate('Module._WebTutorial()')

    def start_game(self):
        """From the title into the battle scene, as a player: the start button."""
        self.wait_playing()
        self.press('StartButton')
        self.page.wait_for('Module._WebGold() >= 0', 60, 'the game scene to load its save')

    def no_exceptions(self):
        """The page's script never failed (an exception in the game's audio or drawing callbacks)."""
        thrown = [line for line in self.page.console if line.startswith('exception:')]
        check(not thrown, 'the page threw:\n' + '\n'.join(thrown[:5]))

    def await_new_document(self, timeout=60):
        """After something that reloads the page: waits until the old document is gone."""
        self.page.wait_for('window.brinehulkOld === undefined', timeout, 'the page to load anew')

    def reload(self):
        self.page.evaluate('window.brinehulkOld = true')
        self.page.reload()
        self.await_new_document()

    def saved_and_kept(self, timeout=30):
        """The game's latest save is in IndexedDB: a copy that started after it finished."""
        self.page.wait_for('(() => { const s = Module.brinehulkSave; return s && !s.busy && !s.again && '
                           's.completed > 0 && s.failed === 0; })()', timeout, 'the save to be kept in IndexedDB')


def play_tutorial_to_power_up(game, deadline_seconds=420):
    """The story read to its end, then the field tapped (two fingers now and then) and the gold boxes
    picked up until the tutorial asks for the power upgrade: past its first boss."""
    page = game.page
    page.wait_for('Module._WebTutorial() === %d' % START, 30, 'the tutorial story')
    deadline = time.monotonic() + 60
    while game.tutorial() == START:
        check(time.monotonic() < deadline, 'the story did not end')
        at = game.where('TutorialContinueButton')
        if at:
            page.touch(*at)
        time.sleep(0.3)
    field = (700.0, HEIGHT - 460.0)  # over the attack area, clear of every widget
    look = ('(() => { const w = (n) => Module.ccall("WebWhere", "string", ["string"], [n]);'
            ' return [Module._WebTutorial(), Module._WebGold(), w("BossRewardButton") || w("RewardButton"),'
            ' w("ChallengeBossButton"), Module.ccall("WebGoldBox", "string", [], [])]; })()')
    deadline = time.monotonic() + deadline_seconds
    seen, gold_rose, taps = set(), False, 0
    while True:
        state, gold, reward, challenge, box = page.evaluate(look)
        if state in (POWER_UP, -1):
            break
        seen.add(state)
        check(time.monotonic() < deadline, 'the tutorial did not reach the power-up step (at step %d, gold %s)'
              % (state, gold))
        gold_rose = gold_rose or gold > 0
        if reward or challenge:  # the boss's reward taken, a failed boss challenged again
            page.touch(*(float(v) for v in (reward or challenge).split()))
            time.sleep(0.3)
            continue
        if box:
            page.touch(*(float(v) for v in box.split()), hold=0.02)
        elif taps % 7 == 6:
            page.touches([field, (field[0] + 60, field[1] + 30)], hold=0.02)  # two fingers at once
        else:
            page.touch(*field, hold=0.02)
        taps += 1
        time.sleep(0.03)
    check(game.tutorial() == POWER_UP, 'the tutorial ended early (step %d)' % game.tutorial())
    check({ARMY_KILL, CATCH_GOLD, KILL_BOSS} <= seen, 'steps seen: %s' % sorted(seen))
    check(gold_rose and game.gold() > 0, 'the gold never rose')
    return taps


class Suite:
    def __init__(self, args, url):
        self.args, self.url = args, url
        self.work = tempfile.mkdtemp(prefix='brinehulk-web-test-')
        self.profile_a = os.path.join(self.work, 'profile-a')
        self.exported = None
        self.kept_gold = None

    def test_plays_keeps_and_refuses(self):
        """Title, start, the tutorial through its first boss by touch, gold rising; hidden and
        reloaded the gold stays; a second tab is refused and touches nothing; the save exported."""
        browser = cdp.Browser(profile=self.profile_a)
        try:
            game = Game(browser.new_page())
            t0 = time.monotonic()
            game.page.navigate(self.url)
            game.start_game()
            check(game.tutorial() == START, 'a first start begins with the tutorial')
            taps = play_tutorial_to_power_up(game)
            print('  tutorial to its power-up step: %.0f s, %d taps, gold %d'
                  % (time.monotonic() - t0, taps, game.gold()))
            game.no_exceptions()
            # The page hidden (as the tab is when the player leaves it): the game saves, the save is kept.
            game.page.evaluate('Module._WebSetPaused(1)')
            game.saved_and_kept()
            gold = game.gold()
            game.page.evaluate('Module._WebSetPaused(0)')
            game.reload()
            game.start_game()
            check(game.gold() == gold, 'after the reload the gold is %s, not %s' % (game.gold(), gold))
            check(game.tutorial() == -1, 'a returning player gets no tutorial')
            self.kept_gold = gold

            # A second tab of the game on the same profile: refused, loads nothing, the first plays on.
            frames = game.page.evaluate('Module._WebFrames()')
            second = browser.new_page(self.url)
            second.wait_for('window.brinehulkPage && window.brinehulkPage.phase === "refused"', 30,
                            'the second tab to be refused')
            check(second.evaluate('typeof Module') == 'undefined', 'the refused tab loaded the game')
            check('다른 탭' in second.evaluate('document.getElementById("status").textContent'),
                  'the refused tab says why')
            second.close()
            game.page.wait_for('Module._WebFrames() > %d' % (frames + 20), 20, 'the first tab to go on')

            # The export, as the player clicks its button: a download.
            downloads = os.path.join(self.work, 'downloads')
            os.makedirs(downloads)
            browser.allow_downloads(downloads)
            game.saved_and_kept()
            box = game.page.evaluate('(() => { const r = document.getElementById("export").getBoundingClientRect();'
                                     ' return [r.x + r.width / 2, r.y + r.height / 2]; })()')
            game.page.click(*box)
            target = os.path.join(downloads, 'brinehulk-save.json')
            deadline = time.monotonic() + 30
            while not os.path.exists(target):
                check(time.monotonic() < deadline, 'no download of the save')
                time.sleep(0.1)
            time.sleep(0.5)
            with open(target, encoding='utf-8') as f:
                exported = json.load(f)
            check(exported.get('gold') == game.gold(), 'the export holds gold %s, the game %s'
                  % (exported.get('gold'), game.gold()))
            self.exported = target
        finally:
            browser.close()

    def test_import_into_fresh_profile(self):
        """The exported file imports into a browser that never played; a damaged one is refused."""
        check(self.exported, 'needs the export of the first test')
        browser = cdp.Browser()
        try:
            game = Game(browser.new_page())
            game.page.navigate(self.url)
            game.wait_playing()
            damaged = os.path.join(self.work, 'damaged.json')
            with open(self.exported, encoding='utf-8') as f:
                text = f.read()
            with open(damaged, 'w', encoding='utf-8') as f:
                f.write(text.replace('"gold"', '"gold":"lots","x"', 1))
            game.page.evaluate('window.alert = (text) => { window.lastAlert = text; }')
            game.page.set_files('#import', [damaged])
            game.page.wait_for('window.lastAlert', 20, 'the damaged save to be refused')
            check('nothing changed' in game.page.evaluate('window.lastAlert'), 'the refusal says nothing changed')
            game.page.evaluate('window.brinehulkOld = true')
            game.page.set_files('#import', [self.exported])
            game.await_new_document()
            game.start_game()
            with open(self.exported, encoding='utf-8') as f:
                gold = json.load(f)['gold']
            check(game.gold() == gold, 'the imported game holds gold %s, not %s' % (game.gold(), gold))
            check(game.tutorial() == -1, 'the imported player is a returning one')
            game.no_exceptions()
        finally:
            browser.close()

    def test_battle_picture_matches_native(self):
        """The scripted battle picture (seed 1, 10 s) drawn by the page's WebGL renderer against the
        native offscreen picture drawn by SDL's software renderer. Tolerance: the two renderers
        blend and filter scaled pictures with their own rounding, which moves edges by up to a
        pixel and colours by a few levels; a misplaced or missing sprite, a wrong frame or a wrong
        font moves thousands of pixels by far more. So: mean difference under 4 levels per channel
        and under 2 % of pixels off by more than 64 levels. Left out: the online button, which the
        page (offline) does not show."""
        native = os.path.join(self.work, 'native-battle.png')
        subprocess.run([self.args.native, '--screenshot', native, '--script', 'battle', '--seconds', '10',
                        '--seed', '1'], check=True, stdout=subprocess.DEVNULL)
        browser = cdp.Browser()
        try:
            game = Game(browser.new_page())
            game.page.navigate(self.url + '?picture=battle&seed=1&seconds=10')
            game.page.wait_for('window.brinehulkPage && window.brinehulkPage.phase === "picture"', 90,
                               'the picture to be drawn')
            web = os.path.join(self.work, 'web-battle.png')
            game.page.screenshot(web, clip={'x': 0, 'y': 0, 'width': WIDTH, 'height': HEIGHT})
        finally:
            browser.close()
        w1, h1, a = png.read_rgb(native)
        w2, h2, b = png.read_rgb(web)
        check((w1, h1) == (w2, h2) == (WIDTH, HEIGHT), 'picture sizes %dx%d and %dx%d' % (w1, h1, w2, h2))
        online = (840, 960, 10, 80)  # x0, x1, y0, y1 (from the top) of the online button
        total = far = counted = 0
        for y in range(HEIGHT):
            for x in range(WIDTH):
                if online[0] <= x < online[1] and online[2] <= y < online[3]:
                    continue
                i = (y * WIDTH + x) * 3
                d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
                total += abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2])
                far += d > 64
                counted += 1
        mean = total / (3 * counted)
        print('  battle picture: mean difference %.2f levels, %.2f %% of pixels off by more than 64'
              % (mean, 100.0 * far / counted))
        check(mean < 4 and far < 0.02 * counted, 'the browser picture differs from the native one (%s, %s)'
              % (web, native))


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--page', required=True)
    p.add_argument('--native', required=True, help='the native brinehulk program, for the reference picture')
    p.add_argument('--only')
    a = p.parse_args()
    port_file = tempfile.mktemp(prefix='brinehulk-web-port-')
    server = subprocess.Popen([sys.executable, SERVE, a.page, '--port', '0', '--seconds', '1800',
                               '--port-file', port_file], stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if server.poll() is not None or time.monotonic() > deadline:
                print('the page server did not start')
                return 1
            time.sleep(0.05)
        url = 'http://127.0.0.1:%s/' % open(port_file).read()
        suite = Suite(a, url)
        failed = 0
        for name in ['test_plays_keeps_and_refuses', 'test_import_into_fresh_profile',
                     'test_battle_picture_matches_native']:
            if a.only and a.only not in name:
                continue
            t = time.monotonic()
            try:
                getattr(suite, name)()
                print('ok   %s (%.0f s)' % (name, time.monotonic() - t), flush=True)
            except Exception:  # each test reports and the next runs
                failed += 1
                print('FAIL %s (%.0f s)\n%s' % (name, time.monotonic() - t, traceback.format_exc()), flush=True)
        return 1 if failed else 0
    finally:
        server.terminate()
        server.wait()
        os.path.exists(port_file) and os.remove(port_file)


if __name__ == '__main__':
    sys.exit(main())
