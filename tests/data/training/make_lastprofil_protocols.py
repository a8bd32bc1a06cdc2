#!/usr/bin/env python3
"""Writes lastprofil-protocols.bin: the five built-in treadmill protocols, 1480 bytes.

Typed in from the protocol table (name, exercise-stage count, stages as speed km/h / grade % /
duration min, -1 open-ended; stage 9 the preset recovery stage, stage 10 zero), independently of the
C++ source. Run from this folder: python3 make_lastprofil_protocols.py
"""
import struct

R = (2.7, 0, -1)
PROTOCOLS = [
    ("Bruce", 7, [(2.7, 10, 3), (4.0, 12, 3), (5.4, 14, 3), (6.7, 16, 3), (8.0, 18, 3), (8.8, 20, 3),
                  (9.7, 22, -1)], R),
    ("Modified Bruce", 9, [(2.7, 0, 3), (2.7, 5, 3), (2.7, 10, 3), (4.0, 12, 3), (5.5, 14, 3),
                           (6.8, 16, 3), (8.0, 18, 3), (8.9, 20, 3), (10.6, 22, -1)], R),
    ("Naughton", 7, [(1.6, 0, 3), (3.2, 0, 3), (3.2, 4, 3), (3.2, 7, 3), (3.2, 11, 3), (3.2, 14, 3),
                     (3.2, 18, -1)], (1.6, 0, -1)),
    ("Ellestad", 6, [(2.7, 10, 3), (4.8, 10, 3), (6.4, 10, 3), (8.0, 10, 3), (8.0, 11, 3),
                     (9.7, 14, -1)], R),
    ("Balke", 9, [(4.8, 0, 3), (4.8, 3, 3), (4.8, 6, 3), (4.8, 9, 3), (4.8, 12, 3), (4.8, 15, 3),
                  (4.8, 18, 3), (4.8, 21, 3), (4.8, 24, -1)], R),
]

out = bytearray()
for name, count, stages, recovery in PROTOCOLS:
    assert count == len(stages)
    block = name.encode("ascii").ljust(28, b"\0") + struct.pack("<i", count)
    slots = stages + [(0, 0, 0)] * (9 - len(stages)) + [recovery, (0, 0, 0)]
    assert len(slots) == 11
    for speed, grade, duration in slots:
        block += struct.pack("<ddd", speed, grade, duration)
    assert len(block) == 296
    out += block
assert len(out) == 1480
open("lastprofil-protocols.bin", "wb").write(out)
