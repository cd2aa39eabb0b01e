"""The page's server for the installable-page tests and figures: the game's own brinehulk-server with
--web-root (a temporary data folder, port 0 at first, then the same port again after a stop so the
browser sees the same origin), or, for a server built without it, the development server
web/serve.py. Each run is bounded by `timeout` and stopped by the test. Also makes a copy of a
built page that is another build (one changed file, the service worker rewritten with the new
hashes), as a server with a new release would serve."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
SERVE = os.path.join(ROOT, 'web', 'serve.py')
sys.path.insert(0, os.path.join(ROOT, 'web', 'tools'))
import page_cache  # noqa: E402


class HostError(Exception):
    pass


def server_serves_pages(binary):
    """Whether this brinehulk-server has --web-root."""
    if not binary or not os.path.exists(binary):
        return False
    out = subprocess.run([binary, '--help'], capture_output=True, text=True, timeout=30)
    return '--web-root' in out.stdout + out.stderr


class PageServer:
    """One server at a time on loopback; `start` again after `stop` reuses the port."""

    def __init__(self, work, server_binary=None, lifetime=900):
        self.work, self.lifetime = work, lifetime
        self.binary = server_binary if server_serves_pages(server_binary) else None
        self.kind = 'brinehulk-server' if self.binary else 'serve.py'
        self.port = 0
        self.process = None
        self.log = os.path.join(work, 'access.log')
        self.data_dir = os.path.join(work, 'server-data')
        os.makedirs(self.data_dir, exist_ok=True)

    @property
    def url(self):
        return 'http://127.0.0.1:%d/' % self.port

    def start(self, page, timeout=30):
        if self.process:
            raise HostError('a server is already running')
        if self.binary:
            cmd = ['timeout', str(self.lifetime), self.binary, '--listen', '127.0.0.1:%d' % self.port,
                   '--data-dir', self.data_dir, '--web-root', page, '--admin-listen', 'none']
        else:
            cmd = ['timeout', str(self.lifetime), sys.executable, SERVE, page, '--port', str(self.port),
                   '--seconds', str(self.lifetime), '--log', self.log]
        self.process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + timeout
        while True:
            line = self.process.stdout.readline()
            m = re.search(r'(?:on|listening on) https?://127\.0\.0\.1:(\d+)', line or '')
            if m:
                self.port = int(m.group(1))
                break
            if not line and self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise HostError('the page server (%s) did not start: %s' % (self.kind, line))
        # The rest of its output is read away so that it never blocks on a full pipe.
        self.drain = subprocess.Popen(['cat'], stdin=self.process.stdout, stdout=subprocess.DEVNULL)
        return self.url

    def stop(self):
        if not self.process:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None
        if getattr(self, 'drain', None):
            self.drain.wait(timeout=10)
            self.drain = None

    def sent(self):
        """(answers, body bytes) the development server sent so far (its access log), or None for
        the game's server, whose count the figures take from the browser instead."""
        if self.binary:
            return None
        if not os.path.exists(self.log):
            return (0, 0)
        with open(self.log, encoding='utf-8') as f:
            sizes = [int(line.split()[1]) for line in f if line.strip()]
        return (len(sizes), sum(sizes))


def worker_source():
    return os.path.join(ROOT, 'web', 'page', 'sw.js')


def another_build(page, target, mark):
    """A copy of the built page as the next release: index.html carries <meta name="brinehulk-mark"
    content=MARK>, page.js a line naming MARK, and sw.js their new hashes and build name. Returns
    the new build's name."""
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(page, target)
    for name in ('index.html.gz', 'page.js.gz', 'sw.js.gz'):
        if os.path.exists(os.path.join(target, name)):
            os.remove(os.path.join(target, name))
    html = os.path.join(target, 'index.html')
    with open(html, encoding='utf-8') as f:
        text = f.read()
    with open(html, 'w', encoding='utf-8') as f:
        f.write(text.replace('<title>', '<meta name="brinehulk-mark" content="%s">\n<title>' % mark, 1))
    with open(os.path.join(target, 'page.js'), 'a', encoding='utf-8') as f:
        f.write('// build %s\n' % mark)
    with open(worker_source(), encoding='utf-8') as f:
        return page_cache.seal(target, kept_files(page), f.read())


def kept_files(page):
    """The file names the built worker keeps, read from its file list."""
    with open(os.path.join(page, 'sw.js'), encoding='utf-8') as f:
        text = f.read()
    return re.findall(r'^\s*"([^"]+)": "[0-9a-f]{64}"', text, re.M)


def build_of(page):
    with open(os.path.join(page, 'sw.js'), encoding='utf-8') as f:
        return re.search(r"^const BUILD = \"([0-9a-f]+)\";", f.read(), re.M).group(1)


def temp_work(prefix):
    return tempfile.mkdtemp(prefix=prefix)
