#!/usr/bin/env python3
"""Writes FILE.gz and FILE.br beside each of the page's files that compresses (code, data, text), so
that a server sends the compressed copy to a browser that accepts gzip or brotli; and prints the
page's download size, raw and compressed. Brotli comes from Debian's python3-brotli when this
Python has it, else from the brotli program (Debian's brotli). Usage: compress.py PAGE_DIR"""
import gzip
import os
import shutil
import subprocess
import sys

SUFFIXES = ('.wasm', '.js', '.data', '.html', '.css', '.json', '.webmanifest', '.svg')

try:
    import brotli
except ImportError:
    brotli = None


def compress_brotli(data, target):
    # The densest setting for the code and the page; one step less for the large data file, which
    # it would take a minute to pack at the densest for a few per cent.
    quality = 11 if len(data) < 8_000_000 else 9
    if brotli is not None:
        with open(target, 'wb') as out:
            out.write(brotli.compress(data, quality=quality))
        return
    program = shutil.which('brotli')
    if program is None:
        sys.exit('compress.py: no brotli: install python3-brotli or brotli (scripts/deps.sh does)')
    subprocess.run([program, '--quality=%d' % quality, '--force', '--no-copy-stat', '--output=' + target, '-'],
                   input=data, check=True)


def main():
    page = sys.argv[1]
    raw = packed = packed_br = 0
    for name in sorted(os.listdir(page)):
        path = os.path.join(page, name)
        if not name.endswith(SUFFIXES) or not os.path.isfile(path):
            continue
        for suffix in ('.gz', '.br'):
            target = path + suffix
            if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(path):
                continue
            with open(path, 'rb') as f:
                data = f.read()
            if suffix == '.gz':
                with open(target + '.part', 'wb') as out:
                    out.write(gzip.compress(data, compresslevel=9, mtime=0))
            else:
                compress_brotli(data, target + '.part')
            shutil.copymode(path, target + '.part')
            os.replace(target + '.part', target)
        raw += os.path.getsize(path)
        packed += os.path.getsize(path + '.gz')
        packed_br += os.path.getsize(path + '.br')
    print('page download: %.2f MB raw, %.2f MB with gzip, %.2f MB with brotli' %
          (raw / 1e6, packed / 1e6, packed_br / 1e6))


if __name__ == '__main__':
    main()
