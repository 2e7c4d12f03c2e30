#!/usr/bin/env python3
"""Writes a WIDTHxHEIGHT RGBA PNG (8 or 16 bits) of smooth gradients with
mild noise, a stand-in for a photograph: make-test-png.py OUT [W H BITS]."""
import random
import struct
import sys
import zlib

out = sys.argv[1]
w = int(sys.argv[2]) if len(sys.argv) > 2 else 1920
h = int(sys.argv[3]) if len(sys.argv) > 3 else 1080
bits = int(sys.argv[4]) if len(sys.argv) > 4 else 16
top = (1 << bits) - 1
rng = random.Random(1)
noise = [rng.randint(-top // 100, top // 100) for _ in range(4099)]
fmt = ">%dH" % (w * 4) if bits == 16 else "%dB" % (w * 4)
raw = bytearray()
for y in range(h):
    row = []
    for x in range(w):
        n = noise[(x * 7 + y * 13) % 4099]
        r = min(top, max(0, x * top // w + n))
        g = min(top, max(0, y * top // h - n))
        b = min(top, max(0, ((x + y) * top // (w + h)) + n // 2))
        row += (r, g, b, top)
    raw += b"\0" + struct.pack(fmt, *row)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bits, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 6)))
    f.write(chunk(b"IEND", b""))
