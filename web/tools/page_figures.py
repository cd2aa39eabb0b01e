#!/usr/bin/env python3
"""Prints the browser page's figures, measured in Debian's headless chromium (software WebGL) on a
loopback server it starts: the download (raw and as transferred with gzip), the time from navigation
to the title's first frame and to the first battle frame (the start button pressed as soon as it can
be), the frame time of a battle being tapped (the page's own logic and drawing per drawn frame:
mean, 95th percentile, worst; and the browser's frame interval), and the page's memory (the
renderer process's resident memory and the game's heap). A fresh browser profile each run.
Usage: page_figures.py PAGE_DIR [--seconds S (of battle, default 20)]
Run it under `taskset -c 2,3` for the pinned figures (chromium inherits the two cores)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'web'))
import cdp  # noqa: E402

SERVE = os.path.join(HERE, '..', 'serve.py')


def resident_mib(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return -1


def main():
    p = argparse.ArgumentParser()
    p.add_argument('page')
    p.add_argument('--seconds', type=float, default=20)
    a = p.parse_args()
    port_file = tempfile.mktemp(prefix='brinehulk-figures-port-')
    server = subprocess.Popen([sys.executable, SERVE, a.page, '--port', '0', '--seconds', '600',
                               '--port-file', port_file], stdout=subprocess.DEVNULL)
    browser = None
    try:
        while not os.path.exists(port_file):
            time.sleep(0.02)
        url = 'http://127.0.0.1:%s/' % open(port_file).read()
        browser = cdp.Browser()
        page = browser.new_page()
        page.call('Emulation.setDeviceMetricsOverride', width=1280, height=720, deviceScaleFactor=1, mobile=False)
        page.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)
        page.navigate(url)
        page.wait_for('window.brinehulkPage && brinehulkPage.started && Module._WebFrames() > 0', 120,
                      'the first frame', poll=0.01)
        title_ms = page.evaluate('performance.now()')
        where = 'Module.ccall("WebWhere", "string", ["string"], ["StartButton"])'
        at = page.wait_for(where, 60, 'the start button', poll=0.02)
        page.touch(*(float(v) for v in at.split()), hold=0.02)
        page.wait_for('Module._WebGold() >= 0', 60, 'the battle scene', poll=0.01)
        battle_ms = page.evaluate('performance.now()')
        # The story told to its end, then the field tapped for the measured seconds.
        while page.evaluate('Module._WebTutorial()') == 0:
            cont = page.evaluate('Module.ccall("WebWhere", "string", ["string"], ["TutorialContinueButton"])')
            if cont:
                page.touch(*(float(v) for v in cont.split()), hold=0.02)
            time.sleep(0.2)
        page.evaluate('Module._WebFrameStats()')
        page.evaluate('window.intervals = []; (function tick(t) { if (window.lastTick) '
                      'intervals.push(t - lastTick); window.lastTick = t; requestAnimationFrame(tick); })'
                      '(performance.now())')
        end = time.monotonic() + a.seconds
        while time.monotonic() < end:
            box = page.evaluate('Module.ccall("WebGoldBox", "string", [], [])')
            page.touch(*((float(v) for v in box.split()) if box else (700.0, 260.0)), hold=0.02)
            time.sleep(0.08)
        count, mean, p95, worst = (float(v) for v in page.evaluate(
            'UTF8ToString(Module._WebFrameStats())').split())
        intervals = sorted(page.evaluate('intervals'))
        transfer = page.evaluate('(() => { let t = 0, d = 0; for (const e of performance.getEntriesByType('
                                 '"navigation").concat(performance.getEntriesByType("resource"))) '
                                 '{ t += e.transferSize; d += e.decodedBodySize; } return [t, d]; })()')
        heap = page.evaluate('Module.HEAPU8 ? Module.HEAPU8.length : (typeof HEAPU8 !== "undefined" ? HEAPU8.length : 0)')
        js_heap = page.evaluate('performance.memory ? performance.memory.usedJSHeapSize : 0')
        renderers = [pr for pr in browser.call('SystemInfo.getProcessInfo')['processInfo'] if pr['type'] == 'renderer']
        rss = max((resident_mib(pr['id']) for pr in renderers), default=-1)
        print('page figures (headless chromium, software WebGL, 1280 x 720, loopback):')
        print('  download: %.2f MB raw, %.2f MB transferred with gzip' % (transfer[1] / 1e6, transfer[0] / 1e6))
        print('  navigation to the title\'s first frame: %.0f ms; to the first battle frame (start pressed as soon '
              'as shown): %.0f ms' % (title_ms, battle_ms))
        print('  battle, %d drawn frames in %.0f s: logic + drawing mean %.2f ms, 95th percentile %.2f ms, worst '
              '%.2f ms (budget 25 ms)' % (count, a.seconds, mean, p95, worst))
        if intervals:
            print('  browser frame interval: median %.1f ms, 95th percentile %.1f ms, worst %.1f ms'
                  % (intervals[len(intervals) // 2], intervals[int(0.95 * (len(intervals) - 1))], intervals[-1]))
        print('  memory: renderer process resident %.0f MiB; game heap %.0f MiB; JavaScript heap %.1f MiB'
              % (rss, heap / 2 ** 20, js_heap / 2 ** 20))
        return 0
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait()
        if os.path.exists(port_file):
            os.remove(port_file)


if __name__ == '__main__':
    sys.exit(main())
