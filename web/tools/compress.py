#!/usr/bin/env python3
"""Writes FILE.gz beside each of the page's files that compresses (code, data, text), so that a
server sends the compressed copy to a browser that accepts gzip; and prints the page's download
size, raw and compressed. Usage: compress.py PAGE_DIR"""
import gzip
import os
import sys

SUFFIXES = ('.wasm', '.js', '.data', '.html', '.css', '.webmanifest')


def main():
    page = sys.argv[1]
    raw = packed = 0
    for name in sorted(os.listdir(page)):
        path = os.path.join(page, name)
        if not name.endswith(SUFFIXES) or not os.path.isfile(path):
            continue
        target = path + '.gz'
        if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(path):
            with open(path, 'rb') as f, open(target + '.part', 'wb') as out:
                out.write(gzip.compress(f.read(), compresslevel=9, mtime=0))
            os.replace(target + '.part', target)
        raw += os.path.getsize(path)
        packed += os.path.getsize(target)
    print('page download: %.2f MB raw, %.2f MB with gzip' % (raw / 1e6, packed / 1e6))


if __name__ == '__main__':
    main()
