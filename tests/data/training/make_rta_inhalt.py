#!/usr/bin/env python3
"""Writes rta-inhalt-zwei-sitzungen.bin: the content of a training evaluation holding the two sessions of
RTAuswertungInhaltTest.TwoSessionsGiveTheGoldenBytes. Field offsets and widths are typed in from the
content layout table (68-byte header, 952-byte session records), the values from the test's sessions;
nothing is taken from the C++ code. Run from this folder: python3 make_rta_inhalt.py"""
import datetime
import struct

EPOCH = datetime.datetime(1899, 12, 30)


def tdatetime(*args):
    delta = datetime.datetime(*args) - EPOCH
    ms = delta.seconds * 1000 + delta.microseconds // 1000
    return float(delta.days) + ms / 86400000.0


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def record(fields):
    rec = bytearray(952)
    for offset, fmt, value in fields:
        if fmt.endswith('s'):
            width = int(fmt[:-1])
            raw = value.encode('cp1252')[: width - 1]
            rec[offset:offset + len(raw)] = raw
        else:
            struct.pack_into('<' + fmt, rec, offset, value)
    return bytes(rec)


def common(start, end, planned, a2, tend, energy, weight, borg, modified, scale, kind):
    phase = tend - a2
    per_kg = energy / (phase * 86400) / weight if weight > 0 and phase > 0 else -1.0
    return [
        (0, 'd', start), (8, 'd', end), (16, 'd', planned), (24, 'd', phase),
        (32, 'f', energy), (36, 'B', modified), (40, 'f', borg), (44, '50s', kind),
        (108, 'f', per_kg), (124, 'i', scale), (172, 'B', 1),
        (560, 'd', a2), (568, 'd', tend),
    ]


# Session of 03.03.2021 10:15, kind TRBFKL, Borg 12 (classic scale).
a = common(tdatetime(2021, 3, 3, 10, 15), tdatetime(2021, 3, 3, 10, 45, 30), 20.0, 0.125, 0.140625,
           f32(250.5), 75.5, 12.0, 0, 0, 'TRBFKL') + [
    (100, 'i', 110), (104, 'i', 140), (112, 'i', 70), (116, 'i', 120), (128, 'i', 85),
    (144, 'i', 11), (148, 'i', 12), (176, 'i', 30),
    (248, '50s', 'Ergometer Größe'), (298, '10s', 'II'), (308, 'B', 1),
    (336, 'd', f32(1.75)), (352, 'd', f32(2.5)), (440, 'd', f32(6.5)), (448, 'i', 2),
    (476, '50s', 'Stepper'), (552, 'i', 7),
    (588, 'i', 110), (600, 'd', 0.0625), (640, 'd', f32(130.5)),
    (712, '50s', 'Dr. Ärztin'), (768, 'd', tdatetime(2021, 3, 6, 12)), (776, 'B', 1), (778, 'B', 1),
]
# Session of 05.03.2021 08:00, kind TRBFRE2, Borg 103 (modified scale, step 3 = 2).
b = common(tdatetime(2021, 3, 5, 8), tdatetime(2021, 3, 5, 8, 30), 10.5, 0.25, 0.265625,
           f32(300.25), 80.0, 2.0, 1, 1, 'TRBFRE2') + [
    (100, 'i', 100), (116, 'i', 121), (192, 'i', 20),
    (248, '50s', 'Langer Ergometername mit genau fünfzig Zeichen! :)'),
    (588, 'i', 100), (824, 'i', 1515), (944, 'd', 15.5),
]

header = struct.pack('<iii52si', 5, 5, 2, b'RTA002.WMF,L', 1 | 2)
with open('rta-inhalt-zwei-sitzungen.bin', 'wb') as out:
    out.write(header + record(a) + record(b))
