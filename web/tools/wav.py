"""Reads the sample format and the PCM data of a WAV file, for the page data's packer."""
import struct


def read_pcm(data):
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError('not a WAV file')
    at, fmt, pcm = 12, None, None
    while at + 8 <= len(data):
        tag, size = struct.unpack('<4sI', data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif tag == b'data':
            pcm = body
        at += 8 + size + (size & 1)
    if not fmt or pcm is None or fmt[0] != 1 or fmt[5] != 16:
        raise ValueError('not a 16-bit PCM WAV file')
    return fmt[1], fmt[2], pcm
