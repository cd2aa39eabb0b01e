#!/usr/bin/env python3
"""Packs the browser page's data into one file for emscripten's file packager: the balance tables
and the sound clips of the host build's data directory (the WAV clips as 8-bit PCM), the art painted by the host build, and the
labels' Korean font (cut to the characters the game and a nickname can use when pyftsubset is
installed, whole otherwise), each at the path the game reads it from. Repacks only when an input
changed. Prints what it packed and how large it is."""
import argparse
import hashlib
import struct
import os
import re
import shutil
import subprocess
import sys

FONT_DIR = '/usr/share/fonts/truetype/nanum'  # where the game opens its font (TextCache)
# Every character a label may show: the printable ASCII and Latin-1, punctuation and symbols the
# texts use, and all of Hangul (syllables, jamo and the compatibility jamo an input method composes
# with), since a nickname or a chat line may hold any of them.
RANGES = [(0x20, 0x7E), (0xA0, 0xFF), (0x2000, 0x206F), (0x2190, 0x21FF), (0x2460, 0x24FF), (0x25A0, 0x26FF),
          (0x3000, 0x303F), (0x1100, 0x11FF), (0x3130, 0x318F), (0xA960, 0xA97F), (0xAC00, 0xD7A3),
          (0xD7B0, 0xD7FF), (0xFF00, 0xFFEF)]
TEXT_DIRS = ['core', 'battle', 'ui', 'online', 'ads', 'util', 'scenes', 'platform', 'window', 'data']


def game_characters(source):
    """The non-ASCII characters in the game's sources and data: its texts."""
    found = set()
    for top in TEXT_DIRS:
        for folder, _, files in os.walk(os.path.join(source, top)):
            for name in files:
                if name.endswith(('.cpp', '.h', '.csv')):
                    with open(os.path.join(folder, name), encoding='utf-8', errors='ignore') as f:
                        found.update(c for c in f.read() if ord(c) > 0x7E)
    return found


def to_8_bit(path):
    """Rewrites a 16-bit PCM WAV file as 8-bit PCM (unsigned, rounded): about 48 dB of range, which the
    synthesized effects fill, at half the size and a third of the compressed one."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import wav
    with open(path, 'rb') as f:
        channels, rate, pcm = wav.read_pcm(f.read())
    samples = struct.unpack('<%dh' % (len(pcm) // 2), pcm[:len(pcm) // 2 * 2])
    data = bytes(min(255, (v + 32768 + 128) >> 8) for v in samples)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * channels, channels, 8)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    if len(data) & 1:
        body += b'\0'
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def digest(paths):
    h = hashlib.sha256()
    for path in sorted(paths):
        h.update(path.encode())
        with open(path, 'rb') as f:
            h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument('--source', required=True)
    p.add_argument('--host', required=True, help='the native build that made the art and the sound')
    p.add_argument('--font', required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--packager', required=True)
    a = p.parse_args()

    share = os.path.join(a.host, 'share', 'brinehulk')
    art = os.path.join(a.host, 'web-assets', 'art.bin')
    inputs = [art, a.font, os.path.abspath(__file__)]
    for folder, _, files in os.walk(share, followlinks=True):
        inputs += [os.path.join(folder, n) for n in files]
    missing = [f for f in inputs if not os.path.isfile(f)]
    if missing:
        sys.exit('pack_data: missing ' + ', '.join(missing))
    chars = game_characters(a.source)
    key = digest(inputs) + hashlib.sha256(''.join(sorted(chars)).encode()).hexdigest()
    stamp = os.path.join(a.out, 'inputs.sha256')
    data, loader = os.path.join(a.out, 'assets.data'), os.path.join(a.out, 'assets.js')
    if os.path.exists(stamp) and os.path.exists(data) and open(stamp).read() == key:
        print('pack_data: the page data is up to date')
        return

    stage = os.path.join(a.out, 'stage')
    shutil.rmtree(stage, ignore_errors=True)
    assets = os.path.join(stage, 'assets')
    shutil.copytree(share, assets, symlinks=False)
    shutil.copy(art, os.path.join(assets, 'art.bin'))
    for folder, _, files in os.walk(os.path.join(assets, 'Audio')):
        for name in files:
            if name.endswith('.wav'):
                to_8_bit(os.path.join(folder, name))
    fonts = os.path.join(stage, 'fonts')
    os.makedirs(fonts)
    font_out = os.path.join(fonts, os.path.basename(a.font))
    subsetter = shutil.which('pyftsubset')
    if subsetter:
        unicodes = set(c for lo, hi in RANGES for c in range(lo, hi + 1)) | set(ord(c) for c in chars)
        spans = ','.join('U+%04X' % c for c in sorted(unicodes))
        with open(os.path.join(a.out, 'unicodes.txt'), 'w') as f:
            f.write(spans)
        subprocess.run([subsetter, a.font, '--unicodes-file=' + os.path.join(a.out, 'unicodes.txt'),
                        '--output-file=' + font_out, '--layout-features=*', '--no-hinting',
                        '--drop-tables+=TSI0,TSI1,TSI2,TSI3,TSI5'], check=True)
    else:
        print('pack_data: pyftsubset not found (Debian package python3-fonttools): the font goes whole')
        shutil.copy(a.font, font_out)
    subprocess.run([sys.executable, a.packager, data, '--preload', assets + '@/assets',
                    fonts + '@' + FONT_DIR, '--js-output=' + loader], check=True,
                   env=dict(os.environ, EMCC_SKIP_SANITY_CHECK='1'))
    with open(stamp, 'w') as f:
        f.write(key)
    sizes = {'art': os.path.getsize(art), 'font': os.path.getsize(font_out),
             'font before the cut': os.path.getsize(a.font), 'data file': os.path.getsize(data)}
    print('pack_data: ' + ', '.join('%s %.1f MB' % (k, v / 1e6) for k, v in sizes.items()))


if __name__ == '__main__':
    main()
