#!/usr/bin/env python3
"""Makes the laid-out page installable and kept offline: puts the sea's colour (painted by the host
build) into the page and its manifest, then writes the service worker from its source with the
build's file list, each file's SHA-256 and the build's name (a hash of them all), so that any
changed file changes the worker's bytes and the browser installs the new build. The page carries
the build's name too (<meta name="brinehulk-build">, left out of the name's own hash), so that a
page can tell whether the worker that serves it holds its own build.
Usage: page_cache.py --page PAGE_DIR --worker web/page/sw.js --colour sea-colour.txt FILE...
(FILE: the names, inside PAGE_DIR, that the worker keeps)"""
import argparse
import hashlib
import json
import os
import re
import sys

COLOURED = ('index.html', 'manifest.webmanifest')


class Refused(Exception):
    pass


def read_colour(path):
    with open(path, encoding='utf-8') as f:
        colour = f.read().strip()
    if not re.fullmatch(r'#[0-9a-f]{6}', colour):
        raise Refused('%s: not a colour (#rrggbb): %r' % (path, colour))
    return colour


def fill(path, marker, value):
    """Replaces `marker` in the file at `path`, which must hold it."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    if marker not in text:
        raise Refused('%s: no %s to fill' % (path, marker))
    with open(path + '.part', 'w', encoding='utf-8') as f:
        f.write(text.replace(marker, value))
    os.replace(path + '.part', path)


def file_hashes(page, names):
    hashes = {}
    for name in names:
        path = os.path.join(page, name)
        if not os.path.isfile(path):
            raise Refused('%s: the build has no such file' % path)
        with open(path, 'rb') as f:
            hashes[name] = hashlib.sha256(f.read()).hexdigest()
    return hashes


def build_name(hashes):
    """The build's name: a hash over every file's name and hash, in name order."""
    h = hashlib.sha256()
    for name in sorted(hashes):
        h.update(('%s %s\n' % (name, hashes[name])).encode())
    return h.hexdigest()[:16]


def worker_text(source, build, hashes):
    for marker in ("'@BUILD@'", '{/* @FILES@ */}'):
        if source.count(marker) != 1:
            raise Refused('the worker source holds %s %d times, not once' % (marker, source.count(marker)))
    listed = json.dumps(dict(sorted(hashes.items())), indent=2)
    return source.replace("'@BUILD@'", json.dumps(build)).replace('{/* @FILES@ */}', listed)


BUILD_META = re.compile(r'(<meta name="brinehulk-build" content=")[^"]*(">)')


def seal(page, names, source):
    """Names the build in the page's files and writes its worker; returns the build's name."""
    html = os.path.join(page, 'index.html')
    with open(html, encoding='utf-8') as f:
        text = f.read()
    if len(BUILD_META.findall(text)) != 1:
        raise Refused('%s: no <meta name="brinehulk-build"> to fill' % html)
    with open(html, 'w', encoding='utf-8') as f:
        f.write(BUILD_META.sub(r'\g<1>@BUILD@\g<2>', text))  # the name is not part of its own hash
    build = build_name(file_hashes(page, names))
    fill(html, '@BUILD@', build)
    hashes = file_hashes(page, names)
    target = os.path.join(page, 'sw.js')
    with open(target + '.part', 'w', encoding='utf-8') as f:
        f.write(worker_text(source, build, hashes))
    os.replace(target + '.part', target)
    return build


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--page', required=True)
    p.add_argument('--worker', required=True, help='the service worker source')
    p.add_argument('--colour', required=True, help='the file with the sea colour the host build painted')
    p.add_argument('files', nargs='+')
    a = p.parse_args()
    try:
        colour = read_colour(a.colour)
        for name in COLOURED:
            fill(os.path.join(a.page, name), '@SEA_COLOUR@', colour)
        with open(a.worker, encoding='utf-8') as f:
            build = seal(a.page, a.files, f.read())
    except (OSError, Refused) as e:
        print('page_cache.py: %s' % e, file=sys.stderr)
        return 1
    print('page build %s: %d files kept for offline starts' % (build, len(a.files)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
