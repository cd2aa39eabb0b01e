#!/usr/bin/env python3
"""Prints the first and the second start of the installable page, measured in Debian's headless
chromium (software WebGL) on a loopback server it starts (brinehulk-server --web-root, or
web/serve.py for a server without it): the time from navigation to the title's first frame, and
the bytes the server sent (body bytes, from its access log) and those the page itself fetched over
the network (the DevTools Network events' encodedDataLength, headers included; answers from the
service worker are not network). A first start is a fresh profile: the page, then the service
worker fetching its set (revalidated: what the page just fetched comes back as 304). A second start
is a new tab on the same profile, from the service worker: with the server up (it is asked only
whether sw.js changed) and with it down. Median of --runs fresh profiles.
Usage: pwa_figures.py --page build/web/page [--server build/release/brinehulk-server] [--runs N]
Run it under `taskset -c 2,3` for the pinned figures (chromium inherits the two cores)."""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import pagehost  # noqa: E402

TITLE = 'window.brinehulkPage && brinehulkPage.started && Module._WebFrames() > 0'
WORKER_READY = ('navigator.serviceWorker.getRegistration().then((r) => !!(r && r.active && '
                'r.active.state === "activated"))')


def network_bytes(page):
    """The page's own bytes over the network so far, from the Network events it has seen."""
    from_worker = set()
    total = 0
    for e in page.events:
        if e.get('method') == 'Network.responseReceived' and e['params']['response'].get('fromServiceWorker'):
            from_worker.add(e['params']['requestId'])
    for e in page.events:
        if e.get('method') == 'Network.loadingFinished' and e['params']['requestId'] not in from_worker:
            total += e['params']['encodedDataLength']
    return total


def start(browser, url):
    """One start in a new tab: milliseconds to the title's first frame, and the tab."""
    page = browser.new_page()
    page.call('Network.enable')
    page.call('Emulation.setDeviceMetricsOverride', width=1280, height=720, deviceScaleFactor=1, mobile=False)
    page.navigate(url)
    try:
        page.wait_for(TITLE, 120, 'the title', poll=0.01)
    except cdp.CdpError:
        print('the page stands at %s' % page.evaluate('JSON.stringify(window.brinehulkPage || null)'), file=sys.stderr)
        raise
    return page.evaluate('performance.now()'), page


def leave(page):
    """The tab leaves the game before it closes, so that the game's lock is free for the next start."""
    page.navigate('about:blank')
    page.wait_for('location.href === "about:blank"', 30, 'the tab to leave the game')
    page.close()


def wait_worker(page, timeout=120):
    deadline = time.monotonic() + timeout
    while not page.evaluate(WORKER_READY, await_promise=True):
        if time.monotonic() > deadline:
            raise cdp.CdpError('the service worker did not take over')
        time.sleep(0.05)


def one_run(args, work):
    host = pagehost.PageServer(work, args.server)
    url = host.start(args.page)
    browser = cdp.Browser()
    figures = {}
    try:
        ms, page = start(browser, url)
        wait_worker(page)
        time.sleep(1)  # the last answers logged
        figures['first'] = (ms, host.sent(), network_bytes(page))
        leave(page)

        before = host.sent()
        ms, page = start(browser, url)
        time.sleep(2)  # the browser's check of sw.js, done beside the start
        after = host.sent()
        figures['second'] = (ms, None if before is None else (after[0] - before[0], after[1] - before[1]),
                             network_bytes(page))
        leave(page)

        host.stop()
        ms, page = start(browser, url)
        figures['offline'] = (ms, (0, 0), network_bytes(page))
        leave(page)
    finally:
        browser.close()
        host.stop()
    return figures, host.kind


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--page', required=True)
    p.add_argument('--server')
    p.add_argument('--runs', type=int, default=3)
    a = p.parse_args()
    runs = []
    kind = None
    for i in range(a.runs):
        work = tempfile.mkdtemp(prefix='brinehulk-pwa-figures-')
        try:
            figures, kind = one_run(a, work)
            runs.append(figures)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    cpus = sorted(os.sched_getaffinity(0))
    print('installable page, %d fresh profiles, served by %s on loopback, chromium on %d cores (%s):'
          % (len(runs), kind, len(cpus), ','.join(map(str, cpus)) if len(cpus) <= 4 else 'all'))
    labels = {'first': 'first start (network, then the worker\'s set)',
              'second': 'second start (service worker, server up)',
              'offline': 'second start (service worker, server down)'}
    for key in ('first', 'second', 'offline'):
        ms = [r[key][0] for r in runs]
        sent = [r[key][1] for r in runs]
        page = [r[key][2] for r in runs]
        sent_text = 'n/a' if None in sent else '%.0f B in %.0f answers' % (
            statistics.median(s[1] for s in sent), statistics.median(s[0] for s in sent))
        print('  %-46s title after %5.0f ms (min %.0f, max %.0f); server sent %s; page fetched %.0f B'
              % (labels[key], statistics.median(ms), min(ms), max(ms), sent_text, statistics.median(page)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
