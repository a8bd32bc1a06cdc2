#!/usr/bin/env python3
"""Writes the expected bytes of the two IPN host structures for the values the test fills in.

Built only from the offset tables of the structures (offset, width, type per field), independent of
the C++ declarations: every field is packed at its offset with struct.pack, padding stays 0.
Run: python3 make_golden.py  (writes aufn.hex and ausw.hex beside this file)
"""
import struct
from pathlib import Path

def put(buf, off, fmt, value):
    struct.pack_into('<' + fmt, buf, off, value)

aufn = bytearray(108)
for off, fmt, v in [
    (0, 'i', 45), (4, 'f', 80.5), (8, 'f', 1.82), (12, 'f', 24.3), (16, 'B', ord('W')),
    (20, 'i', 2), (24, 'i', 60), (28, 'i', 140), (32, 'i', 46), (36, 'f', 81.5), (40, 'f', 1.83),
    (44, 'f', 24.4), (48, 'B', ord('M')), (52, 'i', 3), (56, 'i', 61), (60, 'i', 141),
    (64, 'i', 142), (68, 'i', 10), (72, 'i', 130), (76, 'i', 85), (80, 'B', 1), (81, 'B', 0),
    (84, 'i', 143), (88, 'i', 11), (92, 'i', 131), (96, 'i', 86), (100, 'B', 0), (101, 'B', 1),
    (102, 'B', 1), (103, 'B', 0), (104, 'B', 1), (105, 'B', 0), (106, 'B', 1), (107, 'B', 1),
]:
    put(aufn, off, fmt, v)

ausw = bytearray(1016)
rec = [
    (0, 'i', 3),  # FreiVersion: the block the test stores is version 3
    (4, 'i', 2), (8, 'i', 25), (12, 'i', 50), (16, 'B', 1), (20, 'i', 7), (24, 'i', 155),
    (28, 'i', 3), (32, 'i', 100), (36, 'i', 120), (40, 'i', 140),
    (432, 'i', 12), (436, 'i', 4), (440, 'B', 1), (444, 'f', 175.5), (448, 'f', 150.25),
    (452, 'f', 160.75), (456, 'f', 2.5), (464, 'd', 103.125),
    (472, 'i', 3), (476, 'i', 7), (480, 'f', 88.5), (484, 'f', 90.5),
    (488, 'i', 40), (492, 'i', 120), (496, 'i', 125), (500, 'i', 110), (504, 'i', 115), (508, 'i', 1),
    (512, 'i', 3), (516, 'i', 30), (520, 'i', 60), (524, 'B', 0), (528, 'i', 8), (532, 'i', 156),
    (536, 'i', 2), (540, 'i', 101), (544, 'i', 121),
    (940, 'i', 13), (944, 'i', 5), (948, 'B', 0), (952, 'f', 176.5), (956, 'f', 151.25),
    (960, 'f', 161.75), (964, 'f', 2.75), (968, 'd', 104.5),
    (976, 'i', 4), (980, 'i', 8), (984, 'f', 77.5),
    (988, 'f', 77.5),  # PWCSollModeratEd 0 takes the block's value
    (992, 'i', 41), (996, 'i', 121), (1000, 'i', 126), (1004, 'i', 111), (1008, 'i', 116),
    (1012, 'i', 9),    # NormStatus25Ed 0 takes the block's value
]
for off, fmt, v in rec:
    put(ausw, off, fmt, v)

here = Path(__file__).parent
for name, buf in [('aufn.hex', aufn), ('ausw.hex', ausw)]:
    text = '\n'.join(buf[i:i + 16].hex(' ') for i in range(0, len(buf), 16)) + '\n'
    (here / name).write_text(text)
